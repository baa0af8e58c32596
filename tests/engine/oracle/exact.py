"""Restates a float32 file so that ONNX Runtime computes it in float64, as a nearer answer to hold
its own float32 answer against.

The inputs and outputs stay float32; everything between them is float64. Weights, constants and
casts to float become float64; the scales of a Resize or Upsample, which ONNX types as float, are
cast back. InstanceNormalization, which ONNX Runtime has in float32 only and where float32 loses the
most, is spelled out in float64 operations. Any other operator that it has in float32 only is run
in float32 between two casts, so the answer is as near as those operators let it be."""

import copy
import re

import numpy as np
from onnx import AttributeProto, TensorProto, helper, numpy_helper, shape_inference

# The operands that ONNX types as float whatever the file computes in.
FLOAT_OPERANDS = {'Resize': (1, 2), 'Upsample': (1,)}
# The operators that ONNX Runtime spells out in others, by the operator that it may then lack.
SPELLED_OUT = {'HardSigmoid': ('HardSwish',)}
# How many operators are moved to float32 before the restatement is given up.
MOST_FALLBACKS = 30
LACKING = re.compile(r"Could not find an implementation for (\w+)\(\d+\) node with name '([^']*)")


def as_double(tensor):
    return numpy_helper.from_array(numpy_helper.to_array(tensor).astype(np.float64), tensor.name)


def widen_node(node):
    """Makes the node's float constants and casts to float float64."""
    for attribute in list(node.attribute):
        if node.op_type == 'Cast' and attribute.name == 'to' and attribute.i == TensorProto.FLOAT:
            attribute.i = TensorProto.DOUBLE
        elif attribute.type == AttributeProto.TENSOR and attribute.t.data_type == TensorProto.FLOAT:
            attribute.t.CopyFrom(as_double(attribute.t))
        elif node.op_type == 'Constant' and attribute.name in ('value_float', 'value_floats'):
            values = attribute.f if attribute.name == 'value_float' else list(attribute.floats)
            node.attribute.remove(attribute)
            node.attribute.append(helper.make_attribute(
                'value', numpy_helper.from_array(np.array(values, np.float64))))


def cast(source, target, to):
    return helper.make_node('Cast', [source], [target], to=to)


def constant(name, values):
    return helper.make_node('Constant', [], [name], value=numpy_helper.from_array(values))


def instance_normalization(node):
    """(x - mean) / sqrt(variance + epsilon) * scale + bias over each plane, in float64 steps."""
    epsilon = next((a.f for a in node.attribute if a.name == 'epsilon'), 1e-5)
    x, scale, bias = node.input
    at = f'{node.output[0]} in float64 '

    def step(op, inputs, output, **attributes):
        return helper.make_node(op, [at + n if n not in (x, scale, bias) else n for n in inputs],
                                [at + output], **attributes)

    return [
        step('Shape', [x], 'shape'),
        constant(at + 'planes', np.array([0, 0, -1], np.int64)),
        step('Reshape', [x, 'planes'], 'x'),
        step('ReduceMean', ['x'], 'mean', axes=[2], keepdims=1),
        step('Sub', ['x', 'mean'], 'centred'),
        step('Mul', ['centred', 'centred'], 'squares'),
        step('ReduceMean', ['squares'], 'variance', axes=[2], keepdims=1),
        constant(at + 'epsilon', np.array(epsilon, np.float64)),
        step('Add', ['variance', 'epsilon'], 'padded'),
        step('Sqrt', ['padded'], 'deviation'),
        step('Div', ['centred', 'deviation'], 'normal'),
        constant(at + 'column', np.array([-1, 1], np.int64)),
        step('Reshape', [scale, 'column'], 'scale'),
        step('Reshape', [bias, 'column'], 'bias'),
        step('Mul', ['normal', 'scale'], 'scaled'),
        step('Add', ['scaled', 'bias'], 'y'),
        helper.make_node('Reshape', [at + 'y', at + 'shape'], [node.output[0]]),
    ]


def in_double(model):
    """The model restated to compute in float64 between float32 inputs and outputs."""
    model = copy.deepcopy(model)
    graph = model.graph
    for tensor in graph.initializer:
        if tensor.data_type == TensorProto.FLOAT:
            tensor.CopyFrom(as_double(tensor))
    weights = {tensor.name for tensor in graph.initializer}
    for value in graph.input:
        if value.name in weights and value.type.tensor_type.elem_type == TensorProto.FLOAT:
            value.type.tensor_type.elem_type = TensorProto.DOUBLE
    del graph.value_info[:]
    renamed = {value.name: f'{value.name} in float64' for value in graph.input
               if value.name not in weights
               and value.type.tensor_type.elem_type == TensorProto.FLOAT}
    renamed.update({value.name: f'{value.name} in float64' for value in graph.output})
    nodes = [cast(name, inner, TensorProto.DOUBLE) for name, inner in renamed.items()
             if name not in {value.name for value in graph.output}]
    for node in graph.node:
        widen_node(node)
        for names in (node.input, node.output):
            for i, name in enumerate(names):
                names[i] = renamed.get(name, name)
        for i in FLOAT_OPERANDS.get(node.op_type, ()):
            if len(node.input) > i and node.input[i]:
                nodes.append(cast(node.input[i], f'{node.input[i]} as float', TensorProto.FLOAT))
                node.input[i] = nodes[-1].output[0]
        nodes += instance_normalization(node) if node.op_type == 'InstanceNormalization' else [node]
    nodes += [cast(renamed[value.name], value.name, TensorProto.FLOAT) for value in graph.output]
    del graph.node[:]
    graph.node.extend(nodes)
    return model


def double_values(model):
    """The names of the values that shape inference types as float64."""
    graph = shape_inference.infer_shapes(model).graph
    values = [*graph.input, *graph.value_info, *graph.output]
    return ({value.name for value in values
             if value.type.tensor_type.elem_type == TensorProto.DOUBLE} |
            {tensor.name for tensor in graph.initializer if tensor.data_type == TensorProto.DOUBLE})


def in_float32(model, op_type, name):
    """Runs the node of that operator and name in float32 between casts, or else the first node
    not yet moved of that operator or of one that ONNX Runtime spells out in it (its message
    shows a name with its line breaks and tabs made spaces); False where there is none."""
    nodes = list(model.graph.node)
    types = (op_type,) + SPELLED_OUT.get(op_type, ())
    unmoved = [i for i, node in enumerate(nodes) if node.op_type in types
               and not any(' in float32 for ' in operand for operand in node.input)]
    if not unmoved:
        return False
    at = next((i for i in unmoved if nodes[i].name == name), unmoved[0])
    node = nodes[at]
    name = name or f'{node.op_type} {at}'
    doubles = double_values(model)
    before, after = [], []
    for i, operand in enumerate(node.input):
        if operand in doubles:
            node.input[i] = f'{operand} in float32 for {name}'
            if node.input[i] not in node.input[:i]:
                before.append(cast(operand, node.input[i], TensorProto.FLOAT))
    for i, result in enumerate(node.output):
        if result in doubles:
            node.output[i] = f'{result} in float32 of {name}'
            after.append(cast(node.output[i], result, TensorProto.DOUBLE))
    nodes[at:at + 1] = before + [node] + after
    del model.graph.node[:]
    model.graph.node.extend(nodes)
    return True


def nearer_outputs(model, inputs, run):
    """The outputs of the file computed in float64 by run (the reference's outputs or the reason
    that it gives none), or the reason why there are none."""
    try:
        model = in_double(model)
        for _ in range(MOST_FALLBACKS):
            outputs = run(model, inputs)
            lacking = LACKING.search(outputs) if isinstance(outputs, str) else None
            if not lacking or not in_float32(model, *lacking.groups()):
                return outputs
    except Exception as error:  # pylint: disable=broad-except
        # A file that the ONNX library cannot follow in float64 has no such answer; the verdict
        # stands on ONNX Runtime's float32 answer alone.
        return f'no float64 answer: {error}'
    return outputs
