"""Seeded random ONNX graphs of the operators that the engine takes, to hold the engine against a
reference runtime.

generate(seed) gives the same file for the same seed: a chain of 2 to 8 operators at an opset
from 7 to 17, with float32 inputs and outputs of shape [1,C,H,W] or [1,C]. Inside, values take
ranks 1 to 6, weights come as initializers or Constant nodes of every element type, and names
now and then hold spaces, odd bytes or words that an engine might make up for itself.

    /usr/bin/python3 random_graphs.py SEED OUT.onnx   writes one file
"""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
import onnx  # noqa: E402
from onnx import helper, shape_inference  # noqa: E402

from random_builder import FLOAT, Builder  # noqa: E402
from random_operators import MAKERS, RANKS, factor  # noqa: E402

OPSETS = range(7, 18)

# The first opset of an operator, and the last one for those that later opsets drop.
FIRST_OPSET = {"Erf": 9, "Resize": 10, "HardSwish": 14}
LAST_OPSET = {"Upsample": 9}


def operators_at(opset):
    return sorted(op for op in MAKERS
                  if FIRST_OPSET.get(op, 0) <= opset <= LAST_OPSET.get(op, opset))


def ir_version_of(opset):
    """The IR version that ONNX pairs with an opset."""
    return max(ir for _, ir, ai_onnx, *_ in helper.VERSION_TABLE if ai_onnx == opset)


def boundary_shape(rng):
    """Mostly a few hundred elements; now and then sizes of 1, which many faults hide behind."""
    if rng.random() < 0.7:
        return (1, rng.randint(1, 12), rng.randint(1, 16), rng.randint(1, 16))
    return (1, rng.randint(1, 128))


def related_shape(rng, first):
    """The shape of a further input, so that it can meet the first one in a node."""
    r = rng.random()
    if r < 0.4:
        return first
    if r < 0.7 and len(first) == 4:
        return (1, rng.randint(1, 8), first[2], first[3])
    if r < 0.85 and len(first) == 4:
        return (1, first[3])
    return boundary_shape(rng)


def grow(b, steps):
    """Adds `steps` operators, each reading a computed value."""
    ops = operators_at(b.opset)
    made = 0
    for _ in range(steps * 20):
        if made == steps:
            break
        x = b.pick()
        op = b.rng.choice(ops)
        if x.rank not in RANKS.get(op, (x.rank,)):
            continue
        saved = (len(b.nodes), len(b.initializers), len(b.pool), dict(b.reads))
        if MAKERS[op](b, x):
            made += 1
        else:
            b.nodes[saved[0]:] = []
            b.initializers[saved[1]:] = []
            b.pool[saved[2]:] = []
            b.reads = saved[3]


def is_boundary(shape):
    return len(shape) in (2, 4) and shape[0] == 1


def fit_outputs(b):
    """One to three computed values, the newest first, each as it is where it has the boundary
    layout and reshaped to [1,N] or [1,C,H,W] otherwise."""
    r = b.rng
    made = [v for v in b.pool if v not in b.inputs]
    if not made:
        made = b.node("Relu", [b.inputs[0]], [(b.inputs[0].shape, FLOAT)])
    chosen = [made[-1]]
    leaves = [v for v in made[:-1] if not b.reads.get(v.name)]
    for _ in range(r.choices((0, 1, 2), (60, 28, 12))[0]):
        rest = [v for v in (leaves or made) if v not in chosen]
        if rest:
            chosen.append(r.choice(rest))
    outputs = []
    for v in chosen:
        if not is_boundary(v.shape) or r.random() < 0.05:
            if r.random() < 0.5 or v.size == 1:
                shape = (1, v.size)
            else:
                shape = (1, *factor(b, v.size, 3))
            v = b.node("Reshape", [v, b.ints(list(shape))], [(shape, FLOAT)])[0]
        outputs.append(v)
    return outputs


def info(value):
    return helper.make_tensor_value_info(value.name, value.dtype, list(value.shape))


def generate(seed: int) -> onnx.ModelProto:
    rng = random.Random(seed)
    b = Builder(rng, np.random.default_rng(seed), rng.choice(OPSETS))
    first = boundary_shape(rng)
    b.add_input(first)
    for _ in range(rng.choices((0, 1, 2), (60, 30, 10))[0]):
        b.add_input(related_shape(rng, first))
    grow(b, rng.randint(2, 8))
    outputs = fit_outputs(b)

    ir_version = ir_version_of(b.opset)
    if rng.random() < 0.15 and ir_version > 3:
        ir_version = rng.randint(3, ir_version - 1)
    inputs = [info(v) for v in b.inputs]
    if ir_version < 4 or rng.random() < 0.05:
        # Older files list their weights among the inputs too
        inputs += [helper.make_tensor_value_info(t.name, t.data_type, list(t.dims))
                   for t in b.initializers]
    declared = {v.name for v in b.inputs} | {v.name for v in outputs} | {
        t.name for t in b.initializers}
    made = {name for node in b.nodes for name in node.output}
    value_info = [info(v) for name, v in b.values.items() if name not in declared and name in made]
    graph = helper.make_graph(b.nodes, f"random {seed}", inputs, [info(v) for v in outputs],
                              b.initializers, value_info=value_info)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", b.opset)],
                              ir_version=ir_version, producer_name="random_graphs")
    if rng.random() < 0.25 and shapes_follow(model):
        del model.graph.value_info[:]
    return model


def shapes_follow(model):
    """Whether shape inference finds every shape of the file without its declared ones: it
    reads no weights that are also inputs, nor Constant nodes of value_ints and such."""
    bare = onnx.ModelProto()
    bare.CopyFrom(model)
    del bare.graph.value_info[:]
    try:
        inferred = shape_inference.infer_shapes(bare, strict_mode=True, data_prop=True)
    except shape_inference.InferenceError:
        return False  # such as after an Upsample of opset 7, whose output it leaves untyped
    known = {v.name: v.type.tensor_type for v in inferred.graph.value_info}
    return all(name in known and known[name].HasField("shape") and
               all(d.HasField("dim_value") for d in known[name].shape.dim)
               for v in model.graph.value_info for name in [v.name])


def fed_inputs(model):
    """The inputs that a run feeds: those that are not also weights."""
    weights = {t.name for t in model.graph.initializer}
    return [v for v in model.graph.input if v.name not in weights]


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    onnx.save(generate(int(sys.argv[1])), sys.argv[2])
