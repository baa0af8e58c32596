"""Cuts a failing file down to the fewest nodes that still fail in the same way.

A candidate is the file cut after a value (that value becomes its only output), cut before a value
(that value becomes an input), or with one node bypassed whose input and result have the same
shape. Whatever nothing reads any more leaves the graph, and ends that are not [1,C,H,W] or [1,C]
floats are fitted with a Reshape from or to [1,N]. The caller keeps a candidate only where ONNX
Runtime still runs it and the engine still fails with the same verdict."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper, shape_inference


def value_shapes(model):
    """Element type and dimensions of every value whose shape inference knows them fully."""
    inferred = shape_inference.infer_shapes(model, strict_mode=True)
    shapes = {}
    graph = inferred.graph
    for value in list(graph.input) + list(graph.value_info) + list(graph.output):
        kind = value.type.tensor_type
        if kind.HasField('shape') and all(d.HasField('dim_value') for d in kind.shape.dim):
            shapes[value.name] = (kind.elem_type, [d.dim_value for d in kind.shape.dim])
    for tensor in graph.initializer:
        shapes[tensor.name] = (tensor.data_type, list(tensor.dims))
    return shapes


def is_boundary(shape):
    kind, dims = shape
    return kind == TensorProto.FLOAT and len(dims) in (2, 4) and dims[0] == 1


def fresh(name, taken):
    while name in taken:
        name += "'"
    taken.add(name)
    return name


def rebuild(model, shapes, outputs, cut=(), rename=None):
    """The model that computes `outputs` from the graph's inputs and the `cut` values, which
    become inputs; reads of a key of `rename` read its value instead. None where an end cannot be
    fitted."""
    rename = rename or {}
    graph = model.graph
    weights = {tensor.name: tensor for tensor in graph.initializer}
    cut = set(cut)
    nodes = []
    for node in graph.node:
        if cut.intersection(node.output):
            continue
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        for i, name in enumerate(copy.input):
            copy.input[i] = rename.get(name, name)
        nodes.append(copy)
    outputs = [rename.get(name, name) for name in outputs]

    needed, kept = set(outputs), []
    for node in reversed(nodes):
        if needed.intersection(node.output):
            kept.append(node)
            needed.update(name for name in node.input if name)
    kept.reverse()

    taken = {name for node in graph.node for name in list(node.input) + list(node.output)}
    taken.update(value.name for value in graph.input)
    inputs, head, tail, extra = [], [], [], []
    for name in [value.name for value in graph.input] + sorted(cut):
        if name not in needed or name in weights or name in {v.name for v in inputs}:
            continue
        if name not in shapes or shapes[name][0] != TensorProto.FLOAT:
            return None
        if is_boundary(shapes[name]):
            inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shapes[name][1]))
            continue
        dims = shapes[name][1]
        flat = fresh(name + ' flat', taken)
        target = fresh(name + ' dims', taken)
        inputs.append(helper.make_tensor_value_info(flat, TensorProto.FLOAT,
                                                    [1, int(np.prod(dims))]))
        extra.append(numpy_helper.from_array(np.array(dims, np.int64), target))
        head.append(helper.make_node('Reshape', [flat, target], [name]))

    ends = []
    for name in dict.fromkeys(outputs):
        if name not in shapes or shapes[name][0] != TensorProto.FLOAT:
            return None
        if is_boundary(shapes[name]) and name not in {v.name for v in inputs}:
            ends.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, shapes[name][1]))
            continue
        flat = fresh(name + ' flat', taken)
        target = fresh(name + ' dims', taken)
        count = int(np.prod(shapes[name][1]))
        extra.append(numpy_helper.from_array(np.array([1, count], np.int64), target))
        tail.append(helper.make_node('Reshape', [name, target], [flat]))
        ends.append(helper.make_tensor_value_info(flat, TensorProto.FLOAT, [1, count]))
    if not inputs:
        return None

    read = {name for node in head + kept + tail for name in node.input}
    reduced = onnx.ModelProto()
    reduced.CopyFrom(model)
    new = reduced.graph
    del new.node[:], new.input[:], new.output[:], new.value_info[:], new.initializer[:]
    new.node.extend(head + kept + tail)
    new.input.extend(inputs)
    new.output.extend(ends)
    new.initializer.extend(t for t in graph.initializer if t.name in read)
    new.initializer.extend(extra)
    if reduced.ir_version < 4:  # these list every initializer among the inputs
        new.input.extend(helper.make_tensor_value_info(t.name, t.data_type, t.dims)
                         for t in new.initializer)
    try:
        onnx.checker.check_model(reduced)
        shape_inference.infer_shapes(reduced, strict_mode=True)
    except Exception:  # pylint: disable=broad-except
        return None
    return reduced


def candidates(model):
    """Smaller variants of the model, those of the fewest nodes first."""
    try:
        shapes = value_shapes(model)
    except Exception:  # pylint: disable=broad-except
        return []
    graph = model.graph
    weights = {tensor.name for tensor in graph.initializer}
    constants = {name for node in graph.node if node.op_type == 'Constant' for name in node.output}
    outputs = [value.name for value in graph.output]
    made = [rebuild(model, shapes, [name]) for name in outputs if len(outputs) > 1]
    for node in graph.node:
        for name in node.output:
            if name and name not in outputs:
                made.append(rebuild(model, shapes, [name]))
        for name in node.input:
            if name and name not in weights and name not in constants:
                made.append(rebuild(model, shapes, outputs, cut=[name]))
        if len(node.output) == 1 and node.output[0] in shapes:
            for name in node.input:
                if (name and name not in weights and name not in constants
                        and shapes.get(name) == shapes[node.output[0]]):
                    made.append(rebuild(model, shapes, outputs, rename={node.output[0]: name}))
                    break
    made = [m for m in made if m is not None and len(m.graph.node) < len(graph.node)]
    return sorted(made, key=lambda m: len(m.graph.node))


def reduce(model, fails_alike, tries=300):
    """The smallest model found that `fails_alike`, and the verdict it gave."""
    verdict = None
    while tries > 0:
        for candidate in candidates(model):
            tries -= 1
            found = fails_alike(candidate)
            if found is not None:
                model, verdict = candidate, found
                break
            if tries <= 0:
                break
        else:
            break
    return model, verdict


def graph_text(graph):
    """The graph as ONNX prints it, or node by node where ONNX cannot print an attribute."""
    try:
        return helper.printable_graph(graph)
    except Exception:  # pylint: disable=broad-except
        pass
    lines = [f'graph {graph.name} (inputs {[v.name for v in graph.input]})']
    for node in graph.node:
        attributes = []
        for attribute in node.attribute:
            value = helper.get_attribute_value(attribute)
            if isinstance(value, onnx.TensorProto):
                value = numpy_helper.to_array(value).tolist()
            attributes.append(f'{attribute.name} = {value}')
        lines.append(f'  {list(node.output)} = {node.op_type}[{", ".join(attributes)}]'
                     f'({list(node.input)})')
    return '\n'.join(lines + [f'  return {[v.name for v in graph.output]}'])


def text_form(model, verdict, generator, seed):
    """What a table row of cases needs: the verdict and its line or error, the graph, and the
    values of the weights."""
    lines = [f'verdict: {verdict.kind}', f'engine: {verdict.detail}',
             f'made by: {generator} seed {seed}; inputs: standard normal float32 from '
             f'numpy.random.default_rng({seed}), one draw per input in order',
             'opsets: ' + ', '.join(f'{o.domain or "ai.onnx"} {o.version}'
                                    for o in model.opset_import),
             '', graph_text(model.graph), '']
    tensors = [(tensor.name, tensor) for tensor in model.graph.initializer]
    tensors += [(f'{node.output[0]} (Constant)', attribute.t) for node in model.graph.node
                if node.op_type == 'Constant' for attribute in node.attribute
                if attribute.name == 'value']
    for name, tensor in tensors:
        values = numpy_helper.to_array(tensor)
        shown = (str(values) if values.ndim == 0 else np.array2string(
            values.ravel()[:64], separator=', ', threshold=64, max_line_width=100))
        more = ' ...' if values.size > 64 else ''
        lines.append(f'{name} {values.dtype}{list(values.shape)}: {shown}{more}')
    return '\n'.join(lines) + '\n'
