#pragma once

// Vectors for the loops that the compiler does not vectorise well by itself. The headers of
// base/simd/, which this one gathers, are the only place for intrinsics.
//
// Such a loop is written once, in a file *.simd.cpp, between ZARN_SIMD_BEGIN and ZARN_SIMD_END and
// after all includes. The build compiles the file once per instruction set, into zarn::baseline and
// zarn::avx2; base/dispatch.h declares and picks the forms. Only the code between the two macros is
// compiled for AVX2, so no shared inline function can end up with instructions that a processor
// lacks.

#include "base/dispatch.h"
#include "base/simd/arithmetic.h"
#include "base/simd/pixels.h"
#include "base/simd/shuffles.h"
#include "base/simd/vectors.h"

ZARN_SIMD_BEGIN

/// Covers [0, count) with `block(x)`, which handles `kStep` items from x on. The last block is
/// moved back to end at `count`, so it must be harmless to do an item twice. A row shorter than one
/// block goes through `item(x)`.
template <int kStep, typename Block, typename Item>
inline void forEachBlock(int count, Block block, Item item) {
    if (count < kStep) {
        for (int x = 0; x < count; ++x) {
            item(x);
        }
        return;
    }
    for (int x = 0; x < count - kStep; x += kStep) {
        block(x);
    }
    block(count - kStep);
}

ZARN_SIMD_END
