"""Runs one file on ONNX Runtime and on the engine, and gives the engine's verdict.

Both runtimes serve jobs from a long-lived process of their own (reference.mjs and the engine
server), which this module starts and restarts. A job is three paths: the model, its inputs and
where the outputs go, as tensors files (see write_tensors)."""

import dataclasses
import os
import re
import select
import struct
import subprocess

import numpy as np
from onnx import ModelProto, TensorProto, helper, numpy_helper, shape_inference

import exact

# A difference within this share of max(max |due output|, 1) is rounding.
TOLERANCE = 1e-4

# The verdicts on the engine, and whether each is a failure. A file that ONNX Runtime does not
# run is not judged.
MATCH = 'match'
NAMED = 'refused by name'
FAILURES = ('crash', 'hang', 'wrong', 'failed at run', 'blind refusal', 'unfit', 'unmade')
CRASH, HANG, WRONG, RUN_FAILURE, BLIND, UNFIT, UNMADE = FAILURES
NOT_JUDGED = 'not run by ONNX Runtime'
# ONNX leaves open what a maximum over a window that holds NaN is, and ONNX Runtime's answer hangs
# on where the NaN lies: its MaxPool and GlobalMaxPool carry a NaN in the last place of a window
# and pass over one before it, and its ReduceMax carries only one in the first place. A file in
# which such a maximum takes NaN has no reference.
NAN_IN_MAXIMUM = 'NaN in a maximum'
MAXIMA = ('MaxPool', 'GlobalMaxPool', 'ReduceMax')
# ONNX's maximum over a window of -inf is -inf, padding left out. ONNX Runtime's MaxPool gives the
# lowest float instead for some of the windows that reach into the padding, so where the engine
# differs from a file in which a padded MaxPool takes -inf, there is no reference either.
INF_BESIDE_PADDING = '-inf beside padding'
# A file whose reference moves by more than the tolerance when its inputs move by a rounding of
# float32, or whose reference lies further than the tolerance from the same file computed in
# float64, has no answer that a float32 computation can be held to: the engine's difference there
# tells nothing. Such files are told apart only where the engine differs.
ILL_CONDITIONED = 'ill-conditioned'
# The share of each input by which it is moved, a few times float32's rounding of 2^-24.
NUDGE = 2.0 ** -22
# The share of each computed value by which it is moved: one step of float32 from 1.
ROUNDING = 2.0 ** -23
# A file whose engine outputs lie within the tolerance of the file computed in float64, though
# not within it of ONNX Runtime's, whose own rounding takes part of the tolerance. Such files are
# counted apart from the matches.
FLOAT64_MATCH = 'match in float64'
VERDICTS = (MATCH, NAMED) + FAILURES + (NOT_JUDGED, NAN_IN_MAXIMUM, INF_BESIDE_PADDING,
                                        ILL_CONDITIONED, FLOAT64_MATCH)


@dataclasses.dataclass
class Verdict:
    kind: str
    detail: str = ''  # the engine's line, the largest error, or what went wrong
    error: float = 0.0  # the largest difference, as a share of max(max |due|, 1)

    @property
    def failed(self):
        return self.kind in FAILURES


def write_tensors(path, tensors):
    """Writes (name, array) pairs: per tensor a u32 name length, the name, a u32 rank, the i64
    dimensions and the float32 elements, little-endian."""
    with open(path, 'wb') as out:
        for name, array in tensors:
            encoded = name.encode('utf-8')
            array = np.ascontiguousarray(array, dtype='<f4')
            out.write(struct.pack('<I', len(encoded)) + encoded)
            out.write(struct.pack('<I', array.ndim) + struct.pack(f'<{array.ndim}q', *array.shape))
            out.write(array.tobytes())


def read_tensors(path):
    with open(path, 'rb') as source:
        data = source.read()
    tensors, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from('<I', data, at)
        name = data[at + 4:at + 4 + length].decode('utf-8')
        at += 4 + length
        (rank,) = struct.unpack_from('<I', data, at)
        dims = struct.unpack_from(f'<{rank}q', data, at + 4)
        at += 4 + 8 * rank
        count = int(np.prod(dims, dtype=np.int64))
        tensors.append((name, np.frombuffer(data, '<f4', count, at).reshape(dims)))
        at += 4 * count
    return tensors


def is_padded(node):
    """Whether a pooling node's windows may reach beyond its input."""
    attributes = {attribute.name: helper.get_attribute_value(attribute)
                  for attribute in node.attribute}
    auto_pad = attributes.get('auto_pad', b'NOTSET')
    return (node.op_type == 'MaxPool' and
            (any(attributes.get('pads', [])) or auto_pad in (b'SAME_UPPER', b'SAME_LOWER') or
             attributes.get('ceil_mode', 0) != 0))


def lowest_left_out(due, got):
    """Both outputs without the places where the reference holds the lowest or highest float and
    the engine the infinity of that sign, as where a MaxPool over padding takes -inf."""
    engine = dict(got)
    kept_due, kept_got = [], []
    for name, expected in due:
        actual = engine.get(name)
        if actual is None or actual.size != expected.size:
            return due, got
        expected, actual = expected.ravel(), actual.ravel()
        extreme = (np.abs(expected) == np.finfo(np.float32).max) & np.isinf(actual) & (
            np.sign(expected) == np.sign(actual))
        kept_due.append((name, expected[~extreme]))
        kept_got.append((name, actual[~extreme]))
    return kept_due, kept_got


def draw_inputs(model, seed):
    """Standard-normal float32 values for each graph input that no weights give, in their order."""
    rng = np.random.default_rng(seed)
    weights = {tensor.name for tensor in model.graph.initializer}
    inputs = []
    for value in model.graph.input:
        if value.name not in weights:
            dims = [d.dim_value for d in value.type.tensor_type.shape.dim]
            inputs.append((value.name, rng.standard_normal(dims, dtype=np.float32)))
    return inputs


class Server:
    """One long-lived process that answers a job line with one line."""

    def __init__(self, command, env=None):
        self.command = command
        self.env = env
        self.process = None

    def ask(self, job, seconds):
        """The answer split at its first tab, or None when the process died or kept silent."""
        if self.process is None or self.process.poll() is not None:
            self.process = subprocess.Popen(self.command, stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, env=self.env, bufsize=0)
        try:
            self.process.stdin.write(job.encode('utf-8') + b'\n')
            ready, _, _ = select.select([self.process.stdout], [], [], seconds)
            line = self.process.stdout.readline() if ready else b''
        except (BrokenPipeError, OSError):
            line = b''
        if not line:
            self.stop()
            return None
        kind, _, rest = line.decode('utf-8', 'replace').rstrip('\n').partition('\t')
        return kind, rest

    def stop(self):
        if self.process is not None:
            self.process.kill()
            self.process.wait()
            self.process = None


def printable(name):
    """A name as the engine's log line shows it: each byte outside ' '..'~' is written as \\x00,
    but for a line break, which becomes a space."""
    return ''.join(chr(b) if 32 <= b <= 126 else ' ' if b == 10 else f'\\x{b:02x}'
                   for b in name.encode('utf-8'))


def names_refused_by(model, text):
    """Whether a refusal names something of the file: a quoted node or value name, while every
    "<Op> node '<name>'" that it mentions is a node of the file with that operator."""
    graph = model.graph
    described = {f"{node.op_type} node '{printable(node.name or (node.output or [''])[0])}'"
                 for node in graph.node}
    for match in re.finditer(r"([A-Za-z][A-Za-z0-9]*) node '", text):
        if not any(text.startswith(known, match.start()) for known in described):
            return False
    names = {node.name for node in graph.node}
    for node in graph.node:
        names.update(node.input)
        names.update(node.output)
    names.update(value.name for value in graph.input)
    names.update(value.name for value in graph.output)
    names.update(tensor.name for tensor in graph.initializer)
    names.discard('')
    return any(f"'{printable(name)}'" in text for name in names)


def compare(due, got):
    """The largest difference of the engine's outputs from ONNX Runtime's, as a share of
    max(max |due|, 1), with what it was found in; NaN and infinity are compared by position."""
    engine = dict(got)
    largest, where = 0.0, ''
    for name, expected in due:
        if name not in engine:
            return float('inf'), f"the engine gives no output '{name}'"
        actual = engine[name]
        shape = list(expected.shape)
        if list(actual.shape) != shape and list(actual.shape) != shape + [1, 1]:
            return float('inf'), (f"the output '{name}' has the shape {list(actual.shape)} for "
                                  f"{shape}")
        expected = expected.astype(np.float64).ravel()
        actual = actual.astype(np.float64).ravel()
        finite = np.isfinite(expected)
        scale = max(float(np.abs(expected[finite]).max(initial=0.0)), 1.0)
        apart = ~finite & ~((expected == actual) | (np.isnan(expected) & np.isnan(actual)))
        if apart.any():
            at = int(np.flatnonzero(apart)[0])
            return float('inf'), (f"the output '{name}' holds {actual[at]} at {at} for "
                                  f"{expected[at]}")
        difference = np.abs(actual[finite] - expected[finite])
        difference[np.isnan(difference)] = np.inf
        if difference.size and difference.max() / scale > largest:
            at = int(np.flatnonzero(finite)[int(difference.argmax())])
            largest = float(difference.max() / scale)
            where = (f"the output '{name}' holds {actual[at]:.6g} at {at} for "
                     f"{expected[at]:.6g}, {largest:.3g} of max(max |due|, 1)")
    return largest, where


def contradicted_shape(model, outputs):
    """Why ONNX Runtime's outputs contradict the shapes that the file declares for them, such as
    a pooling with ceil_mode that it sizes as without; None where they do not."""
    declared = {value.name: [d.dim_value for d in value.type.tensor_type.shape.dim]
                for value in model.graph.output}
    for name, values in outputs:
        dims = declared.get(name)
        if dims and all(d > 0 for d in dims) and list(values.shape) != dims:
            return (f"ONNX Runtime gives the output '{name}' the shape {list(values.shape)}, "
                    f'where the file declares {dims}')
    return None


def smallest_model():
    """What the engine server loads before its first job."""
    graph = helper.make_graph(
        [helper.make_node('Relu', ['x'], ['y'])], 'warm-up',
        [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 1, 1, 1])],
        [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 1, 1, 1])])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])


def computed_values(model, inputs):
    """The float values that the nodes compute from the inputs, in order; values computed from
    weights alone are exact as the file gives them."""
    try:
        typed = shape_inference.infer_shapes(model).graph
    except Exception:  # pylint: disable=broad-except
        return []  # the ONNX library cannot follow the file
    floats = {value.name for value in [*typed.value_info, *typed.output]
              if value.type.tensor_type.elem_type == TensorProto.FLOAT}
    varying = {name for name, _ in inputs}
    for node in model.graph.node:
        if varying.intersection(node.input):
            varying.update(node.output)
    return [name for node in model.graph.node for name in node.output
            if name in floats and name in varying]


def rounded_anew(model, signs, direction):
    """The model with each value that signs holds multiplied, element by element, by 1 plus
    ROUNDING times its sign and the direction, as another rounding of each step would give it."""
    rounded = ModelProto()
    rounded.CopyFrom(model)
    graph = rounded.graph
    steps = []
    for node in graph.node:
        steps.append(node)
        for i, name in enumerate(node.output):
            if name in signs:
                node.output[i] = f'{name} before its rounding'
                factors = (1 + ROUNDING * direction * signs[name]).astype(np.float32)
                graph.initializer.append(numpy_helper.from_array(factors, f'{name} rounding'))
                steps.append(helper.make_node('Mul', [node.output[i], f'{name} rounding'], [name]))
    del graph.node[:]
    graph.node.extend(steps)
    return rounded


class Judge:
    """Holds the two servers of one worker and the folder of its job files."""

    def __init__(self, settings, folder):
        self.settings = settings
        self.folder = folder
        self.reference = Server([settings.node, settings.reference_script, settings.onnxruntime])
        warm_up = os.path.join(folder, 'warm-up.onnx')
        with open(warm_up, 'wb') as out:
            out.write(smallest_model().SerializeToString())
        self.engine = Server([settings.server, '--time-limit', str(settings.time_limit),
                              '--warm-up', warm_up])

    def paths(self, *names):
        return [os.path.join(self.folder, name) for name in names]

    def reference_outputs(self, model, inputs):
        """ONNX Runtime's outputs, or else why it gives none."""
        model_path, inputs_path, outputs_path = self.paths('model.onnx', 'in.bin', 'due.bin')
        with open(model_path, 'wb') as out:
            out.write(model.SerializeToString())
        write_tensors(inputs_path, inputs)
        answer = self.reference.ask('\t'.join([model_path, inputs_path, outputs_path]),
                                    self.settings.reference_time_limit)
        if answer is None:
            return 'ONNX Runtime ended or kept silent'
        if answer[0] != 'written':
            return f'ONNX Runtime {answer[0]}: {answer[1]}'
        outputs = read_tensors(outputs_path)
        return contradicted_shape(model, outputs) or outputs

    def engine_verdict(self, model, due):
        """Runs the file last written by reference_outputs on the engine."""
        model_path, inputs_path, outputs_path = self.paths('model.onnx', 'in.bin', 'got.bin')
        if os.path.exists(outputs_path):
            os.remove(outputs_path)
        answer = self.engine.ask('\t'.join([model_path, inputs_path, outputs_path]),
                                 self.settings.time_limit + 30)
        if answer is None:
            return Verdict(CRASH, 'the engine server itself ended')
        kind, rest = answer
        if kind == 'written':
            error, where = compare(due, read_tensors(outputs_path))
            return Verdict(MATCH if error <= TOLERANCE else WRONG, where, error)
        # The line names the file by the path of this worker's job.
        rest = rest.replace(model_path, os.path.basename(model_path))
        if kind == 'refused':
            reason = re.sub(r'^E/\w+: cannot load model model\.onnx: ', '', rest)
            return Verdict(NAMED if names_refused_by(model, reason) else BLIND, rest)
        kinds = {'failed': RUN_FAILURE, 'crashed': CRASH, 'hung': HANG, 'unfit': UNFIT}
        return Verdict(kinds.get(kind, CRASH), rest)

    def maximum_taking(self, model, inputs, is_maximum, holds):
        """The first maximum over windows for which is_maximum(node) holds, and whose operand
        holds a value for which holds(values) is true in ONNX Runtime's run."""
        graph_inputs = {value.name for value in model.graph.input}
        operands = {node.input[0]: node for node in model.graph.node
                    if node.op_type in MAXIMA and is_maximum(node) and node.input and
                    node.input[0] not in graph_inputs}
        if not operands:
            return None
        probe = ModelProto()
        probe.CopyFrom(model)
        outputs = {value.name for value in model.graph.output}
        for name in operands.keys() - outputs:
            probe.graph.output.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, None))
        found = self.reference_outputs(probe, inputs)
        for name, values in found if not isinstance(found, str) else []:
            if name in operands and holds(values).any():
                node = operands[name]
                return f"{node.op_type} node '{printable(node.name or node.output[0])}'"
        return None

    def judge(self, model, inputs):
        maximum = self.maximum_taking(model, inputs, lambda node: True, np.isnan)
        due = self.reference_outputs(model, inputs)
        if isinstance(due, str):
            return Verdict(NOT_JUDGED, due)
        if maximum:
            return Verdict(NAN_IN_MAXIMUM, f'{maximum} takes NaN')
        verdict = self.engine_verdict(model, due)
        if verdict.kind == WRONG:
            padded = self.maximum_taking(model, inputs, is_padded, np.isneginf)
            if padded and compare(*lowest_left_out(due, self.engine_outputs()))[0] <= TOLERANCE:
                return Verdict(INF_BESIDE_PADDING,
                               f'{padded} takes -inf; the engine: {verdict.detail}', verdict.error)
            # The reference must move beyond the tolerance, and by at least a tenth of the
            # engine's difference, which a fault of the engine's outgrows.
            moved, where = self.moved_reference(model, inputs, due, verdict.error)
            if moved > TOLERANCE and moved * 10 >= verdict.error:
                return Verdict(ILL_CONDITIONED,
                               f'ONNX Runtime moves: {where}; the engine: {verdict.detail}',
                               verdict.error)
            return self.held_to_float64(model, inputs, due, verdict)
        return verdict

    def held_to_float64(self, model, inputs, due, verdict):
        """The wrong verdict, or else how the engine's outputs and ONNX Runtime's lie from the
        file computed in float64: a match in float64 where the engine's lie within the
        tolerance, ill-conditioned where ONNX Runtime's lie further than the tolerance and the
        engine's at most twice as far. Where NaN or an infinity lies elsewhere in float64 (where
        float32 overflows, for one), that answer tells nothing."""
        got = self.engine_outputs()
        nearer = exact.nearer_outputs(model, inputs, self.reference_outputs)
        if isinstance(nearer, str):
            return verdict
        reference_error, _ = compare(nearer, due)
        engine_error, where = compare(nearer, got)
        if not reference_error < np.inf:
            return verdict
        detail = (f'ONNX Runtime lies {reference_error:.3g} of the range off the answer in '
                  f'float64, the engine {engine_error:.3g}: {where}')
        if engine_error <= TOLERANCE:
            return Verdict(FLOAT64_MATCH, detail, verdict.error)
        if reference_error > TOLERANCE and engine_error <= 2 * reference_error:
            return Verdict(ILL_CONDITIONED, detail, verdict.error)
        return verdict

    def engine_outputs(self):
        """The outputs of the engine's last run."""
        return read_tensors(self.paths('got.bin')[0])

    def moved_reference(self, model, inputs, due, verdict_error):
        """How far ONNX Runtime's outputs move when each input moves by NUDGE of itself, or else
        each value that a node computes by float32's rounding of it, up or down at random and
        then the other way, and where, as compare gives it."""
        rng = np.random.default_rng(0)
        nudged = [(name, (values * (1 + NUDGE * rng.choice([-1.0, 1.0], values.shape)))
                   .astype(np.float32)) for name, values in inputs]
        moved = self.reference_outputs(model, nudged)
        moved = (0.0, '') if isinstance(moved, str) else compare(due, moved)
        if moved[0] > TOLERANCE:
            return moved
        shapes = self.computed_shapes(model, inputs, computed_values(model, inputs))
        signs = {name: rng.choice([-1.0, 1.0], shape) for name, shape in shapes.items()}
        for direction in (1, -1):
            rounded = self.reference_outputs(rounded_anew(model, signs, direction), inputs)
            rounded = (0.0, '') if isinstance(rounded, str) else compare(due, rounded)
            # A rounding anew may overflow, or turn an exact cancellation into a small number,
            # and so move NaN and infinities where the engine's need not: only finite moves
            # count.
            if rounded[0] < np.inf > verdict_error:
                moved = max(moved, rounded)
        return moved

    def computed_shapes(self, model, inputs, names):
        """The shapes of those values of the model in ONNX Runtime's run."""
        probe = ModelProto()
        probe.CopyFrom(model)
        outputs = {value.name for value in model.graph.output}
        for name in dict.fromkeys(names).keys() - outputs:
            probe.graph.output.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, None))
        found = self.reference_outputs(probe, inputs)
        return {} if isinstance(found, str) else {name: values.shape for name, values in found
                                                   if name in names}

    def stop(self):
        self.reference.stop()
        self.engine.stop()
