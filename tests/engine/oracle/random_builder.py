"""The state of one random graph while it grows: its values with their shapes, names and weights.

Every value that the builder makes has a shape that it works out itself; the generated file
declares them, and the coverage run holds them against ONNX shape inference.
"""

import math

import numpy as np
from onnx import TensorProto, helper, numpy_helper

FLOAT = TensorProto.FLOAT
INT64 = TensorProto.INT64

# Small enough that one file runs in milliseconds.
MAX_ELEMENTS = 4096

# Names that an engine might give the values that it adds; a file may hold them already.
MADE_UP_KINDS = ("added weights", "lifted", "arithmetic", "broadcast", "cast", "restated")

FLOAT_TYPES = (TensorProto.FLOAT, TensorProto.DOUBLE, TensorProto.FLOAT16)

# Operators that may give NaN, an infinity or a huge number from ordinary finite operands; ONNX
# leaves a Cast of such values to whole numbers undefined.
UNBOUNDED_OPS = ("Log", "Sqrt", "Reciprocal", "Div", "Exp", "Pow")
# Whole-number types whose values reach 2^15 or more, wrapped around from large floats: a product
# of two of them may lie beyond 2^31, where a Cast to whole numbers is undefined too.
WIDE_TYPES = (TensorProto.INT16, TensorProto.UINT16, TensorProto.INT32, TensorProto.UINT32,
              TensorProto.INT64, TensorProto.UINT64)
PRODUCT_OPS = ("Mul", "MatMul", "Gemm", "Conv", "ConvTranspose")

# Element types of weights, with the numpy type that holds their values.
WEIGHT_TYPES = {
    TensorProto.FLOAT: np.float32,
    TensorProto.DOUBLE: np.float64,
    TensorProto.FLOAT16: np.float16,
    TensorProto.INT8: np.int8,
    TensorProto.INT16: np.int16,
    TensorProto.INT32: np.int32,
    TensorProto.INT64: np.int64,
    TensorProto.UINT8: np.uint8,
    TensorProto.UINT16: np.uint16,
    TensorProto.UINT32: np.uint32,
    TensorProto.UINT64: np.uint64,
    TensorProto.BOOL: np.bool_,
}


def elements(shape):
    return math.prod(shape)


class Value:
    """A value of the graph: its shape, element type, and its contents where known when built."""

    __slots__ = ("name", "shape", "dtype", "data", "computed", "bounded", "tiny", "wide")

    def __init__(self, name, shape, dtype, data=None, computed=False, bounded=True, tiny=False,
                 wide=False):
        self.name = name
        self.shape = tuple(int(d) for d in shape)
        self.dtype = dtype
        self.data = data
        self.computed = computed
        self.bounded = bounded  # finite and of moderate size on standard-normal inputs
        # May hold positive numbers far below 1e-6 from a Sigmoid, which ONNX Runtime computes
        # only to about 3e-8 and as 0 below -18: a logarithm, root, division by or negative
        # power of them differs from the definition by far more than the tolerance.
        self.tiny = tiny
        # May hold whole numbers of 2^15 or more, from a Cast to a type of WIDE_TYPES.
        self.wide = wide

    @property
    def rank(self):
        return len(self.shape)

    @property
    def size(self):
        return elements(self.shape)


class Names:
    """Names of values and nodes in one of a few exporters' styles, with the odd awkward one."""

    def __init__(self, rng):
        self.rng = rng
        self.style = rng.choice(("numbered", "plain", "paths", "dotted"))
        self.count = 0
        self.used = set()
        self.nodes = 0
        self.node_names = set()

    def _styled(self, hint):
        self.count += 1
        n = self.count
        style = self.style if self.rng.random() < 0.8 else self.rng.choice(
            ("numbered", "plain", "paths", "dotted", "spaced"))
        if style == "numbered":
            return str(n) if self.rng.random() < 0.7 else f"onnx::{hint}_{n}"
        if style == "paths":
            return f"/block{n % 4}/{hint}_output_{n}"
        if style == "dotted":
            return f"layer.{n}.{hint.lower()}"
        if style == "spaced":
            return f"{hint} out {n}"
        return f"{hint.lower()}{n}"

    def value(self, hint="t"):
        r = self.rng.random()
        if r < 0.04 and self.count > 0:
            # Such as an engine might make up for a value that it adds beside an existing one.
            name = f"{self.rng.randint(0, self.count + 2)} ({self.rng.choice(MADE_UP_KINDS)})"
        else:
            name = self._styled(hint)
        while name in self.used:
            name = self._styled(hint)
        self.used.add(name)
        return name

    def node(self, op):
        self.nodes += 1
        n = self.nodes
        r = self.rng.random()
        if r < 0.08:
            return ""  # names are optional
        if r < 0.084 and self.node_names:
            # Repeats are legal ONNX, though the reference runtime refuses them
            return self.rng.choice(sorted(self.node_names))
        if r < 0.11:
            name = f"{op}_{n}" + self.rng.choice(("\x07", "\u00e9", "\u00a0x", "\x7f"))
        elif r < 0.12:
            name = f"{op}\x00{n}"
        elif r < 0.15:
            name = f"{self.rng.randint(0, n + 2)} ({self.rng.choice(MADE_UP_KINDS)})"
        else:
            name = {
                "numbered": f"{op}_{n}",
                "plain": f"{op.lower()}{n}",
                "paths": f"/block{n % 4}/{op}_{n}",
                "dotted": f"layer.{n}.{op.lower()}",
            }[self.style]
        while name in self.node_names:
            name += "_"
        self.node_names.add(name)
        return name


class Builder:
    """Grows one graph at one opset. Operators add nodes through `node` and weights through
    `weight`; `pool` holds the float values computed from the inputs, for the next node to read."""

    def __init__(self, rng, nrng, opset):
        self.rng = rng
        self.nrng = nrng
        self.opset = opset
        self.names = Names(rng)
        self.nodes = []
        self.initializers = []
        self.inputs = []
        self.values = {}
        self.pool = []
        self.reads = {}

    # --- values -------------------------------------------------------------------------------

    def add_input(self, shape):
        name = self.rng.choice(("input", "x", "image", "in", "data")) + self.rng.choice(
            ("", ".1", "_0", " 1", "/0"))
        while name in self.names.used:
            name += "1"
        self.names.used.add(name)
        value = Value(name, shape, FLOAT, computed=True)
        self.values[name] = value
        self.inputs.append(value)
        self.pool.append(value)
        return value

    def pick(self, exclude=()):
        """A computed float value to read: mostly the newest, now and then an older one, which
        makes a branch; inputs not read yet come first."""
        unread = [v for v in self.inputs if not self.reads.get(v.name) and v not in exclude]
        if unread and self.rng.random() < 0.7:
            return self.rng.choice(unread)
        choices = [v for v in self.pool if v not in exclude]
        if not choices:
            return None
        if self.rng.random() < 0.65:
            return choices[-1]
        return self.rng.choice(choices)

    def others(self, x, fits):
        """Computed float values other than x that `fits` accepts."""
        return [v for v in self.pool if v is not x and fits(v)]

    # --- weights ------------------------------------------------------------------------------

    def floats(self, shape, low=None, high=None, kind=None):
        """Float weights: mostly normal, now and then zeros, large or tiny numbers."""
        shape = tuple(shape)
        if low is not None:
            return self.nrng.uniform(low, high, size=shape).astype(np.float32)
        kind = kind or self.rng.choices(("normal", "zeros", "large", "tiny", "small"),
                                        (88, 3, 3, 3, 3))[0]
        if kind == "zeros":
            return np.zeros(shape, np.float32)
        scale = {"normal": 1.0, "large": 1e3, "tiny": 1e-6, "small": 0.1}[kind]
        return (self.nrng.standard_normal(shape) * scale).astype(np.float32)

    def away_from_zero(self, shape, least=0.5):
        """Float weights whose magnitude is at least `least`, for divisors and such."""
        magnitude = self.nrng.uniform(least, least + 1.5, size=shape)
        sign = self.nrng.choice((-1.0, 1.0), size=shape)
        return (magnitude * sign).astype(np.float32)

    def integers(self, shape, dtype):
        """Small whole numbers of an element type; no negative ones for unsigned types."""
        np_type = WEIGHT_TYPES[dtype]
        if dtype == TensorProto.BOOL:
            return self.nrng.random(size=shape) < 0.5
        low = 0 if np.issubdtype(np_type, np.unsignedinteger) else -4
        return self.nrng.integers(low, 6, size=shape).astype(np_type)

    def weight(self, array, hint="w", dtype=None, form=None):
        """Weights as an initializer or a Constant node; returns their Value."""
        array = np.asarray(array)
        if dtype is None:
            dtype = _tensor_type(array.dtype)
        name = self.names.value(hint)
        tensor = numpy_helper.from_array(array.astype(WEIGHT_TYPES[dtype]), name)
        form = form or self._weight_form(array, dtype)
        if form == "initializer":
            self.initializers.append(tensor)
        else:
            attribute = {}
            if form == "value_float":
                attribute["value_float"] = float(array)
            elif form == "value_floats":
                attribute["value_floats"] = [float(v) for v in array]
            elif form == "value_int":
                attribute["value_int"] = int(array)
            elif form == "value_ints":
                attribute["value_ints"] = [int(v) for v in array]
            else:
                attribute["value"] = tensor
            self.nodes.append(helper.make_node("Constant", [], [name], self.names.node("Constant"),
                                               **attribute))
        value = Value(name, array.shape, dtype, data=array)
        self.values[name] = value
        return value

    def _weight_form(self, array, dtype):
        if self.rng.random() < 0.6 or (self.opset < 9 and dtype not in FLOAT_TYPES):
            return "initializer"  # Constant nodes hold only floats before opset 9
        if self.opset >= 12 and array.size and self.rng.random() < 0.5:
            if dtype == FLOAT and array.ndim == 0:
                return "value_float"
            if dtype == FLOAT and array.ndim == 1:
                return "value_floats"
            if dtype == INT64 and array.ndim == 0:
                return "value_int"
            if dtype == INT64 and array.ndim == 1:
                return "value_ints"
        return "value"

    def ints(self, values, hint="shape"):
        return self.weight(np.array(values, np.int64), hint, INT64)

    def float_weight(self, array, hint="w", least=None):
        """Float weights, now and then stored as another element type and cast at load. Whole
        numbers that stand in for them are at least `least`, where given: a variance below 0
        makes NaN, which ONNX casts to no defined whole number."""
        array = np.asarray(array, np.float32)
        r = self.rng.random()
        if r < 0.05:
            stored = self.weight(array.astype(np.float64), hint, TensorProto.DOUBLE)
        elif r < 0.08:
            stored = self.weight(array.astype(np.float16), hint, TensorProto.FLOAT16)
        elif r < 0.13:
            dtype = self.rng.choice([t for t in WEIGHT_TYPES if t not in (
                FLOAT, TensorProto.DOUBLE, TensorProto.FLOAT16)])
            whole = self.integers(array.shape, dtype)
            if least is not None:
                whole = np.maximum(whole, least).astype(whole.dtype)
            stored = self.weight(whole, hint, dtype)
        else:
            return self.weight(array, hint, FLOAT)
        return self.node("Cast", [stored], [(array.shape, FLOAT)], to=FLOAT)[0]

    # --- nodes --------------------------------------------------------------------------------

    def node(self, op, inputs, outputs, **attributes):
        """Adds a node. `inputs` are Values or None for an operand left out; `outputs` are
        (shape, element type) pairs, or None for an optional output left out. The outputs of
        a node that reads a computed value are computed too."""
        names = []
        for v in inputs:
            if v is None:
                names.append("")
            else:
                names.append(v.name)
                self.reads[v.name] = self.reads.get(v.name, 0) + 1
        while names and names[-1] == "":
            names.pop()
        computed = any(v is not None and v.computed for v in inputs)
        # A Cast to 16 bits may overflow to an infinity.
        bounded = (op not in UNBOUNDED_OPS
                   and attributes.get("to") not in (TensorProto.FLOAT16, TensorProto.BFLOAT16)
                   and all(v is None or v.bounded for v in inputs))
        tiny = op == "Sigmoid" or any(v is not None and v.tiny for v in inputs)
        wide_operands = sum(v is not None and v.wide for v in inputs)
        wide = (op == "Cast" and attributes.get("to") in WIDE_TYPES) or wide_operands > 0
        bounded = bounded and not (op in PRODUCT_OPS and wide_operands > 1)
        made = []
        out_names = []
        for wanted in outputs:
            if wanted is None:
                out_names.append("")
                made.append(None)
                continue
            shape, dtype = wanted
            value = Value(self.names.value(op), shape, dtype, computed=computed, bounded=bounded,
                          tiny=tiny, wide=wide)
            self.values[value.name] = value
            out_names.append(value.name)
            made.append(value)
        while out_names and out_names[-1] == "":
            out_names.pop()
        attributes = {k: v for k, v in attributes.items() if v is not None}
        self.nodes.append(helper.make_node(op, names, out_names, self.names.node(op),
                                           **attributes))
        for value in made:
            if value is not None and value.computed and value.dtype == FLOAT and 1 <= value.rank:
                self.pool.append(value)
        return made


def _tensor_type(np_type):
    for dtype, held in WEIGHT_TYPES.items():
        if np.dtype(held) == np.dtype(np_type):
            return dtype
    raise ValueError(f"no element type for {np_type}")
