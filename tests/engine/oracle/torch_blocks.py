"""Random blocks of camera networks, exported from PyTorch to ONNX.

generate(seed) builds a small network of 1 to 6 blocks (stems, depthwise and inverted-residual
blocks, attention, pooling, upsampling, paddings, heads, changes of shape) with seeded random
weights, exports it at an opset from 9 to 17 and returns the file as an onnx.ModelProto. The same
seed gives the same bytes. Every file passes the ONNX checker and strict shape inference, and its
inputs and outputs are float32 [1,C,H,W] or [1,C] of fixed size, so that it fits the boundary of
the engine.

Run as a program, it exports a range of seeds and prints how many exported at the first try, how
long an export takes and which blocks and opsets were drawn; --out writes the files to a folder.
"""

import argparse
import collections
import contextlib
import io
import math
import os
import random
import statistics
import sys
import tempfile
import time
import warnings

import numpy as np
import onnx
import onnx.shape_inference
import torch
import torch.nn.functional as F
from torch import nn

MIN_OPSET, MAX_OPSET = 9, 17
MAX_CHANNELS = 48
MAX_SIDE = 40
MAX_ELEMENTS = 24 * 1024  # per value; keeps a run to milliseconds
MAX_ATTENTION_POSITIONS = 256  # an attention map holds the square of this
ATTEMPTS = 20  # tries of one seed before giving up; each draws anew


class Block(nn.Module):
    """A block whose forward is a plain function of itself and its inputs.

    Keyword arguments become submodules, parameters or buffers, so that the exporter sees them as
    weights of the network."""

    def __init__(self, name, fn, **parts):
        super().__init__()
        self.name = name
        self.fn = fn
        for key, part in parts.items():
            if isinstance(part, torch.Tensor) and not isinstance(part, nn.Parameter):
                self.register_buffer(key, part)
            else:
                setattr(self, key, part)

    def forward(self, *inputs):
        return self.fn(self, *inputs)

    def extra_repr(self):
        return self.name


class Draw:
    """The choices of one attempt: a seeded random source, the opset, and the names drawn."""

    def __init__(self, rng, opset):
        self.rng = rng
        self.opset = opset
        self.names = []

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, *options):
        return self.rng.choice(options)

    def int(self, low, high):
        return self.rng.randint(low, high)

    def uniform(self, low, high):
        return round(self.rng.uniform(low, high), 3)

    def channels(self, low=8, high=32, multiple=1):
        """A count of channels from low to high, a multiple of `multiple` (at least that)."""
        return self.rng.randrange(max(multiple, low - low % multiple), max(high, multiple) + 1,
                                  multiple)

    def note(self, text):
        self.names.append(text)


def divisors(n):
    return [d for d in range(1, n + 1) if n % d == 0]


# Activations ------------------------------------------------------------------------------------


def prelu(d, c):
    module = nn.PReLU(d.pick(1, c))  # one slope, or one per channel
    with torch.no_grad():
        module.weight.uniform_(-0.5, 0.5)
    return module


ACTIVATIONS = {
    "relu": lambda d, c: nn.ReLU(),
    "relu6": lambda d, c: nn.ReLU6(),
    "leaky": lambda d, c: nn.LeakyReLU(d.uniform(0.01, 0.3)),
    "prelu": prelu,
    "hardswish": lambda d, c: nn.Hardswish(),
    "hardsigmoid": lambda d, c: nn.Hardsigmoid(),
    "silu": lambda d, c: nn.SiLU(),
    "gelu": lambda d, c: nn.GELU(approximate=d.pick("none", "tanh")),
    "sigmoid": lambda d, c: nn.Sigmoid(),
    "tanh": lambda d, c: nn.Tanh(),
    "elu": lambda d, c: nn.ELU(d.uniform(0.2, 2.0)),
    "softplus": lambda d, c: nn.Softplus(beta=d.pick(1, 1, 2, 0.5)),
    "hardtanh": lambda d, c: nn.Hardtanh(d.uniform(-2.0, -0.1), d.uniform(0.1, 2.0)),
}


def activation(d, c):
    kind = d.pick(*ACTIVATIONS)
    d.note(kind)
    return ACTIVATIONS[kind](d, c)


def maybe_activation(d, c, p=0.85):
    return activation(d, c) if d.chance(p) else nn.Identity()


def batch_norm(d, c):
    """A BatchNormalization with statistics that differ per channel, as in a trained network."""
    bn = nn.BatchNorm2d(c, eps=d.pick(1e-5, 1e-3))
    with torch.no_grad():
        bn.running_mean.normal_(0, 0.3)
        bn.running_var.uniform_(0.5, 2.0)
        bn.weight.uniform_(0.5, 1.5)
        bn.bias.normal_(0, 0.2)
    return bn


def normed(d, layer, cout, bn=None, act=None, bn_chance=0.7):
    """A layer, then BatchNormalization and an activation, each drawn unless given."""
    layers = [layer]
    if bn if bn is not None else d.chance(bn_chance):
        layers.append(batch_norm(d, cout))
    if act if act is not None else d.chance(0.85):
        layers.append(activation(d, cout))
    return nn.Sequential(*layers)


def conv_unit(d, cin, cout, k=1, stride=1, padding=0, dilation=1, groups=1, bn=None, act=None):
    conv = nn.Conv2d(cin, cout, k, stride, padding, dilation, groups, bias=d.chance(0.5))
    return normed(d, conv, cout, bn, act)


# Blocks over [1,C,H,W] --------------------------------------------------------------------------
# Each takes the draw and the shape (C,H,W) and returns a module, or None where it does not fit.
# The shape that a block gives is found by running it, and blocks that give too large or empty
# values are drawn again.


def conv_stem(d, shape):
    c, h, w = shape
    k = d.pick(1, 3, 3, 5, 7, 2, 4)
    stride = d.pick(1, 1, 2, 2, 3) if min(h, w) >= 6 else 1
    dilation = d.pick(1, 1, 1, 2, 3)
    groups = d.pick(1, 1, 1, *[g for g in divisors(c) if g <= 8])
    cout = d.channels(8, 32, groups)
    padding_kind = d.pick("same", "same", "zero", "random", "sides", "mode")
    span = dilation * (k - 1)
    padding_mode = "zeros"
    if padding_kind in ("same", "mode"):
        padding = span // 2
        if padding_kind == "mode" and padding > 0:
            padding_mode = d.pick("reflect", "replicate", "circular")
    elif padding_kind == "zero":
        padding = 0
    elif padding_kind == "random":
        padding = d.int(0, k)
    else:
        padding = (d.int(0, k), d.int(0, k))
    conv = nn.Conv2d(c, cout, k, stride, padding, dilation, groups, bias=d.chance(0.5),
                     padding_mode=padding_mode)
    d.note(f"conv k{k} s{stride} d{dilation} g{groups} p{padding} {padding_mode}")
    return normed(d, conv, cout)


def depthwise_separable(d, shape):
    c, h, w = shape
    k = d.pick(3, 3, 5)
    dilation = d.pick(1, 1, 2)
    stride = d.pick(1, 2) if min(h, w) >= 6 else 1
    cout = d.channels()
    d.note(f"depthwise k{k} s{stride} d{dilation}")
    return nn.Sequential(
        conv_unit(d, c, c, k, stride, dilation * (k - 1) // 2, dilation, groups=c),
        conv_unit(d, c, cout, 1))


def preactivation(d, shape):
    """BatchNormalization and an activation before a Conv, so that nothing folds the statistics
    into the weights."""
    c = shape[0]
    k = d.pick(1, 3)
    d.note(f"preactivation k{k}")
    layers = [batch_norm(d, c), activation(d, c), nn.Conv2d(c, d.channels(), k, padding=k // 2)]
    if d.chance(0.4):
        layers.insert(0, d.pick(nn.MaxPool2d(2, 1), nn.AvgPool2d(3, 1, 1)))
    return nn.Sequential(*layers)


def squeeze_excite_module(d, c):
    hidden = max(4, c // d.pick(2, 4))
    gate = d.pick(nn.Sigmoid(), nn.Hardsigmoid())
    if d.chance(0.5):
        d.note("se conv")
        squeeze = nn.Sequential(nn.AdaptiveAvgPool2d(1), nn.Conv2d(c, hidden, 1), nn.ReLU(),
                                nn.Conv2d(hidden, c, 1), gate)
        return Block("se", lambda m, x: x * m.squeeze(x), squeeze=squeeze)
    d.note("se linear")
    fc = nn.Sequential(nn.Linear(c, hidden), nn.ReLU(), nn.Linear(hidden, c), gate)
    return Block("se", lambda m, x: x * m.fc(x.mean((2, 3))).view(1, -1, 1, 1), fc=fc)


def squeeze_excite(d, shape):
    return squeeze_excite_module(d, shape[0])


def inverted_residual(d, shape):
    c, h, w = shape
    expand = d.pick(1, 2, 3, 4)
    hidden = min(MAX_CHANNELS, c * expand)
    stride = d.pick(1, 1, 2) if min(h, w) >= 6 else 1
    cout = c if stride == 1 and d.chance(0.7) else d.channels()
    k = d.pick(3, 5)
    d.note(f"inverted x{expand} k{k} s{stride}")
    layers = []
    if expand > 1:
        layers.append(conv_unit(d, c, hidden, 1, bn=True, act=True))
    layers.append(conv_unit(d, hidden, hidden, k, stride, k // 2, groups=hidden, bn=True, act=True))
    if d.chance(0.4):
        layers.append(squeeze_excite_module(d, hidden))
    layers.append(conv_unit(d, hidden, cout, 1, bn=True, act=False))
    body = nn.Sequential(*layers)
    if stride == 1 and cout == c:
        d.note("residual")
        return Block("residual", lambda m, x: x + m.body(x), body=body)
    return body


def grouped_dilated(d, shape):
    c = shape[0]
    groups = d.pick(*[g for g in divisors(c) if 1 < g <= 16] or [1])
    cout = d.channels(8, 32, groups)
    dilation = d.pick(1, 2, 3, 4)
    k = d.pick(3, 3, 5)
    d.note(f"grouped g{groups} d{dilation} k{k}")
    return conv_unit(d, c, cout, k, 1, d.pick(dilation * (k - 1) // 2, 0, dilation), dilation,
                     groups)


def conv_transpose(d, shape):
    c = shape[0]
    k = d.pick(1, 2, 3, 4)
    stride = d.pick(1, 2, 2, 3)
    dilation = d.pick(1, 1, 2)
    padding = d.int(0, dilation * (k - 1))
    output_padding = d.int(0, stride - 1)  # the reference runtime takes no more
    groups = d.pick(1, 1, *[g for g in divisors(c) if g <= 4])
    cout = d.channels(8, 24, groups)
    d.note(f"deconv k{k} s{stride} d{dilation} p{padding} op{output_padding} g{groups}")
    deconv = nn.ConvTranspose2d(c, cout, k, stride, padding, output_padding, groups,
                                bias=d.chance(0.6), dilation=dilation)
    return normed(d, deconv, cout, bn_chance=0.5)


def pooling(d, shape):
    c, h, w = shape
    kind = d.pick("max", "avg", "avg", "max", "adaptive_avg", "adaptive_max", "global_mean")
    if kind.startswith("adaptive"):
        size = d.pick(1, 1, *[s for s in (2, 4) if h % s == 0 and w % s == 0])
        d.note(f"{kind} {size}")
        return (nn.AdaptiveAvgPool2d if kind == "adaptive_avg" else nn.AdaptiveMaxPool2d)(size)
    if kind == "global_mean":
        d.note("global mean")
        return Block("mean", lambda m, x: x.mean((2, 3), keepdim=True))
    k = d.pick(2, 3, (2, 3), (3, 1))
    kmin = min(k) if isinstance(k, tuple) else k
    stride = d.pick(1, 2, 2, 3, None)
    padding = d.int(0, kmin // 2)
    ceil_mode = d.chance(0.4)
    d.note(f"{kind}pool k{k} s{stride} p{padding} ceil{int(ceil_mode)}")
    if kind == "max":
        if d.chance(0.1):
            d.note("dilated")  # the reference runtime takes no padding with it
            return nn.MaxPool2d(k, stride, 0, 2, ceil_mode=ceil_mode)
        return nn.MaxPool2d(k, stride, padding, ceil_mode=ceil_mode)
    include = d.chance(0.5)
    d.note(f"count_include_pad{int(include)}")
    return nn.AvgPool2d(k, stride, padding, ceil_mode, count_include_pad=include)


def nearest_size_as_defined(n, m):
    """The first size from m on whose nearest pixels ONNX Runtime takes as ONNX defines them.

    It divides by the ratio of the sizes in float32, which falls short of a whole position such as
    14 / (28 / 26) = 13, and then takes the pixel before."""
    def as_defined(m):
        ratio = np.float32(m) / np.float32(n)
        return all(int(np.floor(np.float32(x) / ratio)) == x * n // m for x in range(m))

    while not as_defined(m):
        m += 1
    return m


def upsampling(d, shape):
    c, h, w = shape
    mode = d.pick("nearest", "nearest", "bilinear", "bilinear")
    align = None
    if mode == "bilinear":
        align = d.chance(0.4) and d.opset >= 11
    shrinks = d.opset >= 10  # before Resize, Upsample only enlarges
    if d.chance(0.6):
        scale = d.pick(2, 2, 3, 1.5, (2, 1), (1.5, 2), *[0.5] * shrinks)
        d.note(f"{mode} scale {scale} align{align}")
        return Block("upsample", lambda m, x: F.interpolate(x, scale_factor=m.scale, mode=mode,
                                                            align_corners=align), scale=scale)
    if d.opset >= 11:
        size = tuple(d.int(max(1, n // 2), 2 * n) for n in (h, w))
        if mode == "nearest":
            size = tuple(nearest_size_as_defined(n, m) for n, m in zip((h, w), size))
    else:  # the file holds a float scale, from which a size of another ratio may come out short
        size = tuple(n * d.pick(1, 2) for n in (h, w))
    d.note(f"{mode} size {size} align{align}")
    return Block("upsample", lambda m, x: F.interpolate(x, size=m.size, mode=mode,
                                                        align_corners=align), size=size)


def pixel_shuffle(d, shape):
    c, h, w = shape
    if c % 4 == 0 and (d.chance(0.5) or h % 2 or w % 2):
        d.note("pixel shuffle")
        return nn.PixelShuffle(2)
    if h % 2 == 0 and w % 2 == 0 and c <= 12:
        d.note("pixel unshuffle")
        return nn.PixelUnshuffle(2)
    return None


def unet_skip(d, shape):
    c, h, w = shape
    if h % 2 or w % 2 or min(h, w) < 4:
        return None
    inner = d.channels()
    down = d.pick("maxpool", "conv")
    up = d.pick("nearest", "bilinear", "deconv")
    d.note(f"unet {down} {up}")
    body = [nn.MaxPool2d(2) if down == "maxpool" else nn.Conv2d(c, c, 3, 2, 1),
            conv_unit(d, c, inner, 3, 1, 1)]
    if up == "deconv":
        body.append(nn.ConvTranspose2d(inner, inner, 2, 2))
    else:
        body.append(nn.Upsample(scale_factor=2, mode=up))
    fuse = conv_unit(d, c + inner, d.channels(), 1)
    return Block("unet", lambda m, x: m.fuse(torch.cat([x, m.body(x)], 1)),
                 body=nn.Sequential(*body), fuse=fuse)


def aspp(d, shape):
    c, h, w = shape
    out = d.channels(8, 16)
    rates = sorted(d.rng.sample([1, 2, 3, 4, 6], d.int(1, 3)))
    d.note(f"aspp rates {rates}")
    branches = nn.ModuleList([conv_unit(d, c, out, 1, bn=True, act=True)] +
                             [conv_unit(d, c, out, 3, 1, r, r, bn=True, act=True) for r in rates])
    pooled = nn.Sequential(nn.AdaptiveAvgPool2d(1), nn.Conv2d(c, out, 1), nn.ReLU())
    mode = d.pick("nearest", "bilinear", "expand")
    project = conv_unit(d, out * (len(rates) + 2), d.channels(), 1, bn=True)

    def forward(m, x):
        parts = [branch(x) for branch in m.branches]
        g = m.pooled(x)
        if mode == "expand":
            parts.append(g.expand(-1, -1, x.shape[2], x.shape[3]))
        else:
            parts.append(F.interpolate(g, size=x.shape[2:], mode=mode))
        return m.project(torch.cat(parts, 1))

    return Block("aspp", forward, branches=branches, pooled=pooled, project=project)


def channel_spatial_attention(d, shape):
    c = shape[0]
    hidden = max(2, c // 4)
    mlp = nn.Sequential(nn.Conv2d(c, hidden, 1, bias=False), nn.ReLU(),
                        nn.Conv2d(hidden, c, 1, bias=False))
    k = d.pick(3, 5, 7)
    spatial = nn.Conv2d(2, 1, k, padding=k // 2)
    use_channel, use_spatial = d.pick((True, True), (True, False), (False, True))
    take_max = d.pick("amax", "max")
    d.note(f"attention channel{int(use_channel)} spatial{int(use_spatial)} k{k} {take_max}")

    def channel_max(x, dims):
        if take_max == "amax":
            return x.amax(dims, keepdim=True)
        for dim in sorted(dims, reverse=True):
            x = x.max(dim, keepdim=True)[0]
        return x

    def forward(m, x):
        if use_channel:
            pooled = m.mlp(x.mean((2, 3), keepdim=True)) + m.mlp(channel_max(x, (2, 3)))
            x = x * torch.sigmoid(pooled)
        if use_spatial:
            maps = torch.cat([x.mean(1, keepdim=True), channel_max(x, (1,))], 1)
            x = x * torch.sigmoid(m.spatial(maps))
        return x

    return Block("cbam", forward, mlp=mlp, spatial=spatial)


def self_attention(d, shape):
    c, h, w = shape
    if h * w > MAX_ATTENTION_POSITIONS:
        return None
    heads = d.pick(*[n for n in (1, 2, 4) if c % n == 0])
    key = d.channels(4, 16, heads)
    q, k, v = (nn.Conv2d(c, key, 1), nn.Conv2d(c, key, 1), nn.Conv2d(c, c, 1))
    scale = (key // heads) ** -0.5
    gamma = nn.Parameter(torch.empty(1).uniform_(0.2, 1.0))
    d.note(f"self attention heads{heads} key{key}")

    def forward(m, x):
        n = x.shape[2] * x.shape[3]
        queries = m.q(x).reshape(heads, key // heads, n)
        keys = m.k(x).reshape(heads, key // heads, n)
        values = m.v(x).reshape(heads, c // heads, n)
        weights = torch.softmax(torch.matmul(queries.transpose(1, 2), keys) * scale, -1)
        mixed = torch.matmul(values, weights.transpose(1, 2))
        return x + m.gamma * mixed.reshape(1, c, x.shape[2], x.shape[3])

    return Block("attention", forward, q=q, k=k, v=v, gamma=gamma)


def normalization(d, shape):
    c, h, w = shape
    kind = d.pick("instance", "group", "layer_chw", "layer_w", "layer_channels", "manual")
    d.note(f"norm {kind}")
    if kind == "instance":
        return nn.InstanceNorm2d(c, affine=d.chance(0.6), eps=d.pick(1e-5, 1e-3))
    if kind == "group":
        return nn.GroupNorm(d.pick(*[g for g in divisors(c) if g <= 8]), c)
    if kind == "layer_chw":
        return nn.LayerNorm([c, h, w])
    if kind == "layer_w":
        return nn.LayerNorm(w)
    if kind == "layer_channels":
        norm = nn.LayerNorm(c, eps=1e-6)
        return Block("layer", lambda m, x: m.norm(x.permute(0, 2, 3, 1)).permute(0, 3, 1, 2),
                     norm=norm)
    weight = nn.Parameter(torch.empty(c).uniform_(0.5, 1.5))
    bias = nn.Parameter(torch.empty(c).normal_(0, 0.2))
    eps = d.pick(1e-6, 1e-5)

    def forward(m, x):
        mean = x.mean(1, keepdim=True)
        var = (x - mean).pow(2).mean(1, keepdim=True)
        x = (x - mean) / torch.sqrt(var + eps)
        return m.weight[:, None, None] * x + m.bias[:, None, None]

    return Block("manual norm", forward, weight=weight, bias=bias)


def padding(d, shape):
    c, h, w = shape
    mode = d.pick("constant", "constant", "reflect", "replicate", "circular")
    limit = min(3, h - 1, w - 1) if mode in ("reflect", "circular") else 3
    if limit < 0:
        return None
    pads = tuple(d.int(0, limit) for _ in range(4))
    value = d.uniform(-1, 1) if mode == "constant" and d.chance(0.5) else 0.0
    d.note(f"pad {mode} {pads} {value}")
    if mode == "constant":
        return Block("pad", lambda m, x: F.pad(x, pads, value=value))
    return Block("pad", lambda m, x: F.pad(x, pads, mode=mode))


def shape_chain(d, shape):
    c, h, w = shape
    kind = d.pick("shuffle", "nhwc_linear", "transpose_hw", "tokens", "focus", "reshape_rows")
    if kind == "shuffle":
        groups = d.pick(*[g for g in divisors(c) if 1 < g < c] or [1])
        d.note(f"channel shuffle {groups}")
        return Block("shuffle", lambda m, x: x.reshape(1, groups, c // groups, h, w)
                     .transpose(1, 2).reshape(1, c, h, w))
    if kind == "nhwc_linear":
        cout = d.channels()
        d.note("nhwc linear")
        return Block("nhwc", lambda m, x: m.fc(x.permute(0, 2, 3, 1)).permute(0, 3, 1, 2),
                     fc=nn.Linear(c, cout))
    if kind == "transpose_hw":
        d.note("transpose hw")
        return Block("transpose", lambda m, x: x.transpose(2, 3).contiguous())
    if kind == "tokens":
        cout = d.channels()
        d.note("tokens")
        return Block("tokens", lambda m, x: m.fc(x.flatten(2).transpose(1, 2))
                     .transpose(1, 2).reshape(1, cout, h, w), fc=nn.Linear(c, cout))
    if kind == "focus":
        if h % 2 or w % 2 or c > 12:
            return None
        d.note("focus")
        return Block("focus", lambda m, x: torch.cat(
            [x[..., ::2, ::2], x[..., 1::2, ::2], x[..., ::2, 1::2], x[..., 1::2, 1::2]], 1))
    if h % 2:
        return None
    d.note("reshape rows")
    return Block("rows", lambda m, x: x.reshape(1, c, h // 2, 2, w).permute(0, 1, 3, 2, 4)
                 .reshape(1, 2 * c, h // 2, w))


def reduction(d, shape):
    kind = d.pick("centre", "gate_sum", "scale_amax", "sum_keep", "mean_unsqueeze")
    d.note(f"reduce {kind}")
    if kind == "centre":
        return Block("centre", lambda m, x: x - x.mean((2, 3), keepdim=True))
    if kind == "gate_sum":
        return Block("gate", lambda m, x: x * torch.sigmoid(x.sum(1, keepdim=True)))
    if kind == "scale_amax":
        return Block("scale", lambda m, x: x / (x.abs().amax((1, 2, 3), keepdim=True) + 1.0))
    if kind == "sum_keep":
        dims = d.pick((2,), (3,), (1,), (2, 3))
        return Block("sum", lambda m, x: x.sum(dims, keepdim=True))
    dim = d.pick(1, 2, 3, -1, -2)
    return Block("mean", lambda m, x: x.mean(dim).unsqueeze(dim))


def clamp(d, shape):
    low = d.uniform(-2, 0)
    high = d.uniform(0.1, 2)
    kind = d.pick("both", "min", "max")
    d.note(f"clamp {kind} {low} {high}")
    if kind == "both":
        return Block("clamp", lambda m, x: torch.clamp(x, low, high))
    if kind == "min":
        return Block("clamp", lambda m, x: torch.clamp(x, min=low))
    return Block("clamp", lambda m, x: torch.clamp(x, max=high))


def coordinates(d, shape):
    c, h, w = shape
    ys = torch.linspace(-1, 1, h).view(1, 1, h, 1).expand(1, 1, h, w)
    xs = torch.linspace(-1, 1, w).view(1, 1, 1, w).expand(1, 1, h, w)
    grid = torch.cat([xs, ys], 1).contiguous()
    d.note("coordinates")
    return Block("coords", lambda m, x: torch.cat([x, m.grid], 1), grid=grid)


def channel_softmax(d, shape):
    kind = d.pick("softmax", "log_softmax", "spatial_softmax")
    d.note(kind)
    dim = d.pick(1, -3)  # the channels, counted from either end
    if kind == "softmax":
        return Block("softmax", lambda m, x: F.softmax(x, dim))
    if kind == "log_softmax":
        return Block("log_softmax", lambda m, x: F.log_softmax(x, dim))
    return Block("spatial", lambda m, x: F.softmax(x.flatten(2), -1).reshape(x.shape))


def convnext(d, shape):
    c = shape[0]
    hidden = min(MAX_CHANNELS, 2 * c)
    d.note("convnext")
    dw = nn.Conv2d(c, c, 7, padding=3, groups=c)
    norm = nn.LayerNorm(c, eps=1e-6)
    fc1, act, fc2 = nn.Linear(c, hidden), activation(d, hidden), nn.Linear(hidden, c)
    return Block("convnext", lambda m, x: x + m.fc2(m.act(m.fc1(m.norm(
        m.dw(x).permute(0, 2, 3, 1))))).permute(0, 3, 1, 2),
        dw=dw, norm=norm, fc1=fc1, act=act, fc2=fc2)


def scale_shift(d, shape):
    c = shape[0]
    kind = d.pick("affine", "square", "residual_gate")
    d.note(f"scale {kind}")
    a = nn.Parameter(torch.empty(1, c, 1, 1).uniform_(0.5, 1.5))
    b = nn.Parameter(torch.empty(1, c, 1, 1).normal_(0, 0.3))
    if kind == "affine":
        return Block("affine", lambda m, x: x * m.a + m.b, a=a, b=b)
    if kind == "square":
        return Block("square", lambda m, x: x.pow(2) * m.a - m.b, a=a, b=b)
    return Block("gate", lambda m, x: x + torch.tanh(x) * m.a, a=a)


def flatten_head(d, shape):
    c, h, w = shape
    pooled = d.chance(0.6) or c * h * w > 2048
    out = d.int(4, 32)
    d.note(f"head pooled{int(pooled)} {out}")
    layers = [nn.AdaptiveAvgPool2d(1)] if pooled else []
    layers += [nn.Flatten(), nn.Linear(c if pooled else c * h * w, out)]
    if d.chance(0.5):
        layers += [activation(d, out), nn.Linear(out, d.int(4, 32))]
    return nn.Sequential(*layers)


SPATIAL_BLOCKS = [
    (conv_stem, 4), (preactivation, 1), (depthwise_separable, 2), (inverted_residual, 3),
    (squeeze_excite, 1), (grouped_dilated, 2), (conv_transpose, 2), (pooling, 3),
    (upsampling, 2), (pixel_shuffle, 1), (unet_skip, 1), (aspp, 1),
    (channel_spatial_attention, 1), (self_attention, 1), (normalization, 2), (padding, 2),
    (shape_chain, 2), (reduction, 1), (clamp, 1), (coordinates, 1), (channel_softmax, 1),
    (convnext, 1), (scale_shift, 1), (flatten_head, 1)]


# Blocks over [1,K] ------------------------------------------------------------------------------


def flat_block(d, shape):
    k = shape[0]
    kind = d.pick("linear", "linear", "activation", "softmax", "log_softmax", "clamp", "layer")
    d.note(f"flat {kind}")
    if kind == "linear":
        out = d.int(4, 32)
        return nn.Sequential(nn.Linear(k, out), maybe_activation(d, out, 0.5))
    if kind == "activation":
        return activation(d, k)
    if kind == "softmax":
        return nn.Softmax(1)
    if kind == "log_softmax":
        return nn.LogSoftmax(-1)
    if kind == "clamp":
        return clamp(d, shape)
    return nn.LayerNorm(k)


# Second inputs ----------------------------------------------------------------------------------


def second_input(d, shape):
    """A second graph input and the block that merges it: returns (its shape, module)."""
    if len(shape) != 3:
        return None
    c, h, w = shape
    kind = d.pick("concat", "add", "gate", "half", "vector")
    d.note(f"second input {kind}")
    if kind == "concat":
        c2 = d.pick(1, 3, d.channels(4, 16))
        return (c2, h, w), Block("cat", lambda m, x, y: torch.cat([x, y], 1))
    if kind == "add":
        return (c, h, w), Block("add", lambda m, x, y: x + y)
    if kind == "gate":
        c2 = d.channels(1, 8)
        gate = nn.Conv2d(c2, c, 1)
        return (c2, h, w), Block("gate", lambda m, x, y: x * torch.sigmoid(m.gate(y)), gate=gate)
    if kind == "half":
        if h % 2 or w % 2:
            return None
        c2 = d.channels(4, 16)
        mode = d.pick("nearest", "bilinear")
        return (c2, h // 2, w // 2), Block(
            "half", lambda m, x, y: torch.cat([x, F.interpolate(y, scale_factor=2, mode=mode)], 1))
    k = d.int(4, 16)
    film = nn.Linear(k, 2 * c)

    def forward(m, x, y):
        scale, shift = m.film(y).view(1, 2 * c, 1, 1).chunk(2, 1)
        return x * (1 + scale) + shift

    return (k,), Block("film", forward, film=film)


# The network ------------------------------------------------------------------------------------


class Network(nn.Module):
    """Stages run in turn; a second input joins before stage `join`; `taps` name the stages whose
    results are outputs."""

    def __init__(self, stages, join, merge, taps):
        super().__init__()
        self.stages = nn.ModuleList(stages)
        self.join = join
        self.merge = merge
        self.taps = taps

    def forward(self, x, *extra):
        results = []
        for i, stage in enumerate(self.stages):
            if i == self.join:
                x = self.merge(x, extra[0])
            x = stage(x)
            if i in self.taps:
                results.append(x)
        return tuple(results) if len(results) > 1 else results[0]


def fits(shape):
    return (all(n >= 1 for n in shape) and shape[0] <= MAX_CHANNELS * 2 and
            all(n <= MAX_SIDE for n in shape[1:]) and math.prod(shape) <= MAX_ELEMENTS)


def run_shape(module, *inputs):
    with torch.no_grad():
        out = module(*inputs)
    return tuple(out.shape[1:]), out


def choose(d, weighted):
    blocks, weights = zip(*weighted)
    return d.rng.choices(blocks, weights)[0]


def build(d):
    """Draws a network and its example inputs, or returns None where the draw does not fit."""
    if d.chance(0.05):
        shape = (d.int(4, 32),)
    else:
        shape = (d.pick(1, 3, 3, 4, *range(8, 33, 4)), d.int(6, 32), d.int(6, 32))
    d.note(f"input {shape}")
    inputs = [torch.randn(1, *shape)]
    x = inputs[0]
    count = d.pick(1, 2, 2, 3, 3, 4, 5, 6)
    join = d.int(0, count - 1) if len(shape) == 3 and d.chance(0.25) else -1
    merge = None
    stages = []
    shapes = []
    for i in range(count):
        if i == join:
            found = second_input(d, shape)
            if found is None:
                return None
            other, merge = found
            inputs.append(torch.randn(1, *other))
            shape, x = run_shape(merge, x, inputs[-1])
            if not fits(shape):
                return None
        for _ in range(8):
            make = flat_block if len(shape) == 1 else choose(d, SPATIAL_BLOCKS)
            mark = len(d.names)
            stage = make(d, shape)
            if stage is None:
                del d.names[mark:]
                continue
            stage.eval()
            try:
                out_shape, out = run_shape(stage, x)
            except (RuntimeError, ValueError):  # a setting that does not fit the shape
                del d.names[mark:]
                continue
            if fits(out_shape) and len(out_shape) in (1, 3):
                break
            del d.names[mark:]
        else:
            return None
        d.note("|")
        stages.append(stage)
        shapes.append(out_shape)
        shape, x = out_shape, out
    taps = {count - 1}
    if count > 1 and d.chance(0.25):
        taps.add(d.int(0, count - 2))
    return Network(stages, join, merge, taps).eval(), tuple(inputs)


@contextlib.contextmanager
def quiet():
    """Silences PyTorch while it builds and exports: its Python warnings, and what its C++ side
    writes to the terminal."""
    with warnings.catch_warnings(), tempfile.TemporaryFile() as sink:
        warnings.simplefilter("ignore")
        sys.stdout.flush()
        sys.stderr.flush()
        saved = [os.dup(1), os.dup(2)]
        os.dup2(sink.fileno(), 1)
        os.dup2(sink.fileno(), 2)
        try:
            yield
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            os.close(saved[0])
            os.close(saved[1])


def fix_boundary(model, network, inputs):
    """Writes the size of each output into the file where the exporter left it free (behind a
    padding that it works out at run time), and checks the boundary."""
    with torch.no_grad():
        results = network(*inputs)
    results = results if isinstance(results, tuple) else (results,)
    for value, result in zip(model.graph.output, results):
        dims = value.type.tensor_type.shape.dim
        if len(dims) != result.dim():
            raise ValueError(f"output {value.name} has rank {len(dims)}, not {result.dim()}")
        for dim, size in zip(dims, result.shape):
            if not dim.HasField("dim_value"):
                dim.Clear()
                dim.dim_value = size
            elif dim.dim_value != size:  # a ceil_mode pooling whose last window PyTorch drops
                raise ValueError(f"output {value.name} is declared {dims}, computed {result.shape}")
    for value in list(model.graph.input) + list(model.graph.output):
        tensor = value.type.tensor_type
        dims = [dim.dim_value for dim in tensor.shape.dim]
        if tensor.elem_type != onnx.TensorProto.FLOAT or len(dims) not in (2, 4) or dims[0] != 1:
            raise ValueError(f"{value.name} is not float32 [1,C,H,W] or [1,C]: {dims}")


def export(network, inputs, opset, folding):
    names = ["x", "y"][:len(inputs)]
    with torch.no_grad():
        results = network(*inputs)
    outputs = ["out", "aux"][:len(results) if isinstance(results, tuple) else 1]
    buffer = io.BytesIO()
    torch.onnx.export(network, inputs, buffer, opset_version=opset, do_constant_folding=folding,
                      input_names=names, output_names=outputs,
                      training=torch.onnx.TrainingMode.EVAL)
    model = onnx.load_from_string(buffer.getvalue())
    fix_boundary(model, network, inputs)
    onnx.checker.check_model(model, full_check=True)
    onnx.shape_inference.infer_shapes(model, check_type=True, strict_mode=True)
    return model


def attempt(seed, number):
    """One draw for a seed: (model, network, example inputs), or None where it fails."""
    rng = random.Random(f"{seed}/{number}")
    with torch.random.fork_rng(devices=[]), quiet():
        torch.manual_seed(rng.getrandbits(63))
        d = Draw(rng, rng.randint(MIN_OPSET, MAX_OPSET))
        folding = d.chance(0.6)
        built = build(d)
        if built is None:
            return None
        network, inputs = built
        try:
            model = export(network, inputs, d.opset, folding)
        except Exception:  # an exporter that cannot write this draw: draw again
            return None
    model.doc_string = (f"seed {seed}, opset {d.opset}, folding {int(folding)}: " +
                        " ".join(d.names))
    return model, network, inputs


def draw(seed):
    """The first draw of a seed that exports: (model, network, example inputs, its number)."""
    for number in range(ATTEMPTS):
        found = attempt(seed, number)
        if found is not None:
            return (*found, number)
    raise RuntimeError(f"no network could be exported for seed {seed}")


def generate(seed: int) -> onnx.ModelProto:
    """The network of a seed, exported. The same seed gives the same file."""
    return draw(seed)[0]


def survey(first, count, out):
    """Exports seeds first..first+count-1 and prints what it found."""
    times = []
    tries, opsets, kinds = collections.Counter(), collections.Counter(), collections.Counter()
    failed = 0
    for seed in range(first, first + count):
        start = time.perf_counter()
        try:
            model, _, _, number = draw(seed)
        except RuntimeError:
            failed += 1
            continue
        finally:
            times.append(time.perf_counter() - start)
        tries[number] += 1
        opsets[model.opset_import[0].version] += 1
        for node in model.graph.node:
            kinds[node.op_type] += 1
        if out:
            onnx.save(model, os.path.join(out, f"{seed}.onnx"))
    print(f"{count} seeds: {tries[0]} exported at the first draw ({100 * tries[0] / count:.1f} %), "
          f"{count - failed - tries[0]} at a later one, {failed} not at all")
    print(f"time per seed: mean {1000 * statistics.mean(times):.1f} ms, "
          f"median {1000 * statistics.median(times):.1f} ms, max {1000 * max(times):.1f} ms, "
          f"total {sum(times):.1f} s")
    print("opsets:", dict(sorted(opsets.items())))
    print("operators:", dict(kinds.most_common()))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("first", type=int, nargs="?", default=0)
    parser.add_argument("count", type=int, nargs="?", default=100)
    parser.add_argument("--out", help="folder that receives each file as <seed>.onnx")
    arguments = parser.parse_args()
    torch.set_num_threads(1)
    survey(arguments.first, arguments.count, arguments.out)
