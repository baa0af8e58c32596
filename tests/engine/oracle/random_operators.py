"""One random node (or a few) for each operator that the engine takes, at the graph's opset.

Each maker reads a computed float value `x` and returns True once it has added its nodes, or
False, adding nothing, where `x` does not suit it (a rank it lacks, a size past the limit).
Attributes range over what the opset defines, uneven and out-of-range settings included.
"""

import math

import numpy as np
from onnx import TensorProto

from random_builder import FLOAT, FLOAT_TYPES, INT64, MAX_ELEMENTS, WEIGHT_TYPES, elements

INT64_MAX = 2**63 - 1


def axis(b, rank):
    """An axis of a rank, negative now and then where the opset allows it."""
    a = b.rng.randrange(rank)
    if b.opset >= 11 and b.rng.random() < 0.35:
        a -= rank
    return a


def positive(a, rank):
    return a + rank if a < 0 else a


def divisors(n):
    return [d for d in range(1, n + 1) if n % d == 0]


def fits(shape):
    return 1 <= len(shape) <= 6 and all(d >= 1 for d in shape) and elements(shape) <= MAX_ELEMENTS


def weights(b, array, hint="w", least=None):
    """Float weights: mostly as they are, now and then worked out at load from other weights
    through an operator that folds over constants. `least` bounds the whole numbers that may
    stand in for them."""
    array = np.asarray(array, np.float32)
    r = b.rng
    if r.random() >= 0.1:
        return b.float_weight(array, hint, least)
    shape = array.shape
    form = r.choice(("Identity", "Transpose", "Reshape", "Unsqueeze", "Slice", "Gather",
                     "Concat"))
    if form == "Transpose" and array.ndim >= 2:
        perm = list(range(array.ndim))
        r.shuffle(perm)
        stored = b.float_weight(np.transpose(array, np.argsort(perm)), hint, least)
        return b.node("Transpose", [stored], [(shape, FLOAT)], perm=perm)[0]
    if form == "Reshape" and array.ndim >= 1:
        stored = b.float_weight(array.reshape(-1), hint, least)
        return b.node("Reshape", [stored, b.ints(list(shape))], [(shape, FLOAT)])[0]
    if form == "Unsqueeze" and 1 in shape:
        axes = [i for i, d in enumerate(shape) if d == 1]
        return unsqueeze_node(b, b.float_weight(array.reshape(
            [d for d in shape if d != 1]), hint, least), axes)
    if form in ("Slice", "Gather", "Concat") and array.ndim >= 1:
        extra = b.floats((1,) + shape[1:])
        if form == "Slice":
            stored = b.float_weight(np.concatenate([extra, array]), hint, least)
            return slice_node(b, stored, [1], [INT64_MAX], [0], None, shape, FLOAT)
        if form == "Gather":
            stored = b.float_weight(np.concatenate([array, extra]), hint, least)
            indices = b.ints([i - shape[0] - 1 if b.opset >= 11 and r.random() < 0.5 else i
                              for i in range(shape[0])], "indices")
            return b.node("Gather", [stored, indices], [(shape, FLOAT)], axis=0)[0]
        if shape[0] >= 2:
            cut = r.randint(1, shape[0] - 1)
            parts = [b.float_weight(array[:cut], hint, least),
                     b.float_weight(array[cut:], hint, least)]
            return b.node("Concat", parts, [(shape, FLOAT)], axis=0)[0]
    stored = b.float_weight(array, hint, least)
    return b.node("Identity", [stored], [(shape, FLOAT)])[0]


# --- windows: convolutions and pooling -------------------------------------------------------


def window(b, spatial, *, dilate, pad_more=False):
    """Kernel, strides, dilations, pads and auto_pad over spatial sizes, and the sizes that
    come out (0 where the window does not fit)."""
    r = b.rng
    n = len(spatial)
    kernel = [r.randint(1, 3) for _ in range(n)]
    strides = [r.choice((1, 1, 2, 3)) for _ in range(n)]
    dilations = [r.choice((1, 1, 1, 2, 3)) if dilate else 1 for _ in range(n)]
    auto_pad = r.choices(("NOTSET", "SAME_UPPER", "SAME_LOWER", "VALID"), (70, 12, 8, 10))[0]
    if auto_pad.startswith("SAME"):
        dilations = [1] * n  # the runtime takes no dilated window padded to the same size
        if any((-(-size // s) - 1) * s + k < size for size, s, k in zip(spatial, strides, kernel)):
            auto_pad = "NOTSET"  # that would pad by a negative amount
    pads = None
    out = []
    for i, size in enumerate(spatial):
        span = dilations[i] * (kernel[i] - 1) + 1
        if auto_pad in ("SAME_UPPER", "SAME_LOWER"):
            out.append(-(-size // strides[i]))
        elif auto_pad == "VALID":
            out.append((size - span) // strides[i] + 1 if size >= span else 0)
        else:
            out.append(None)
    if auto_pad == "NOTSET":
        if r.random() < 0.7:
            # Uneven now and then; pooling wants each pad smaller than its kernel
            pads = [r.randint(0, k - 1 + int(pad_more)) for k in kernel * 2]
        begin = pads[:n] if pads else [0] * n
        end = pads[n:] if pads else [0] * n
        for i, size in enumerate(spatial):
            span = dilations[i] * (kernel[i] - 1) + 1
            total = size + begin[i] + end[i] - span
            out[i] = total // strides[i] + 1 if total >= 0 else 0
    return kernel, strides, dilations, pads, auto_pad, out


def window_attributes(b, kernel, strides, dilations, pads, auto_pad, *, with_dilations=True):
    """The attributes of a window, each left at its default now and then."""
    r = b.rng
    attributes = {"kernel_shape": kernel}
    if strides != [1] * len(kernel) or r.random() < 0.3:
        attributes["strides"] = strides
    if with_dilations and (dilations != [1] * len(kernel) or r.random() < 0.2):
        attributes["dilations"] = dilations
    if pads is not None:
        attributes["pads"] = pads
    if auto_pad != "NOTSET" or r.random() < 0.1:
        attributes["auto_pad"] = auto_pad
    return attributes


def grouped(b, x, most_maps):
    """For a convolution of x: its channels, a group count (mostly 1 or one for each channel)
    and the maps that come out."""
    channels = x.shape[1]
    group = b.rng.choice((1, 1, 1, channels, b.rng.choice(divisors(channels))))
    return channels, group, group * b.rng.randint(1, max(1, most_maps // group))


def conv(b, x):
    r = b.rng
    channels, group, maps = grouped(b, x, 8)
    kernel, strides, dilations, pads, auto_pad, out = window(b, x.shape[2:], dilate=True,
                                                              pad_more=True)
    shape = (x.shape[0], maps, *out)
    if not fits(shape):
        return False
    fan_in = channels // group * math.prod(kernel)
    w = weights(b, b.floats((maps, channels // group, *kernel)) / math.sqrt(fan_in), "weight")
    bias = weights(b, b.floats((maps,)), "bias") if r.random() < 0.7 else None
    attributes = window_attributes(b, kernel, strides, dilations, pads, auto_pad)
    if r.random() < 0.15:
        del attributes["kernel_shape"]  # taken from the weights
    if group != 1 or r.random() < 0.2:
        attributes["group"] = group
    b.node("Conv", [x, w, bias], [(shape, FLOAT)], **attributes)
    return True


def conv_transpose(b, x):
    r = b.rng
    channels, group, maps = grouped(b, x, 6)
    n = x.rank - 2
    kernel = [r.randint(1, 3) for _ in range(n)]
    strides = [r.choice((1, 2, 2, 3)) for _ in range(n)]
    dilations = [r.choice((1, 1, 1, 2)) for _ in range(n)]
    auto_pad = r.choices(("NOTSET", "SAME_UPPER", "SAME_LOWER", "VALID"), (75, 10, 5, 10))[0]
    attributes = {}
    out_padding = [0] * n
    pads = [0] * (2 * n)
    out = []
    if auto_pad == "NOTSET" and r.random() < 0.6:
        pads = [r.randint(0, k - 1 + (d - 1) * (k - 1)) for k, d in zip(kernel * 2, dilations * 2)]
        attributes["pads"] = pads
    if auto_pad in ("NOTSET", "VALID") and r.random() < 0.3:
        out_padding = [r.randrange(s) for s in strides]
        attributes["output_padding"] = out_padding
    for i, size in enumerate(x.shape[2:]):
        span = dilations[i] * (kernel[i] - 1) + 1
        if auto_pad in ("SAME_UPPER", "SAME_LOWER"):
            # Shape inference of this opset pads nothing here, so keep to where nothing is due
            strides[i] = span
            out.append(size * strides[i])
        else:
            out.append(strides[i] * (size - 1) + out_padding[i] + span - pads[i] - pads[n + i])
    if auto_pad == "NOTSET" and "pads" not in attributes and r.random() < 0.5:
        # Sized by output_shape, which the runtime pads to
        out = [o - r.randint(0, min(o - 1, kernel[i] - 1)) for i, o in enumerate(out)]
        attributes["output_shape"] = out
        attributes.pop("output_padding", None)
        out_padding = [0] * n
    shape = (x.shape[0], maps, *out)
    if not fits(shape):
        return False
    w = weights(b, b.floats((channels, maps // group, *kernel)) / math.sqrt(channels),
                       "weight")
    bias = weights(b, b.floats((maps,)), "bias") if r.random() < 0.6 else None
    attributes["kernel_shape"] = kernel
    if strides != [1] * n or r.random() < 0.3:
        attributes["strides"] = strides
    if dilations != [1] * n or r.random() < 0.2:
        attributes["dilations"] = dilations
    if auto_pad != "NOTSET" or r.random() < 0.1:
        attributes["auto_pad"] = auto_pad
    if group != 1 or r.random() < 0.2:
        attributes["group"] = group
    b.node("ConvTranspose", [x, w, bias], [(shape, FLOAT)], **attributes)
    return True


def pool(b, x, op):
    r = b.rng
    dilate = op == "MaxPool" and b.opset >= 10 and r.random() < 0.25
    kernel, strides, dilations, pads, auto_pad, out = window(b, x.shape[2:], dilate=dilate)
    ceil_mode = b.opset >= 10 and auto_pad in ("NOTSET", "VALID") and r.random() < 0.3
    if ceil_mode:
        begin = pads[:len(kernel)] if pads else [0] * len(kernel)
        end = pads[len(kernel):] if pads else [0] * len(kernel)
        ceiled = []
        for i, size in enumerate(x.shape[2:]):
            span = dilations[i] * (kernel[i] - 1) + 1
            steps = -(-(size + begin[i] + end[i] - span) // strides[i])
            # The runtime drops a last window that would start in the padding after the end,
            # where this opset's shape inference keeps it: take ceil_mode where both agree
            if steps * strides[i] >= size + begin[i]:
                ceil_mode = False
            ceiled.append(steps + 1)
        ceil_mode = ceil_mode and all(o > 0 for o in out)
        if ceil_mode:
            out = ceiled
    shape = (*x.shape[:2], *out)
    if not fits(shape):
        return False
    attributes = window_attributes(b, kernel, strides, dilations, pads, auto_pad,
                                   with_dilations=dilate)
    if b.opset >= 10 and (ceil_mode or r.random() < 0.2):
        attributes["ceil_mode"] = int(ceil_mode)
    if op == "AveragePool" and r.random() < 0.5:
        attributes["count_include_pad"] = r.randint(0, 1)
    if op == "MaxPool" and b.opset >= 8 and r.random() < 0.1:
        attributes["storage_order"] = 0
    b.node(op, [x], [(shape, FLOAT)], **attributes)
    return True


def global_pool(b, x, op):
    b.node(op, [x], [(x.shape[:2] + (1,) * (x.rank - 2), FLOAT)])
    return True


# --- normalisation ---------------------------------------------------------------------------


def epsilon(b, tiny=1e-12):
    return b.rng.choice((None, 1e-5, 1e-3, 0.1, tiny))


def batch_normalization(b, x):
    if x.rank < 2:
        return False
    r = b.rng
    channels = x.shape[1]
    scale = weights(b, b.floats((channels,)), "scale")
    bias = weights(b, b.floats((channels,)), "bias")
    mean = weights(b, b.floats((channels,)), "mean")
    var = weights(b, b.floats((channels,), 0.2, 2.0), "var", least=1)
    attributes = {"epsilon": epsilon(b)}
    if r.random() < 0.4:
        attributes["momentum"] = r.choice((0.9, 0.99, 0.1))
    if b.opset < 9 and r.random() < 0.3:
        attributes["spatial"] = 1
    if b.opset >= 14 and r.random() < 0.3:
        attributes["training_mode"] = 0
    b.node("BatchNormalization", [x, scale, bias, mean, var], [(x.shape, FLOAT)], **attributes)
    return True


def instance_normalization(b, x):
    # Over one element per channel, x - mean is 0 and the result is the shift; ONNX Runtime
    # computes the shift minus a rounding of x times scale / sqrt(epsilon), which can be far off.
    if x.rank < 3 or elements(x.shape[2:]) == 1:
        return False
    channels = x.shape[1]
    scale = weights(b, b.floats((channels,)), "scale")
    bias = weights(b, b.floats((channels,)), "bias")
    # A plane whose spread is a fraction of a float step of its values, such as one scaled by
    # 1e-6 before, has no result in float32 beside a tiny epsilon: every computation of it
    # misses by more than the tolerance. 1e-4 keeps its result small.
    b.node("InstanceNormalization", [x, scale, bias], [(x.shape, FLOAT)],
           epsilon=epsilon(b, tiny=1e-4))
    return True


# --- resizing --------------------------------------------------------------------------------

RESIZE_SCALES = (0.5, 1.0, 1.25, 1.5, 2.0, 2.0, 3.0, 0.75, 4.0)


def scaled(shape, scales):
    return tuple(int(math.floor(d * s)) for d, s in zip(shape, scales))


def resize_scales(b, x, *, outer_ones, upward=False):
    """A scale for each axis; with `outer_ones`, only the last two axes change."""
    scales = []
    for i in range(x.rank):
        if outer_ones and i < x.rank - 2:
            scales.append(1.0)
        else:
            s = b.rng.choice(RESIZE_SCALES)
            scales.append(max(s, 1.0) if upward else s)
    return scales


def interpolable(x):
    """Whether ONNX Runtime interpolates x as ONNX defines it. At the edges it clamps the
    coordinates and then weighs in, by 0, a sample that is not a neighbour, so that a NaN or an
    infinity there spreads where the definition gives a number: a value that may hold them is left
    out."""
    return x.rank in (2, 4) and x.bounded


def upsample(b, x):
    if b.opset > 9 or x.rank < 2:
        return False
    r = b.rng
    mode = r.choice(("nearest", "linear"))
    scales = resize_scales(b, x, outer_ones=mode == "linear" or r.random() < 0.8,
                           upward=True)
    shape = scaled(x.shape, scales)
    if not fits(shape) or (mode == "linear" and not interpolable(x)):
        return False
    attributes = {"mode": mode} if mode != "nearest" or r.random() < 0.5 else {}
    if b.opset < 9:
        b.node("Upsample", [x], [(shape, FLOAT)], scales=scales, **attributes)
    else:
        b.node("Upsample", [x, b.weight(np.array(scales, np.float32), "scales")],
               [(shape, FLOAT)], **attributes)
    return True


COORDINATE_MODES = ("half_pixel", "asymmetric", "pytorch_half_pixel", "tf_half_pixel_for_nn",
                    "align_corners", "tf_crop_and_resize")
NEAREST_MODES = ("round_prefer_floor", "round_prefer_ceil", "floor", "ceil")


def resize(b, x):
    if b.opset < 10 or x.rank < 2:
        return False
    r = b.rng
    modes = ("nearest", "linear") if b.opset == 10 else ("nearest", "linear", "cubic")
    mode = r.choice(modes)
    interpolates = mode != "nearest"
    if interpolates and not interpolable(x):
        return False
    scales = resize_scales(b, x, outer_ones=interpolates or r.random() < 0.8)
    shape = scaled(x.shape, scales)
    if not fits(shape):
        return False
    attributes = {"mode": mode} if mode != "nearest" or r.random() < 0.5 else {}
    if b.opset == 10:
        b.node("Resize", [x, b.weight(np.array(scales, np.float32), "scales")], [(shape, FLOAT)],
               **attributes)
        return True
    coordinates = r.choice(COORDINATE_MODES)
    if coordinates == "tf_half_pixel_for_nn" and interpolates:
        coordinates = "half_pixel"
    if coordinates != "half_pixel" or r.random() < 0.3:
        attributes["coordinate_transformation_mode"] = coordinates
    if mode == "nearest" and r.random() < 0.7:
        attributes["nearest_mode"] = r.choice(NEAREST_MODES)
    if mode == "cubic":
        if r.random() < 0.5:
            attributes["cubic_coeff_a"] = r.choice((-0.75, -0.5))
        if r.random() < 0.4:
            attributes["exclude_outside"] = r.randint(0, 1)
    by_sizes = r.random() < 0.4
    roi = None
    if coordinates == "tf_crop_and_resize":
        low = [0.0] * x.rank
        high = [1.0] * x.rank
        for i in range(x.rank - 2, x.rank):
            low[i], high[i] = r.choice(((0.0, 1.0), (0.1, 0.9), (0.2, 1.0), (-0.1, 1.1)))
        roi = b.weight(np.array(low + high, np.float32), "roi")
        if r.random() < 0.5:
            attributes["extrapolation_value"] = r.choice((0.0, 1.0, -2.5))
    elif b.opset < 13 or r.random() < 0.3:
        roi = b.weight(np.zeros((0,), np.float32), "roi")
    if by_sizes:
        sizes = shape_from_chain(b, x, shape) if r.random() < 0.4 else b.ints(shape, "sizes")
        empty = b.weight(np.zeros((0,), np.float32), "scales") if b.opset < 13 else None
        b.node("Resize", [x, roi, empty, sizes], [(shape, FLOAT)], **attributes)
    else:
        b.node("Resize", [x, roi, b.weight(np.array(scales, np.float32), "scales")],
               [(shape, FLOAT)], **attributes)
    return True


def shape_from_chain(b, x, target):
    """The sizes `target` worked out as exporters do: the leading sizes of x through Shape and
    Slice or Gather, then the rest as weights."""
    r = b.rng
    keep = 0
    while keep < len(target) and target[keep] == x.shape[keep] and r.random() < 0.7:
        keep += 1
    rest = b.ints(target[keep:], "sizes")
    if keep == 0:
        return rest
    head = shape_part(b, x, 0, keep)
    return b.node("Concat", [head, rest], [((len(target),), INT64)], axis=0)[0]


def shape_of(b, x):
    if b.opset >= 15 and b.rng.random() < 0.5:
        start = b.rng.randrange(x.rank)
        end = b.rng.randint(start + 1, x.rank)
        attributes = {"start": start - x.rank if b.rng.random() < 0.5 else start}
        if end < x.rank or b.rng.random() < 0.7:
            attributes["end"] = end
        return b.node("Shape", [x], [((end - start,), INT64)], **attributes)[0], start
    return b.node("Shape", [x], [((x.rank,), INT64)])[0], 0


def shape_part(b, x, begin, end):
    """The sizes x.shape[begin:end] as a list of int64, through Shape and then Slice or Gather."""
    r = b.rng
    shape, offset = shape_of(b, x)
    if offset > begin or offset + shape.shape[0] < end:
        shape, offset = b.node("Shape", [x], [((x.rank,), INT64)])[0], 0
    begin -= offset
    end -= offset
    count = end - begin
    if count == 1 and r.random() < 0.5:
        # A scalar index, and Unsqueeze back to a list, as exporters write a single size
        index = b.weight(np.array(begin, np.int64), "index")
        size = b.node("Gather", [shape, index], [((), INT64)], axis=0)[0]
        return unsqueeze_node(b, size, [0])
    if r.random() < 0.5:
        indices = b.ints(list(range(begin, end)), "indices")
        return b.node("Gather", [shape, indices], [((count,), INT64)], axis=0)[0]
    return slice_node(b, shape, [begin], [end], [0], None, (count,), INT64)


def unsqueeze_node(b, v, axes):
    shape = list(v.shape)
    for a in sorted(positive(a, v.rank + len(axes)) for a in axes):
        shape.insert(a, 1)
    if b.opset >= 13:
        return b.node("Unsqueeze", [v, b.ints(axes, "axes")], [(tuple(shape), v.dtype)])[0]
    return b.node("Unsqueeze", [v], [(tuple(shape), v.dtype)], axes=axes)[0]


def slice_node(b, v, starts, ends, axes, steps, shape, dtype):
    if b.opset < 10:
        return b.node("Slice", [v], [(shape, dtype)], starts=starts, ends=ends, axes=axes)[0]
    inputs = [v, b.ints(starts, "starts"), b.ints(ends, "ends"), None, None]
    if axes is not None:
        inputs[3] = b.ints(axes, "axes")
    if steps is not None:
        inputs[4] = b.ints(steps, "steps")
    return b.node("Slice", inputs, [(shape, dtype)])[0]


# --- padding, splitting and moving data --------------------------------------------------------


def pad(b, x):
    r = b.rng
    mode = r.choices(("constant", "reflect", "edge"), (50, 25, 25))[0]
    pads = [0] * (2 * x.rank)
    axes = range(x.rank) if r.random() < 0.2 else range(max(0, x.rank - 2), x.rank)
    for i in axes:
        for side in (i, x.rank + i):
            limit = x.shape[i] - 1 if mode == "reflect" else 3
            pads[side] = r.randint(0, max(0, limit))
            if mode == "constant" and r.random() < 0.1 and x.shape[i] > 2:
                pads[side] = -1  # a negative pad crops
    shape = tuple(d + pads[i] + pads[x.rank + i] for i, d in enumerate(x.shape))
    if not fits(shape):
        return False
    value = r.choice((0.0, 0.0, 1.5, -2.0))
    attributes = {"mode": mode} if mode != "constant" or r.random() < 0.5 else {}
    if b.opset < 11:
        if mode == "constant" and (value != 0 or r.random() < 0.3):
            attributes["value"] = value
        b.node("Pad", [x], [(shape, FLOAT)], pads=pads, **attributes)
        return True
    constant = None
    if mode == "constant" and (value != 0 or r.random() < 0.3):
        constant = b.weight(np.array(value, np.float32), "value")
    b.node("Pad", [x, b.ints(pads, "pads"), constant], [(shape, FLOAT)], **attributes)
    return True


def split(b, x):
    r = b.rng
    a = axis(b, x.rank)
    size = x.shape[positive(a, x.rank)]
    if size < 2:
        return False
    parts = r.randint(2, min(4, size))
    if r.random() < 0.5 and size % parts == 0:
        lengths = [size // parts] * parts
        given = r.random() < 0.3
    else:
        cuts = sorted(r.sample(range(1, size), parts - 1))
        lengths = [e - s for s, e in zip([0] + cuts, cuts + [size])]
        given = True
    outputs = []
    for length in lengths:
        shape = list(x.shape)
        shape[positive(a, x.rank)] = length
        outputs.append((tuple(shape), FLOAT))
    attributes = {"axis": a} if a != 0 or r.random() < 0.5 else {}
    if b.opset >= 13:
        lengths_value = b.ints(lengths, "split") if given else None
        b.node("Split", [x, lengths_value], outputs, **attributes)
    else:
        b.node("Split", [x], outputs, split=lengths if given else None, **attributes)
    return True


def depth_to_space(b, x):
    if x.rank != 4:
        return False
    r = b.rng
    block = r.choice([k for k in (2, 3) if x.shape[1] % (k * k) == 0] or [0])
    if not block:
        return False
    shape = (x.shape[0], x.shape[1] // (block * block), x.shape[2] * block, x.shape[3] * block)
    attributes = {"blocksize": block}
    if b.opset >= 11 and r.random() < 0.6:
        attributes["mode"] = r.choice(("DCR", "CRD"))
    b.node("DepthToSpace", [x], [(shape, FLOAT)], **attributes)
    return True


def space_to_depth(b, x):
    if x.rank != 4:
        return False
    block = b.rng.choice([k for k in (2, 3) if x.shape[2] % k == 0 and x.shape[3] % k == 0] or [0])
    if not block:
        return False
    shape = (x.shape[0], x.shape[1] * block * block, x.shape[2] // block, x.shape[3] // block)
    if not fits(shape):
        return False
    b.node("SpaceToDepth", [x], [(shape, FLOAT)], blocksize=block)
    return True


# --- reductions and softmax ------------------------------------------------------------------


def reduce(b, x, op):
    r = b.rng
    count = r.randint(1, x.rank)
    chosen = sorted(r.sample(range(x.rank), count))
    keepdims = r.random() < 0.6
    every = count == x.rank
    if every and not keepdims:
        keepdims = True  # a value of rank 0 is left to the integer chains
    listed = [a - x.rank if b.opset >= 11 and r.random() < 0.3 else a for a in chosen]
    if every and r.random() < 0.3:
        listed = None  # no axes: over all of them
    shape = tuple(1 if i in chosen else d for i, d in enumerate(x.shape) if keepdims or
                  i not in chosen)
    attributes = {}
    if not keepdims or r.random() < 0.3:
        attributes["keepdims"] = int(keepdims)
    if op == "ReduceSum" and b.opset >= 13:
        axes = b.ints(listed, "axes") if listed is not None else None
        if listed is None and r.random() < 0.3:
            axes = b.weight(np.zeros((0,), np.int64), "axes")  # an empty list: over all
        if r.random() < 0.3:
            noop = r.randint(0, 1)
            attributes["noop_with_empty_axes"] = noop
            if noop and listed is None:
                shape = x.shape  # no axes then reduce nothing
        b.node(op, [x, axes], [(shape, FLOAT)], **attributes)
        return True
    if listed is not None:
        attributes["axes"] = listed
    b.node(op, [x], [(shape, FLOAT)], **attributes)
    return True


def softmax(b, x, op):
    r = b.rng
    attributes = {}
    if r.random() < 0.8 or (x.rank == 1 and b.opset < 13):  # the default was 1 before opset 13
        attributes["axis"] = axis(b, x.rank)
    b.node(op, [x], [(x.shape, FLOAT)], **attributes)
    return True


# --- activations -----------------------------------------------------------------------------


def guarded(b, x, op):
    """x, made positive first now and then, for an operator that wants it so; always where x may
    hold numbers that the reference resolves too coarsely for the operator."""
    if b.rng.random() < 0.75 or x.tiny:
        a = b.node("Abs", [x], [(x.shape, FLOAT)])[0]
        least = 0.5 if op == "Reciprocal" else 0.01
        return b.node("Add", [a, b.weight(np.array([least], np.float32), "eps")],
                      [(x.shape, FLOAT)])[0]
    return x


def unary(b, x, op):
    if op == "Erf" and b.opset < 9:
        return False
    if op in ("Log", "Sqrt", "Reciprocal"):
        x = guarded(b, x, op)
    b.node(op, [x], [(x.shape, FLOAT)])
    return True


def with_factors(b, x, op):
    r = b.rng
    attributes = {}
    if op in ("LeakyRelu", "Elu") and r.random() < 0.7:
        attributes["alpha"] = r.choice((0.01, 0.1, 0.2, 1.0, 2.5, -0.5))
    if op == "HardSigmoid":
        if r.random() < 0.6:
            attributes["alpha"] = r.choice((0.2, 1 / 6, 0.5))
        if r.random() < 0.6:
            attributes["beta"] = r.choice((0.5, 0.3, 0.0))
    if op == "HardSwish" and b.opset < 14:
        return False
    b.node(op, [x], [(x.shape, FLOAT)], **attributes)
    return True


def broadcast_to(b, shape):
    """A shape that broadcasts one way to `shape`: some leading axes dropped, some sizes 1."""
    r = b.rng
    start = r.randint(0, len(shape))
    return tuple(1 if r.random() < 0.4 else d for d in shape[start:])


def prelu(b, x):
    r = b.rng
    if x.rank >= 2 and r.random() < 0.5:
        slope_shape = (x.shape[1],) + (1,) * (x.rank - 2)  # one slope for each channel
    else:
        slope_shape = broadcast_to(b, x.shape)
    if r.random() < 0.03:
        slope = b.node("Sigmoid", [x], [(x.shape, FLOAT)])[0]  # computed slopes
    else:
        slope = weights(b, b.floats(slope_shape, -0.5, 0.5), "slope")
    b.node("PRelu", [x, slope], [(x.shape, FLOAT)])
    return True


def clip(b, x):
    r = b.rng
    low = r.choice((None, -1.0, 0.0, -0.5, -6.0))
    high = r.choice((None, 1.0, 6.0, 0.5, 0.0)) if low is None or r.random() < 0.8 else None
    if low is not None and high is not None and high < low:
        low, high = high, low
    if b.opset < 11:
        b.node("Clip", [x], [(x.shape, FLOAT)], min=low, max=high)
        return True
    bound = lambda v, hint: None if v is None else b.weight(np.array(v, np.float32), hint)
    b.node("Clip", [x, bound(low, "min"), bound(high, "max")], [(x.shape, FLOAT)])
    return True


def pow_(b, x):
    r = b.rng
    kind = r.choices(("scalar", "list", "varying", "computed"), (50, 15, 30, 5))[0]
    if kind == "computed":
        exponent = b.node("Sigmoid", [x], [(x.shape, FLOAT)])[0]
        x = guarded(b, x, "Pow")
    else:
        shape = () if kind == "scalar" else (1,) if kind == "list" else broadcast_to(b, x.shape)
        choices = (2.0, 3.0, 0.5, 1.0, -1.0, 2.0) if kind != "varying" else (1.0, 2.0, 3.0)
        values = np.array(b.nrng.choice(choices, size=shape), np.float32)
        # A base that may be tiny is made positive whatever the exponents, since weights may be
        # stored as other whole numbers, negative ones too.
        if np.any(values % 1 != 0) or x.tiny:
            x = guarded(b, x, "Pow")
        exponent = weights(b, values, "exponent")
    b.node("Pow", [x, exponent], [(np.broadcast_shapes(x.shape, exponent.shape), FLOAT)])
    return True


def dropout(b, x):
    r = b.rng
    mask = (x.shape, TensorProto.BOOL) if b.opset >= 10 and r.random() < 0.2 else None
    ratio = r.choice((0.5, 0.1, 0.0))
    if b.opset < 12:
        b.node("Dropout", [x], [(x.shape, FLOAT), mask], ratio=ratio if r.random() < 0.5 else None)
        return True
    ratio_value = b.weight(np.array(ratio, np.float32), "ratio") if r.random() < 0.5 else None
    training = None
    if r.random() < 0.3:
        training = b.weight(np.array(False), "training_mode", TensorProto.BOOL)
    b.node("Dropout", [x, ratio_value, training], [(x.shape, FLOAT), mask],
           seed=r.randint(0, 9) if r.random() < 0.1 else None)
    return True


# --- changes of shape ------------------------------------------------------------------------


def factor(b, size, rank):
    """Sizes of a rank whose product is `size`."""
    dims = [1] * rank
    order = b.rng.sample(range(rank), rank)
    for i in order[:-1]:
        dims[i] = b.rng.choice(divisors(size))
        size //= dims[i]
    dims[order[-1]] = size
    return dims


def reshape(b, x):
    r = b.rng
    rank = r.randint(1, 6)
    if r.random() < 0.3 and x.rank >= 2:
        rank = x.rank + r.choice((-1, 1))
        rank = min(6, max(1, rank))
    dims = factor(b, x.size, rank)
    if r.random() < 0.3 and x.rank >= 2:
        return reshape_by_shape(b, x)
    listed = list(dims)
    if r.random() < 0.4:
        listed[r.randrange(rank)] = -1
    if r.random() < 0.3:
        for i in range(min(rank, x.rank)):
            if dims[i] == x.shape[i] and listed[i] != -1 and r.random() < 0.5:
                listed[i] = 0  # copies the size of x
    attributes = {}
    if b.opset >= 14 and r.random() < 0.4:
        attributes["allowzero"] = 0 if 0 in listed else r.randint(0, 1)
    b.node("Reshape", [x, b.ints(listed)], [(tuple(dims), FLOAT)], **attributes)
    return True


def reshape_by_shape(b, x):
    """A Reshape whose shape is worked out from Shape nodes, as exporters write x.view(n, -1)
    and x.view(n, c, h * w)."""
    r = b.rng
    keep = r.randint(1, x.rank - 1)
    head = shape_part(b, x, 0, keep)
    tail = x.shape[keep:]
    if r.random() < 0.5 and len(tail) >= 2:
        # The product of two sizes, multiplied in the integer chain
        first = shape_part(b, x, keep, keep + 1)
        second = shape_part(b, x, keep + 1, keep + 2)
        product = b.node("Mul", [first, second], [((1,), INT64)])[0]
        rest = [product]
        if len(tail) > 2:
            rest.append(b.ints([-1]))
        dims = list(x.shape[:keep]) + [tail[0] * tail[1]] + (
            [elements(tail[2:])] if len(tail) > 2 else [])
    else:
        rest = [b.ints([-1])]
        dims = list(x.shape[:keep]) + [elements(tail)]
    parts = [head] + rest
    length = sum(p.shape[0] for p in parts)
    target = b.node("Concat", parts, [((length,), INT64)], axis=0)[0]
    b.node("Reshape", [x, target], [(tuple(dims), FLOAT)])
    return True


def flatten(b, x):
    p = b.rng.randint(0, x.rank)
    a = p - x.rank if b.opset >= 11 and p < x.rank and b.rng.random() < 0.35 else p
    shape = (elements(x.shape[:p]), elements(x.shape[p:]))
    attributes = {"axis": a} if a != 1 or b.rng.random() < 0.3 else {}
    b.node("Flatten", [x], [(shape, FLOAT)], **attributes)
    return True


def squeeze(b, x):
    ones = [i for i, d in enumerate(x.shape) if d == 1]
    if not ones or len(ones) == x.rank:
        return False
    r = b.rng
    chosen = sorted(r.sample(ones, r.randint(1, len(ones))))
    listed = [a - x.rank if b.opset >= 11 and r.random() < 0.3 else a for a in chosen]
    if r.random() < 0.2:
        chosen, listed = ones, None  # every axis of size 1
    shape = tuple(d for i, d in enumerate(x.shape) if i not in chosen)
    if b.opset >= 13:
        axes = b.ints(listed, "axes") if listed is not None else None
        b.node("Squeeze", [x, axes], [(shape, FLOAT)])
    else:
        b.node("Squeeze", [x], [(shape, FLOAT)], axes=listed)
    return True


def unsqueeze(b, x):
    r = b.rng
    count = r.randint(1, min(2, 6 - x.rank)) if x.rank < 6 else 0
    if not count:
        return False
    rank = x.rank + count
    chosen = sorted(r.sample(range(rank), count))
    listed = [a - rank if b.opset >= 11 and r.random() < 0.3 else a for a in chosen]
    unsqueeze_node(b, x, listed)
    return True


def transpose(b, x):
    if x.rank < 2:
        return False
    r = b.rng
    perm = list(range(x.rank))
    r.shuffle(perm)
    if r.random() < 0.15:
        perm = None  # the axes reversed
    order = perm if perm is not None else list(reversed(range(x.rank)))
    b.node("Transpose", [x], [(tuple(x.shape[i] for i in order), FLOAT)], perm=perm)
    return True


def slice_length(size, start, end, step):
    """How many elements a slice takes, as ONNX clamps its bounds."""
    if start < 0:
        start += size
    if end < 0:
        end += size
    if step > 0:
        start = min(max(start, 0), size)
        end = min(max(end, 0), size)
        return max(0, -(-(end - start) // step))
    start = min(max(start, 0), size - 1)
    end = min(max(end, -1), size - 1)
    return max(0, -(-(start - end) // -step))


def slice_(b, x):
    r = b.rng
    count = r.randint(1, min(2, x.rank))
    chosen = r.sample(range(x.rank), count)
    starts, ends, steps, shape = [], [], [], list(x.shape)
    for a in chosen:
        size = x.shape[a]
        step = 1
        if b.opset >= 10 and r.random() < 0.35:
            step = r.choice((2, 3, -1, -2))
        if step > 0:
            start = r.choice((0, r.randrange(size), -r.randint(1, size), -1000))
            end = r.choice((size, INT64_MAX, 1000, -1, r.randint(1, size)))
        else:
            start = r.choice((-1, size - 1, INT64_MAX, r.randrange(size)))
            end = r.choice((-INT64_MAX, -1000, 0, -size - 1))
        length = slice_length(size, start, end, step)
        if length == 0:
            start, end, step = 0, size, 1
            length = size
        starts.append(start)
        ends.append(end)
        steps.append(step)
        shape[a] = length
    listed = [a - x.rank if b.opset >= 11 and r.random() < 0.3 else a for a in chosen]
    if b.opset < 10:
        axes = listed if chosen != list(range(count)) or r.random() < 0.5 else None
        b.node("Slice", [x], [(tuple(shape), FLOAT)], starts=starts, ends=ends, axes=axes)
        return True
    axes = listed if chosen != list(range(count)) or r.random() < 0.6 else None
    steps = steps if any(s != 1 for s in steps) or r.random() < 0.3 else None
    if steps is not None and axes is None:
        axes = listed
    slice_node(b, x, starts, ends, axes, steps, tuple(shape), FLOAT)
    return True


def gather(b, x):
    r = b.rng
    a = axis(b, x.rank) if b.rng.random() < 0.8 else -b.rng.randint(1, x.rank)
    size = x.shape[positive(a, x.rank)]
    form = r.choices(("scalar", "one", "list", "table"), (35, 30, 25, 10))[0]
    if form == "scalar" and x.rank == 1:
        form = "one"
    count = {"scalar": 1, "one": 1, "list": r.randint(2, 4), "table": 4}[form]
    picked = [r.randrange(size) for _ in range(count)]
    if b.opset >= 11:
        picked = [i - size if r.random() < 0.4 else i for i in picked]
    index_shape = {"scalar": (), "one": (1,), "list": (count,), "table": (2, 2)}[form]
    dtype = r.choice((INT64, INT64, TensorProto.INT32))
    indices = b.weight(np.array(picked, WEIGHT_TYPES[dtype]).reshape(index_shape), "indices",
                       dtype)
    p = positive(a, x.rank)
    shape = x.shape[:p] + index_shape + x.shape[p + 1:]
    if not fits(shape):
        return False
    attributes = {"axis": a} if a != 0 or r.random() < 0.5 else {}
    b.node("Gather", [x, indices], [(shape, FLOAT)], **attributes)
    return True


def identity(b, x):
    b.node("Identity", [x], [(x.shape, FLOAT)])
    return True


# Operators of whole numbers that the CPU runtime computes in each element type, so that a
# value cast to a type can be worked on in it before it comes back to floats.
TYPED_STEPS = {
    TensorProto.DOUBLE: ("Add", "Mul", "Sub", "Abs", "Neg", "Relu"),
    TensorProto.INT32: ("Add", "Mul", "Sub", "Abs", "Neg"),
    TensorProto.INT64: ("Add", "Mul", "Sub", "Abs", "Neg"),
    TensorProto.INT8: ("Abs",),
    TensorProto.INT16: ("Abs",),
    TensorProto.UINT8: ("Abs",),
    TensorProto.UINT16: ("Abs",),
    TensorProto.UINT32: ("Abs",),
    TensorProto.UINT64: ("Abs",),
}


def cast(b, x):
    r = b.rng
    types = list(WEIGHT_TYPES)
    if b.opset >= 13:
        types.append(TensorProto.BFLOAT16)
    to = r.choice(types)
    if not x.bounded and to not in FLOAT_TYPES + (TensorProto.BFLOAT16, TensorProto.BOOL):
        # ONNX leaves a Cast of NaN, of an infinity or of a number beyond the type to whole
        # numbers undefined: they come from a value known bounded, such as an input, instead.
        x = r.choice([v for v in b.pool if v.bounded])
    source = x
    if to not in (FLOAT, TensorProto.DOUBLE, TensorProto.BOOL) and r.random() < 0.3:
        # Large values first, which wrap around or saturate in small types
        source = b.node("Mul", [x, b.weight(np.array(r.choice((3.0, 100.0, 1000.0)),
                                                     np.float32), "gain")], [(x.shape, FLOAT)])[0]
    value = b.node("Cast", [source], [(x.shape, to)], to=to)[0]
    steps = TYPED_STEPS.get(to, ())
    if steps and r.random() < 0.5:
        step = r.choice(steps)
        if step in ("Add", "Mul", "Sub"):
            other = b.weight(b.integers(broadcast_to(b, x.shape), to), "typed", to)
            value = b.node(step, [value, other], [(x.shape, to)])[0]
        else:
            value = b.node(step, [value], [(x.shape, to)])[0]
    if to != FLOAT:
        b.node("Cast", [value], [(x.shape, FLOAT)], to=FLOAT)
    return True


# --- arithmetic ------------------------------------------------------------------------------


def operand_like(b, x, *, divisor=False):
    """The other operand of an elementwise node beside x: weights that broadcast with it, now
    and then widening the result, another computed value whose shape fits, or x itself."""
    r = b.rng
    kind = r.choices(("weights", "computed", "itself"), (60, 30, 10))[0]
    if kind == "computed":
        found = b.others(x, lambda v: broadcasts(v.shape, x.shape))
        if found:
            return r.choice(found)
    if kind == "itself":
        return x
    shape = broadcast_to(b, x.shape)
    if r.random() < 0.15:
        ones = [i for i in range(len(shape)) if shape[i] == 1]
        if ones:
            shape = list(shape)
            shape[r.choice(ones)] = r.randint(2, 3)
            if r.random() < 0.5 and len(shape) < 6:
                shape.insert(0, r.randint(1, 2))
            shape = tuple(shape)
    if not broadcasts(shape, x.shape):
        shape = broadcast_to(b, x.shape)
    if divisor:
        return weights(b, b.away_from_zero(shape), "divisor")
    return weights(b, b.floats(shape), "b")


def broadcasts(a, c):
    try:
        return fits(np.broadcast_shapes(a, c))
    except ValueError:
        return False


def arithmetic(b, x, op):
    r = b.rng
    other = operand_like(b, x, divisor=op == "Div")
    if op == "Div" and other.computed and other is not x:
        other = guarded(b, other, "Reciprocal")
    operands = [x, other] if r.random() < 0.8 else [other, x]
    if op == "Div" and operands[1] is x:
        operands = [x, other]
    if op == "Div" and other is x and x.tiny:
        operands = [x, guarded(b, x, "Reciprocal")]
    shape = np.broadcast_shapes(x.shape, other.shape)
    b.node(op, operands, [(shape, FLOAT)])
    return True


def variadic(b, x, op):
    """Max, Min or Sum of one to three operands; before opset 8 they have one shape."""
    r = b.rng
    count = r.choices((1, 2, 3), (15, 60, 25))[0]
    operands = [x]
    for _ in range(count - 1):
        if b.opset < 8:
            found = b.others(x, lambda v: v.shape == x.shape)
            operands.append(r.choice(found) if found and r.random() < 0.5 else
                            weights(b, b.floats(x.shape), "b") if r.random() < 0.8 else x)
        else:
            other = operand_like(b, x)
            together = broadcasts(np.broadcast_shapes(*(v.shape for v in operands)), other.shape)
            operands.append(other if together else x)
    r.shuffle(operands)
    shape = np.broadcast_shapes(*(v.shape for v in operands))
    b.node(op, operands, [(shape, FLOAT)])
    return True


def matmul(b, x):
    r = b.rng
    k = x.shape[-1]
    kind = r.choices(("weights", "computed", "weights first"), (70, 25, 5))[0]
    if kind == "computed" and x.rank >= 2:
        # x by its own transpose, or by a computed value whose rows fit
        found = b.others(x, lambda v: v.rank >= 2 and v.shape[-2] == k and
                         broadcasts(v.shape[:-2], x.shape[:-2]))
        if found and r.random() < 0.5:
            y = r.choice(found)
        else:
            perm = list(range(x.rank))
            perm[-1], perm[-2] = perm[-2], perm[-1]
            y = b.node("Transpose", [x], [(tuple(x.shape[i] for i in perm), FLOAT)],
                       perm=perm)[0]
        shape = np.matmul(np.zeros(x.shape, np.float32), np.zeros(y.shape, np.float32)).shape
        if not fits(shape):
            return False
        b.node("MatMul", [x, y], [(shape, FLOAT)])
        return True
    n = r.randint(1, 16)
    rank = r.choices((1, 2, 3, 4), (10, 65, 15, 10))[0]
    batch = [r.choice((1, d)) for d in x.shape[:-2]][-(rank - 2):] if rank > 2 else []
    while len(batch) < rank - 2:
        batch.insert(0, r.randint(1, 2))
    w_shape = (k,) if rank == 1 else (*batch, k, n)
    if kind == "weights first":
        if x.rank < 2:
            return False
        w_shape = (*batch, r.randint(1, 6), x.shape[-2]) if rank > 1 else (x.shape[-2],)
        w = weights(b, b.floats(w_shape), "weight")
        shape = np.matmul(np.zeros(w_shape, np.float32), np.zeros(x.shape, np.float32)).shape
        if not fits(shape) or len(shape) == 0:
            return False
        b.node("MatMul", [w, x], [(shape, FLOAT)])
        return True
    shape = np.matmul(np.zeros(x.shape, np.float32), np.zeros(w_shape, np.float32)).shape
    if not fits(shape):
        return False
    w = weights(b, b.floats(w_shape) / math.sqrt(k), "weight")
    b.node("MatMul", [x, w], [(shape, FLOAT)])
    return True


def gemm(b, x):
    if x.rank != 2:
        return False
    r = b.rng
    trans_a = r.random() < 0.05
    m, k = reversed(x.shape) if trans_a else x.shape
    n = r.randint(1, 24)
    trans_b = r.random() < 0.4
    w = weights(b, b.floats((n, k) if trans_b else (k, n)) / math.sqrt(k), "weight")
    bias_shape = r.choice(((n,), (1, n), (m, n), (1,), (), None))
    if bias_shape is None and b.opset < 11:
        bias_shape = (n,)
    bias = weights(b, b.floats(bias_shape), "bias") if bias_shape is not None else None
    attributes = {}
    if trans_b or r.random() < 0.3:
        attributes["transB"] = int(trans_b)
    if trans_a or r.random() < 0.05:
        attributes["transA"] = int(trans_a)
    for factor_name in ("alpha", "beta"):
        if r.random() < 0.1:
            attributes[factor_name] = r.choice((1.0, 1.0, 0.5, 2.0))
    if not fits((m, n)):
        return False
    b.node("Gemm", [x, w, bias], [((m, n), FLOAT)], **attributes)
    return True


def concat(b, x):
    r = b.rng
    a = axis(b, x.rank)
    p = positive(a, x.rank)
    operands = [x]
    for _ in range(r.randint(1, 2)):
        same = lambda v: v.rank == x.rank and all(
            d == e for i, (d, e) in enumerate(zip(v.shape, x.shape)) if i != p)
        found = b.others(x, same)
        kind = r.choices(("computed", "weights", "itself"), (40, 40, 20))[0]
        if kind == "computed" and found:
            operands.append(r.choice(found))
        elif kind == "itself":
            operands.append(x)
        else:
            shape = list(x.shape)
            shape[p] = r.randint(1, 3)
            operands.append(weights(b, b.floats(shape), "b"))
    r.shuffle(operands)
    shape = list(x.shape)
    shape[p] = sum(v.shape[p] for v in operands)
    if not fits(shape):
        return False
    b.node("Concat", operands, [(tuple(shape), FLOAT)], axis=a)
    return True


# --- the table -------------------------------------------------------------------------------

UNARY = ("Relu", "Sigmoid", "Tanh", "Abs", "Neg", "Exp", "Log", "Sqrt", "Erf", "Reciprocal",
         "Softplus")
FACTORS = ("LeakyRelu", "Elu", "HardSigmoid", "HardSwish")


def _table():
    table = {
        "Conv": conv,
        "ConvTranspose": conv_transpose,
        "Gemm": gemm,
        "BatchNormalization": batch_normalization,
        "InstanceNormalization": instance_normalization,
        "Resize": resize,
        "Upsample": upsample,
        "Pad": pad,
        "Split": split,
        "DepthToSpace": depth_to_space,
        "SpaceToDepth": space_to_depth,
        "PRelu": prelu,
        "Clip": clip,
        "Pow": pow_,
        "Dropout": dropout,
        "Identity": identity,
        "Cast": cast,
        "Reshape": reshape,
        "Flatten": flatten,
        "Squeeze": squeeze,
        "Unsqueeze": unsqueeze,
        "Transpose": transpose,
        "Slice": slice_,
        "Gather": gather,
        "MatMul": matmul,
        "Concat": concat,
    }
    for op in ("MaxPool", "AveragePool"):
        table[op] = lambda b, x, op=op: pool(b, x, op)
    for op in ("GlobalMaxPool", "GlobalAveragePool"):
        table[op] = lambda b, x, op=op: global_pool(b, x, op)
    for op in ("ReduceMean", "ReduceMax", "ReduceSum"):
        table[op] = lambda b, x, op=op: reduce(b, x, op)
    for op in ("Softmax", "LogSoftmax"):
        table[op] = lambda b, x, op=op: softmax(b, x, op)
    for op in UNARY:
        table[op] = lambda b, x, op=op: unary(b, x, op)
    for op in FACTORS:
        table[op] = lambda b, x, op=op: with_factors(b, x, op)
    for op in ("Add", "Sub", "Mul", "Div"):
        table[op] = lambda b, x, op=op: arithmetic(b, x, op)
    for op in ("Max", "Min", "Sum"):
        table[op] = lambda b, x, op=op: variadic(b, x, op)
    return table


# Each operator that the engine takes, with the maker of one use of it.
MAKERS = _table()

# The ranks that an operator reads, where it does not read every rank: the windows run over
# one to three axes after the batch and channels.
RANKS = {op: (3, 4, 5) for op in ("Conv", "ConvTranspose", "MaxPool", "AveragePool",
                                  "GlobalMaxPool", "GlobalAveragePool")}
