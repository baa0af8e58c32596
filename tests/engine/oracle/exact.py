"""Restates a float32 file so that ONNX Runtime computes it in float64, as a nearer answer to hold
its own float32 answer against.

The inputs and outputs stay float32; everything between them is float64. Weights, constants and
casts to float become float64; the scales of a Resize or Upsample, which ONNX types as float, are
cast back. InstanceNormalization and Elu, which ONNX Runtime has in float32 only and where float32
loses the most, are spelled out in float64 operations. Any other operator that it has in float32
only is run in float32 between two casts, so the answer is as near as those operators let it be."""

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


class Steps:
    """The nodes that spell out one node in float64, named after its result."""

    def __init__(self, node):
        self.node = node
        self.nodes = []

    def __call__(self, op, *operands, **attributes):
        """Appends a step and returns its result."""
        result = f'{self.node.output[0]} in float64 {len(self.nodes)}'
        self.nodes.append(helper.make_node(op, list(operands), [result], **attributes))
        return result

    def constant(self, values):
        return self('Constant', value=numpy_helper.from_array(np.array(values)))

    def attribute(self, name, default):
        return next((helper.get_attribute_value(a) for a in self.node.attribute
                     if a.name == name), default)

    def ending(self, result):
        """The steps, the last of which, which gives that result, now gives the node's own."""
        last = self.nodes[-1]
        assert last.output[0] == result
        last.output[0] = self.node.output[0]
        return self.nodes


def instance_normalization(node):
    """(x - mean) / sqrt(variance + epsilon) * scale + bias over each plane."""
    step = Steps(node)
    x, scale, bias = node.input
    planes = step('Reshape', x, step.constant(np.array([0, 0, -1], np.int64)))
    centred = step('Sub', planes, step('ReduceMean', planes, axes=[2], keepdims=1))
    variance = step('ReduceMean', step('Mul', centred, centred), axes=[2], keepdims=1)
    epsilon = step.constant(np.float64(step.attribute('epsilon', 1e-5)))
    normal = step('Div', centred, step('Sqrt', step('Add', variance, epsilon)))
    column = step.constant(np.array([-1, 1], np.int64))
    scaled = step('Add', step('Mul', normal, step('Reshape', scale, column)),
                  step('Reshape', bias, column))
    return step.ending(step('Reshape', scaled, step('Shape', x)))


def elu(node):
    """max(x, 0) + alpha * (exp(min(x, 0)) - 1), whose difference from 1 float64 holds to far
    more places than float32's exp(x) - 1."""
    step = Steps(node)
    x = node.input[0]
    below = step('Neg', step('Relu', step('Neg', x)))
    alpha = step.constant(np.float64(step.attribute('alpha', 1.0)))
    negative = step('Mul', alpha, step('Sub', step('Exp', below), step.constant(np.float64(1))))
    return step.ending(step('Add', step('Relu', x), negative))


# The operators that the float64 run spells out, where float32 loses the most.
SPELLED_IN_FLOAT64 = {'InstanceNormalization': instance_normalization, 'Elu': elu}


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
        nodes += SPELLED_IN_FLOAT64.get(node.op_type, lambda node: [node])(node)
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
