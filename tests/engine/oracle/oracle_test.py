"""The rules by which the comparison judges the engine, and the reduction of failing files."""

import sys

sys.dont_write_bytecode = True

# pylint: disable=wrong-import-position
import os
import random
import signal
import tempfile
import unittest

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import exact
import judging
import oracle
import random_operators
import reduction
from random_builder import FLOAT, Builder


def model_of_two_nodes():
    graph = helper.make_graph(
        [helper.make_node('Gather', ['x', 'idx'], ['g'], name="pick 'one'"),
         helper.make_node('Relu', ['g'], ['y'])],
        'g', [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 4, 2, 2])],
        [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 1, 2, 2])],
        [helper.make_tensor('idx', TensorProto.INT64, [1], [0])])
    return helper.make_model(graph)


class RefusalTest(unittest.TestCase):
    def test_a_refusal_names_a_node_or_value_of_the_file(self):
        cases = [
            ("'axis' of Gather node 'pick 'one'' is -2; the runtime takes 1 to 3", True),
            ("Relu node 'y' (named by its output) reads 'g'", True),
            ("operand 1 ('indices') of Gather node 'pick 'one'' is weights", True),
            ("the value 'idx' holds 2^28 elements", True),
            # A node that the file lacks, or the wrong operator for a name that it has.
            ("Shape node '4 (cast)' has no shape", False),
            ("Gather node 'y' reads a value of rank 1", False),
            ("Relu node 'pick 'one'' gives NaN", False),
            # Quoted words that are no names of the file, and no quotes at all.
            ("the runtime lacks an operator; OpenCV says: 'Gather' at line 3", False),
            ('out of memory', False),
            ('', False),
        ]
        model = model_of_two_nodes()
        for line, named in cases:
            with self.subTest(line=line):
                self.assertEqual(judging.names_refused_by(model, line), named)

    def test_names_are_compared_as_the_log_prints_them(self):
        model = model_of_two_nodes()
        model.graph.node[1].name = 'r\u00e9lu\ttab\0'
        self.assertTrue(
            judging.names_refused_by(model, "Relu node 'r\\xc3\\xa9lu\\x09tab\\x00' is refused"))
        self.assertFalse(judging.names_refused_by(model, "Relu node 'r  lu tab ' is refused"))


class MaximumOfNanTest(unittest.TestCase):
    def test_a_file_whose_max_pooling_takes_nan_is_not_judged(self):
        # x -> Log -> MaxPool -> y: the reference gives NaN for the Log of a negative input.
        graph = helper.make_graph(
            [helper.make_node('Log', ['x'], ['logs']),
             helper.make_node('MaxPool', ['logs'], ['y'], kernel_shape=[1, 2], name='pool')],
            'g', [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 1, 1, 2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 1, 1, 1])])
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])

        class Reference(judging.Judge):
            def __init__(self):  # pylint: disable=super-init-not-called
                pass

            def reference_outputs(self, model, inputs):
                x = inputs[0][1]
                values = {'logs': np.log(x), 'y': np.log(x).max(keepdims=True)}
                return [(v.name, values[v.name]) for v in model.graph.output]

            def engine_verdict(self, model, due):
                return judging.Verdict(judging.MATCH)

        class Differing(Reference):
            """ONNX Runtime's lowest float for the maximum of -inf, and the engine's answer."""

            def __init__(self, engine):  # pylint: disable=super-init-not-called
                self.engine = engine

            def reference_outputs(self, model, inputs):
                lowest = np.finfo(np.float32).min
                values = {'logs': np.log(inputs[0][1]), 'y': np.full([1, 1, 1, 1], lowest)}
                return [(v.name, values[v.name]) for v in model.graph.output]

            def engine_verdict(self, model, due):
                return judging.Verdict(judging.WRONG, 'off', float('inf'))

            def engine_outputs(self):
                return [('y', np.full([1, 1, 1, 1], self.engine, np.float32))]

            def moved_reference(self, model, inputs, due, verdict_error):
                return 0.0, ''

            def held_to_float64(self, model, inputs, due, verdict):
                return verdict

        with np.errstate(invalid='ignore', divide='ignore'):
            for x, kind in (([-1, 2], judging.NAN_IN_MAXIMUM), ([1, 2], judging.MATCH)):
                inputs = [('x', np.array(x, np.float32).reshape(1, 1, 1, 2))]
                self.assertEqual(Reference().judge(model, inputs).kind, kind)
            # A difference over windows of -inf has no reference only where they reach into
            # padding.
            inputs = [('x', np.zeros((1, 1, 1, 2), np.float32))]
            pads = model.graph.node[1].attribute
            for pad, engine, kind in ((0, -np.inf, judging.WRONG),
                                      (1, -np.inf, judging.INF_BESIDE_PADDING),
                                      (1, 5.0, judging.WRONG)):
                del pads[1:]
                pads.append(helper.make_attribute('pads', [0, pad, 0, 0]))
                self.assertEqual(Differing(engine).judge(model, inputs).kind, kind)
            self.assertEqual(Reference().judge(model, inputs).kind, judging.MATCH)


class ConditioningTest(unittest.TestCase):
    def test_a_difference_counts_as_wrong_unless_the_reference_moves_as_much(self):
        graph = helper.make_graph(
            [helper.make_node('Reciprocal', ['x'], ['y'])], 'g',
            [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 1])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 1])])
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])

        class Reference(judging.Judge):
            def __init__(self, sensitive):  # pylint: disable=super-init-not-called
                self.sensitive = sensitive

            def reference_outputs(self, model, inputs):
                x = inputs[0][1].astype(np.float64)
                # Near x = 1, 1 / (x - 1) moves far for a nudge of x; 2 x does not.
                y = 1 / (x - 1) if self.sensitive else 2 * x
                return [('y', y.astype(np.float32))]

            def engine_verdict(self, model, due):
                return judging.Verdict(judging.WRONG, 'off', 1.0)

            def engine_outputs(self):
                return [('y', np.zeros([1, 1], np.float32))]

        x = [('x', np.array([[1 + 2.0 ** -20]], np.float32))]
        self.assertEqual(Reference(True).judge(model, x).kind, judging.ILL_CONDITIONED)
        self.assertEqual(Reference(False).judge(model, x).kind, judging.WRONG)


    def test_a_difference_counts_as_wrong_unless_a_rounding_of_each_step_moves_the_reference(self):
        class Reference(judging.Judge):
            """Computes Identity, Sub and Mul graphs in numpy."""

            def __init__(self):  # pylint: disable=super-init-not-called
                pass

            def reference_outputs(self, model, inputs):
                values = dict(inputs)
                values.update((t.name, numpy_helper.to_array(t)) for t in model.graph.initializer)
                for node in model.graph.node:
                    operands = [values[name] for name in node.input]
                    values[node.output[0]] = {'Identity': lambda a: a, 'Sub': np.subtract,
                                              'Mul': np.multiply}[node.op_type](*operands)
                return [(v.name, values[v.name].astype(np.float32)) for v in model.graph.output]

            def engine_verdict(self, model, due):
                return judging.Verdict(judging.WRONG, 'off', 0.1)

            def engine_outputs(self):
                return [('y', np.full([1, 2], 0.1, np.float32))]

        x = [('x', np.array([[1, -1]], np.float32))]
        # (x - x) * 1e6 is 0, and stays 0 where x - x is rounded; where the first x is a step's
        # result, a rounding of it leaves 1e6 * 2^-23 of x.
        for first, kind in (('x', judging.WRONG), ('copy', judging.ILL_CONDITIONED)):
            graph = helper.make_graph(
                [helper.make_node('Identity', ['x'], ['copy']),
                 helper.make_node('Sub', [first, 'x'], ['zero']),
                 helper.make_node('Mul', ['zero', 'large'], ['y'])], 'g',
                [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 2])],
                [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 2])],
                [helper.make_tensor('large', TensorProto.FLOAT, [], [1e6])])
            model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
            with self.subTest(first=first):
                self.assertEqual(Reference().judge(model, x).kind, kind)

    def test_a_difference_counts_as_wrong_unless_the_float64_answer_bears_the_engine_out(self):
        graph = helper.make_graph(
            [helper.make_node('InstanceNormalization', ['x', 's', 'b'], ['y'])], 'g',
            [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 1, 2, 2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 1, 2, 2])],
            [helper.make_tensor('s', TensorProto.FLOAT, [1], [1]),
             helper.make_tensor('b', TensorProto.FLOAT, [1], [0])])
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
        nan = float('nan')

        class Reference(judging.Judge):
            def __init__(self, reference, engine):  # pylint: disable=super-init-not-called
                self.reference, self.engine = reference, engine

            def reference_outputs(self, model, inputs):
                in_float64 = any(node.op_type == 'Cast' for node in model.graph.node)
                due = 0.0 if in_float64 else self.reference
                return [('y', np.full([1, 1, 2, 2], due, np.float32))]

            def engine_verdict(self, model, due):
                return judging.Verdict(judging.WRONG, 'off', abs(self.engine - due[0][1].flat[0]))

            def engine_outputs(self):
                return [('y', np.full([1, 1, 2, 2], self.engine, np.float32))]

        x = [('x', np.zeros([1, 1, 2, 2], np.float32))]
        # (ONNX Runtime's and the engine's answers, where the float64 answer is 0)
        for reference, engine, kind in ((3e-4, 0.0, judging.FLOAT64_MATCH),
                                        (3e-4, -5e-4, judging.ILL_CONDITIONED),
                                        (3e-4, 1e-3, judging.WRONG),
                                        (5e-5, 2e-4, judging.WRONG),
                                        (6e-5, -6e-5, judging.FLOAT64_MATCH),
                                        (3e-4, nan, judging.WRONG)):
            with self.subTest(reference=reference, engine=engine):
                self.assertEqual(Reference(reference, engine).judge(model, x).kind, kind)


class Float64Test(unittest.TestCase):
    def test_a_file_in_float64_keeps_its_float32_ends_and_the_float_scales(self):
        graph = helper.make_graph(
            [helper.make_node('Constant', [], ['scales'], value_floats=[1, 1, 2, 2]),
             helper.make_node('Resize', ['x', 'scales'], ['r']),
             helper.make_node('InstanceNormalization', ['r', 's', 'b'], ['n'], epsilon=0.5),
             helper.make_node('Elu', ['n'], ['e'], alpha=0.5),
             helper.make_node('Cast', ['e'], ['y'], to=TensorProto.FLOAT)], 'g',
            [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 2, 2, 2]),
             helper.make_tensor_value_info('s', TensorProto.FLOAT, [2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 2, 4, 4])],
            [helper.make_tensor('s', TensorProto.FLOAT, [2], [1, 2]),
             helper.make_tensor('b', TensorProto.FLOAT, [2], [0, 1])])
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 10)])
        widened = exact.in_double(model)
        onnx.checker.check_model(widened, full_check=True)
        types = {value.name: value.type.tensor_type.elem_type for value in
                 onnx.shape_inference.infer_shapes(widened).graph.value_info}
        resize = next(node for node in widened.graph.node if node.op_type == 'Resize')
        self.assertEqual([types[name] for name in resize.input],
                         [TensorProto.DOUBLE, TensorProto.FLOAT])
        operators = {node.op_type for node in widened.graph.node}
        self.assertFalse({'InstanceNormalization', 'Elu'} & operators)
        self.assertEqual([types['n'], types['e']], [TensorProto.DOUBLE] * 2)
        self.assertEqual(widened.graph.output[0].type.tensor_type.elem_type, TensorProto.FLOAT)

    def test_an_operator_without_float64_runs_in_float32_between_casts(self):
        graph = helper.make_graph(
            [helper.make_node('Relu', ['x'], ['r']), helper.make_node('Neg', ['r'], ['y'])], 'g',
            [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 2])])
        widened = exact.in_double(helper.make_model(graph))
        self.assertTrue(exact.in_float32(widened, 'Relu', 'lost\x00name'))
        onnx.checker.check_model(widened, full_check=True)
        relu = next(node for node in widened.graph.node if node.op_type == 'Relu')
        types = {value.name: value.type.tensor_type.elem_type for value in
                 onnx.shape_inference.infer_shapes(widened).graph.value_info}
        self.assertEqual(types[relu.input[0]], TensorProto.FLOAT)
        self.assertFalse(exact.in_float32(widened, 'Relu', ''))


class GeneratorProcessTest(unittest.TestCase):
    def test_a_generator_that_ends_its_process_fails_one_file_only(self):
        class Generator:
            def generate(self, seed):
                if seed == 1:
                    os.kill(os.getpid(), signal.SIGFPE)
                raise ValueError(f'no file for {seed}')

        process = oracle.GeneratorProcess(Generator())
        try:
            for seed, reason in ((0, 'ValueError: no file for 0'),
                                 (1, 'the generator ended on signal 8'),
                                 (2, 'ValueError: no file for 2')):
                with self.assertRaisesRegex(RuntimeError, reason):
                    process.generate(seed)
        finally:
            process.stop()


class OutputTest(unittest.TestCase):
    def test_outputs_are_held_to_their_share_of_the_largest_due_value(self):
        nan, inf = float('nan'), float('inf')
        cases = [
            ('exact', [1, 2, 3], [1, 2, 3], 0.0),
            ('rounding under 1', [0.1, 0.2], [0.1, 0.20005], 5e-5),
            ('scaled by the largest', [1000, 1], [1000, 1.05], 5e-5),
            ('wrong', [1, 2], [1, 2.5], 0.25),
            ('NaN where due', [nan, 1], [nan, 1], 0.0),
            ('NaN where not due', [0, 1], [nan, 1], inf),
            ('infinity where due', [inf, -inf], [inf, -inf], 0.0),
            ('other infinity', [inf, 1], [-inf, 1], inf),
            ('finite for infinity', [-inf, 1], [-143.5, 1], inf),
        ]
        for name, due, got, error in cases:
            with self.subTest(name):
                found, _ = judging.compare([('y', np.array([due], np.float32))],
                                           [('y', np.array([got], np.float32))])
                self.assertAlmostEqual(found, error, delta=1e-6)

    def test_a_list_output_is_the_engine_s_one_by_one_plane(self):
        due = [('y', np.arange(3, dtype=np.float32).reshape(1, 3))]
        self.assertEqual(judging.compare(due, [('y', due[0][1].reshape(1, 3, 1, 1))])[0], 0)
        for got in [[('y', due[0][1].reshape(1, 1, 1, 3))], [('z', due[0][1])]]:
            self.assertEqual(judging.compare(due, got)[0], float('inf'))


class TensorsFileTest(unittest.TestCase):
    def test_tensors_come_back_as_written(self):
        tensors = [('x', np.arange(24, dtype=np.float32).reshape(1, 2, 3, 4)),
                   ('\u00fcber', np.array([[np.nan, -np.inf]], np.float32))]
        with tempfile.NamedTemporaryFile() as file:
            judging.write_tensors(file.name, tensors)
            back = judging.read_tensors(file.name)
        self.assertEqual([name for name, _ in back], [name for name, _ in tensors])
        for (_, written), (_, read) in zip(tensors, back):
            np.testing.assert_array_equal(written, read)


class ReductionTest(unittest.TestCase):
    def test_a_failing_node_is_cut_out_with_ends_fitted_to_the_boundaries(self):
        # x[1,4,2,2] -> Relu -> Reshape [4,4] -> Gather(axis 0, [1]) -> [1,4] -> Neg -> Sigmoid,
        # and a second output through Tanh. Whatever holds the Gather fails.
        weights = [numpy_helper.from_array(np.array([4, 4], np.int64), 'square'),
                   numpy_helper.from_array(np.array([1], np.int64), 'row'),
                   numpy_helper.from_array(np.ones([8], np.float32), 'unread')]
        nodes = [helper.make_node('Relu', ['x'], ['r']),
                 helper.make_node('Reshape', ['r', 'square'], ['s']),
                 helper.make_node('Gather', ['s', 'row'], ['g'], axis=0),
                 helper.make_node('Neg', ['g'], ['n']),
                 helper.make_node('Sigmoid', ['n'], ['y']),
                 helper.make_node('Tanh', ['x'], ['t'])]
        graph = helper.make_graph(
            nodes, 'chain', [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 4, 2, 2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 4]),
             helper.make_tensor_value_info('t', TensorProto.FLOAT, [1, 4, 2, 2])], weights)
        for ir_version in (8, 3):  # before 4, the inputs list every initializer
            with self.subTest(ir_version=ir_version):
                model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
                model.ir_version = ir_version
                if ir_version < 4:
                    model.graph.input.extend(helper.make_tensor_value_info(
                        t.name, t.data_type, t.dims) for t in weights)
                self.check_reduction(model)

    def check_reduction(self, model):
        tried = []

        def fails_alike(candidate):
            tried.append(candidate)
            ops = [node.op_type for node in candidate.graph.node]
            return judging.Verdict(judging.CRASH) if 'Gather' in ops else None

        smallest, verdict = reduction.reduce(model, fails_alike)
        self.assertEqual(verdict.kind, judging.CRASH)
        self.assertEqual(sorted(n.op_type for n in smallest.graph.node), ['Gather', 'Reshape'])
        onnx.checker.check_model(smallest)
        ends = list(smallest.graph.input) + list(smallest.graph.output)
        weights = {t.name for t in smallest.graph.initializer}
        for value in (v for v in ends if v.name not in weights):
            dims = [d.dim_value for d in value.type.tensor_type.shape.dim]
            self.assertIn(len(dims), (2, 4))
            self.assertEqual(dims[0], 1)
        self.assertEqual([t.name for t in smallest.graph.initializer].count('unread'), 0)
        # Every candidate was a sound file.
        for candidate in tried:
            onnx.checker.check_model(candidate)


    def test_the_text_form_shows_what_onnx_cannot_print(self):
        # ONNX's printer knows no int8 number in an attribute, and prints no tensor's values.
        value = numpy_helper.from_array(np.array(-3, np.int8), 'v')
        graph = helper.make_graph(
            [helper.make_node('Constant', [], ['c'], value=value),
             helper.make_node('Cast', ['c'], ['f'], to=TensorProto.FLOAT),
             helper.make_node('Add', ['x', 'f'], ['y'])],
            'int8', [helper.make_tensor_value_info('x', TensorProto.FLOAT, [1, 2])],
            [helper.make_tensor_value_info('y', TensorProto.FLOAT, [1, 2])])
        text = reduction.text_form(helper.make_model(graph), judging.Verdict(judging.WRONG, 'off'),
                                   'graphs', 5)
        self.assertIn("['c'] = Constant[value = -3]([])", text)
        self.assertIn('c (Constant) int8[]: -3', text)
        self.assertIn('graphs seed 5', text)


class GeneratedFormsTest(unittest.TestCase):
    """Forms that ONNX Runtime computes otherwise than ONNX defines are not generated."""

    @staticmethod
    def builders(opset, count=200):
        for seed in range(count):
            b = Builder(random.Random(seed), np.random.default_rng(seed), opset)
            yield b, b.add_input((1, 3, 4, 6))

    def test_a_logarithm_root_divisor_or_power_of_a_sigmoid_is_of_a_positive_number(self):
        # ONNX Runtime's Sigmoid is 0 below -18 and coarse well before: a logarithm, root,
        # division by or negative power of it is infinite or far off. The guard holds through
        # the nodes in between.
        makers = [(op, lambda b, t, op=op: random_operators.unary(b, t, op))
                  for op in ('Log', 'Sqrt', 'Reciprocal')]
        makers += [('Div', lambda b, t: random_operators.arithmetic(b, t, 'Div')),
                   ('Pow', random_operators.pow_)]
        for op, make in makers:
            checked = 0
            for b, x in self.builders(13):
                s = b.node('Sigmoid', [x], [(x.shape, FLOAT)])[0]
                t = b.node('Transpose', [s], [((1, 3, 6, 4), FLOAT)], perm=[0, 1, 3, 2])[0]
                make(b, t)
                node = b.nodes[-1]
                operand = node.input[0 if op in ('Log', 'Sqrt', 'Reciprocal', 'Pow') else 1]
                if not b.values[operand].computed:
                    continue  # by weights
                made_by = [n.op_type for n in b.nodes if operand in n.output]
                self.assertEqual(made_by, ['Add'], op)
                checked += 1
            self.assertGreater(checked, 0, op)

    def test_a_cast_to_whole_numbers_never_takes_a_product_of_two_wide_ones(self):
        # A product of two whole numbers of 16 bits may lie beyond 2^31, where ONNX leaves a Cast
        # to whole numbers undefined and ONNX Runtime's answer hangs on the processor.
        checked = 0
        for b, x in self.builders(13, count=100):
            wide = b.node('Cast', [x], [(x.shape, TensorProto.UINT16)], to=TensorProto.UINT16)[0]
            wholes = b.node('Cast', [wide], [(x.shape, FLOAT)], to=FLOAT)[0]
            square = b.node('Mul', [wholes, wholes], [(x.shape, FLOAT)])[0]
            b.pool[:] = [square, x]
            before = len(b.nodes)
            random_operators.cast(b, square)
            cast = next(node for node in b.nodes[before:] if node.op_type == 'Cast')
            to = next(a.i for a in cast.attribute if a.name == 'to')
            if to not in (TensorProto.FLOAT, TensorProto.DOUBLE, TensorProto.FLOAT16,
                          TensorProto.BFLOAT16, TensorProto.BOOL):
                self.assertNotIn(square.name, cast.input)
                checked += 1
        self.assertGreater(checked, 0)

    def test_an_interpolation_never_reads_a_value_that_may_hold_nan(self):
        # ONNX Runtime weighs in, by 0, a pixel beyond the neighbours at the edges, where a NaN
        # then spreads.
        for maker, opset in ((random_operators.resize, 13), (random_operators.resize, 10),
                             (random_operators.upsample, 9)):
            interpolated = 0
            for b, x in self.builders(opset):
                logarithm = b.node('Log', [x], [(x.shape, FLOAT)])[0]
                if maker(b, logarithm):
                    modes = [a.s for a in b.nodes[-1].attribute if a.name == 'mode']
                    self.assertIn(modes, ([], [b'nearest']), (maker.__name__, opset))
                if maker(b, x):
                    interpolated += any(a.name == 'mode' and a.s != b'nearest'
                                        for a in b.nodes[-1].attribute)
            self.assertGreater(interpolated, 0, (maker.__name__, opset))


if __name__ == '__main__':
    unittest.main()
