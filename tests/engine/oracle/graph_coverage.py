"""Which operators, attributes and settings a file uses, and which of them random graphs reach.

features(model) names what one file uses: "Conv", "Conv.pads", "Conv.auto_pad=SAME_LOWER",
"Resize:sizes" (an operand given), "Gather.axis<0", "weights:INT8", "opset:9".
targets() names all that the generator is to reach: every attribute and operand that the ONNX
definitions give the engine's operators at opsets 7 to 17, and the values of each setting.

    /usr/bin/python3 graph_coverage.py N   shows what seeds 0 to N-1 reach, and what they miss
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import onnx  # noqa: E402
import numpy as np  # noqa: E402
from onnx import TensorProto, defs, helper, numpy_helper, shape_inference  # noqa: E402

from random_graphs import OPSETS, generate  # noqa: E402
from random_operators import MAKERS  # noqa: E402

# Settings whose every value counts as a feature of its own.
CHOICES = {
    "auto_pad": ("NOTSET", "SAME_UPPER", "SAME_LOWER", "VALID"),
    "ceil_mode": (0, 1),
    "count_include_pad": (0, 1),
    "keepdims": (0, 1),
    "transB": (0, 1),
    "noop_with_empty_axes": (0, 1),
    "allowzero": (0, 1),
    "exclude_outside": (0, 1),
    "coordinate_transformation_mode": ("half_pixel", "asymmetric", "pytorch_half_pixel",
                                       "tf_half_pixel_for_nn", "align_corners",
                                       "tf_crop_and_resize"),
    "nearest_mode": ("round_prefer_floor", "round_prefer_ceil", "floor", "ceil"),
}
OPERATOR_CHOICES = {
    ("Resize", "mode"): ("nearest", "linear", "cubic"),
    ("Upsample", "mode"): ("nearest", "linear"),
    ("Pad", "mode"): ("constant", "reflect", "edge"),
    ("DepthToSpace", "mode"): ("DCR", "CRD"),
}
CAST_TYPES = ("FLOAT", "DOUBLE", "FLOAT16", "BFLOAT16", "INT8", "INT16", "INT32", "INT64",
              "UINT8", "UINT16", "UINT32", "UINT64", "BOOL")
WEIGHT_TYPES = tuple(t for t in CAST_TYPES if t != "BFLOAT16")
# Attributes that random graphs leave out on purpose: strings, which nothing here computes on,
# sparse tensors, and the training that inference does not run.
LEFT_OUT = {"Constant.sparse_value", "Constant.value_string", "Constant.value_strings"}
# Operators that the engine takes beside those that start a step of a random graph.
SUPPORTING = ("Constant", "Shape")
MADE_UP = re.compile(r"^\d+ \((added weights|lifted|arithmetic|broadcast|cast|restated)\)$")
# Operators that may also work on weights alone, which the engine then folds at load.
FOLDING = ("Identity", "Cast", "Transpose", "Reshape", "Unsqueeze", "Slice", "Gather", "Concat")
# Features of the data that a file holds, beside its operators and attributes.
DATA_FEATURES = {
    "Gather.indices<0", "Gather.indices=scalar", "Gather.indices=list", "Slice.steps<0",
    "Slice.bounds out of range", "Clip without min", "Clip without max", "Reshape from Shape",
    "MatMul of two computed values", "broadcast of unequal ranks", "Concat of weights",
    "name made up", "node name with NUL", "node name not ASCII", "node name repeated",
    "name with space", "weights among inputs",
} | {f"rank:{rank}" for rank in range(1, 7)} | {f"{op} of weights" for op in FOLDING} | {f"MatMul rank:{rank}" for rank in range(1, 5)}
AXIS_ATTRIBUTES = ("axis", "axes")


def _value(attribute):
    value = helper.get_attribute_value(attribute)
    return value.decode() if isinstance(value, bytes) else value


def features(model):
    opset = model.opset_import[0].version
    found = {f"opset:{opset}"}
    graph = model.graph
    for tensor in graph.initializer:
        found.add("weights:" + TensorProto.DataType.Name(tensor.data_type))
    for node in graph.node:
        found |= node_features(node, opset)
    found |= data_features(model)
    return found


def node_features(node, opset):
    op = node.op_type
    found = {op}
    schema = defs.get_schema(op, opset, "")
    for i, name in enumerate(node.input):
        if name and 0 < i < len(schema.inputs):
            found.add(f"{op}:{schema.inputs[i].name}")
    for attribute in node.attribute:
        found.add(f"{op}.{attribute.name}")
        value = _value(attribute)
        if attribute.name in CHOICES or (op, attribute.name) in OPERATOR_CHOICES:
            found.add(f"{op}.{attribute.name}={value}")
        if attribute.name in AXIS_ATTRIBUTES:
            values = value if isinstance(value, list) else [value]
            if any(v < 0 for v in values):
                found.add(f"{op}.{attribute.name}<0")
        if op == "Cast" and attribute.name == "to":
            found.add(f"Cast.to={TensorProto.DataType.Name(value)}")
        if op == "Constant" and attribute.name == "value":
            found.add("weights:" + TensorProto.DataType.Name(attribute.t.data_type))
    return found


def constants(graph):
    """The values of the weights and Constant nodes of a graph, by name."""
    known = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    for node in graph.node:
        if node.op_type == "Constant" and node.attribute:
            attribute = node.attribute[0]
            value = helper.get_attribute_value(attribute)
            known[node.output[0]] = (numpy_helper.to_array(value) if attribute.name == "value"
                                     else np.array(value))
    return known


def data_features(model):
    """What the data of a file holds: indices, bounds, ranks, names."""
    graph = model.graph
    found = set()
    known = constants(graph)
    inferred = shape_inference.infer_shapes(model, data_prop=True)
    shapes = {v.name: [d.dim_value for d in v.type.tensor_type.shape.dim]
              for v in list(inferred.graph.value_info) + list(graph.input) + list(graph.output)}
    found |= {f"rank:{len(s)}" for s in shapes.values() if 1 <= len(s) <= 6}
    computed = {v.name for v in graph.input} - set(known)
    node_names = set()
    for node in graph.node:
        reads = [known.get(name) for name in node.input]
        if any(name in computed for name in node.input) and node.op_type != "Shape":
            computed |= set(node.output)
        elif node.op_type in FOLDING and node.input[0] in known:
            found.add(f"{node.op_type} of weights")
        if node.op_type == "Gather" and node.input[0] in computed and reads[1] is not None:
            found.add("Gather.indices=scalar" if reads[1].ndim == 0 else "Gather.indices=list")
            if np.any(reads[1] < 0):
                found.add("Gather.indices<0")
        if node.op_type == "Slice":
            steps = reads[4] if len(reads) > 4 else None
            if steps is not None and np.any(steps < 0):
                found.add("Slice.steps<0")
            bounds = [known.get(n) for n in node.input[1:3]] if len(node.input) > 2 else []
            bounds += [np.array(helper.get_attribute_value(a)) for a in node.attribute
                       if a.name in ("starts", "ends")]
            if any(b is not None and np.any(np.abs(b) >= 1000) for b in bounds):
                found.add("Slice.bounds out of range")
        if node.op_type == "Clip":
            given = {a.name for a in node.attribute} | {
                ("min", "max")[i - 1] for i, name in enumerate(node.input) if i and name}
            found |= {f"Clip without {bound}" for bound in ("min", "max") if bound not in given}
        if node.op_type == "Reshape" and node.input[1] not in known:
            found.add("Reshape from Shape")
        if node.op_type == "MatMul":
            if all(name in computed for name in node.input):
                found.add("MatMul of two computed values")
            found |= {f"MatMul rank:{len(shapes[n])}" for n in node.input if n in shapes}
        if node.op_type in ("Add", "Sub", "Mul", "Div", "Max", "Min", "Sum", "Pow", "PRelu"):
            if len({len(shapes.get(n, known.get(n, np.zeros(0)).shape)) for n in node.input}) > 1:
                found.add("broadcast of unequal ranks")
        if node.op_type == "Concat" and any(n in known for n in node.input):
            found.add("Concat of weights")
        if "\x00" in node.name:
            found.add("node name with NUL")
        if any(not 32 <= ord(c) < 127 for c in node.name.replace("\x00", "")):
            found.add("node name not ASCII")
        if node.name and node.name in node_names:
            found.add("node name repeated")
        node_names.add(node.name)
        for name in node.output:
            if MADE_UP.match(name):
                found.add("name made up")
            if " " in name:
                found.add("name with space")
    if set(known) & {v.name for v in graph.input}:
        found.add("weights among inputs")
    return found


def targets():
    """Everything that the generator is to reach."""
    wanted = {f"opset:{opset}" for opset in OPSETS}
    wanted |= {f"weights:{t}" for t in WEIGHT_TYPES}
    wanted |= {f"Cast.to={t}" for t in CAST_TYPES}
    wanted |= DATA_FEATURES
    for op in list(MAKERS) + list(SUPPORTING):
        wanted.add(op)
        for opset in OPSETS:
            try:
                schema = defs.get_schema(op, opset, "")
            except defs.SchemaError:
                continue
            if schema.deprecated:
                continue
            wanted |= {f"{op}:{p.name}" for p in schema.inputs[1:]}
            for name in schema.attributes:
                wanted.add(f"{op}.{name}")
                for value in CHOICES.get(name, ()) + OPERATOR_CHOICES.get((op, name), ()):
                    wanted.add(f"{op}.{name}={value}")
                if name in AXIS_ATTRIBUTES and opset >= 11:
                    wanted.add(f"{op}.{name}<0")
    return wanted - LEFT_OUT


def main(count):
    wanted = targets()
    reached = set()
    complete_at = None
    for seed in range(count):
        reached |= features(generate(seed))
        if complete_at is None and wanted <= reached:
            complete_at = seed + 1
    missing = sorted(wanted - reached)
    print(f"{len(wanted & reached)} of {len(wanted)} features in seeds 0 to {count - 1}")
    if complete_at:
        print(f"all reached by the first {complete_at} seeds")
    for feature in missing:
        print("missing:", repr(feature))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(int(sys.argv[1]))
