// Between a host's interleaved elements and the runtime's planes of floats, in one pass.

#include <algorithm>
#include <limits>
#include <type_traits>

#include "pokt_core.h"

namespace pokt {
namespace {

template <typename Visit>
void withIntegerType(int32_t type, Visit visit) {
    switch (type) {
        case qel::kBuffInt8: return visit(int8_t{});
        case qel::kBuffUint8: return visit(uint8_t{});
        case qel::kBuffInt16: return visit(int16_t{});
        case qel::kBuffUint16: return visit(uint16_t{});
        default: return;
    }
}

/// Maps real values to whole steps from the zero point, within what both sides can store.
struct Quantiser {
    Quantiser(const Boundary& boundary, int32_t hostType)
        : scale(boundary.scale), zeroPoint(static_cast<float>(boundary.zeroPoint)) {
        for (const int32_t type : {boundary.type, hostType}) {
            withIntegerType(type, [this]<typename T>(T) {
                fewest = std::max(fewest, std::numeric_limits<T>::min() - zeroPoint);
                most = std::min(most, std::numeric_limits<T>::max() - zeroPoint);
            });
        }
    }

    float clamp(float steps) const { return std::min(std::max(steps, fewest), most); }

    /// Halves go to the even step, and NaN to step 0.
    float stepsOf(float real) const {
        constexpr float kRounder = 0x1.8p23f;  // a sum of this size has no room for a fraction
        const float steps = real / scale;
        return clamp(steps == steps ? steps : 0) + kRounder - kRounder;  // NOLINT(misc-redundant-*)
    }

    float scale;
    float zeroPoint;
    float fewest = std::numeric_limits<float>::lowest();
    float most = std::numeric_limits<float>::max();
};

#ifdef __x86_64__
template <typename Loop>
[[gnu::target("avx2"), gnu::flatten]] void runWithAvx2(Loop loop) {
    loop();
}
#endif

template <typename Loop>
void runWithBestIsa(Loop loop) {
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx2")) {
        return runWithAvx2(loop);
    }
#endif
    loop();
}

/// A channel count that is known when compiling lets the compiler use vector shuffles.
template <int kChannels, typename Move>
void forEachOfFewChannels(size_t pixelNum, Move move) {
    for (size_t pixel = 0; pixel < pixelNum; ++pixel) {
        for (size_t c = 0; c < kChannels; ++c) {
            move(pixel * kChannels + c, c * pixelNum + pixel);
        }
    }
}

/// Goes tile by tile, so that the interleaved side stays in the cache while the planes take turns.
template <typename Move>
void forEachOfManyChannels(size_t pixelNum, size_t channelNum, Move move) {
    constexpr size_t kTilePixels = 128;
    for (size_t first = 0; first < pixelNum; first += kTilePixels) {
        const size_t end = std::min(first + kTilePixels, pixelNum);
        for (size_t c = 0; c < channelNum; ++c) {
            for (size_t pixel = first; pixel < end; ++pixel) {
                move(pixel * channelNum + c, c * pixelNum + pixel);
            }
        }
    }
}

/// Calls move(index when interleaved, index in the planes) for every element.
template <typename Move>
void forEachElement(const Layout& layout, Move move) {
    const size_t pixelNum = static_cast<size_t>(layout.height) * layout.width;
    const size_t channelNum = layout.channels;
    runWithBestIsa([=] {
        switch (pixelNum == 1 ? 1 : channelNum) {
            case 1: return forEachOfFewChannels<1>(pixelNum * channelNum, move);
            case 2: return forEachOfFewChannels<2>(pixelNum, move);
            case 3: return forEachOfFewChannels<3>(pixelNum, move);
            case 4: return forEachOfFewChannels<4>(pixelNum, move);
            default: return forEachOfManyChannels(pixelNum, channelNum, move);
        }
    });
}

/// Calls `use` with the function that passes a real value through the boundary's type.
template <typename Use>
void withRealConversion(const Boundary& boundary, Use use) {
    if (boundary.type == qel::kBuffFloat32) {
        use([](float real) { return real; });
    } else {
        const Quantiser q(boundary, qel::kBuffFloat32);
        use([q](float real) { return q.stepsOf(real) * q.scale; });
    }
}

template <typename T, typename Convert>
void split(const Boundary& boundary, const T* host, Convert convert) {
    forEachElement(boundary, [=, planes = boundary.planes](size_t interleaved, size_t planar) {
        planes[planar] = convert(host[interleaved]);
    });
}

template <typename T, typename Convert>
void merge(const Boundary& boundary, T* host, Convert convert) {
    forEachElement(boundary, [=, planes = boundary.planes](size_t interleaved, size_t planar) {
        host[interleaved] = convert(planes[planar]);
    });
}

}  // namespace

void Boundary::upload(int32_t hostType, const void* host) const {
    if (hostType == qel::kBuffFloat32) {
        return withRealConversion(
            *this, [&](auto convert) { split(*this, static_cast<const float*>(host), convert); });
    }
    const Quantiser q(*this, hostType);
    withIntegerType(hostType, [&]<typename T>(T) {
        split(*this, static_cast<const T*>(host),
              [q](T stored) { return q.clamp(stored - q.zeroPoint) * q.scale; });
    });
}

void Boundary::download(int32_t hostType, void* host) const {
    if (hostType == qel::kBuffFloat32) {
        return withRealConversion(
            *this, [&](auto convert) { merge(*this, static_cast<float*>(host), convert); });
    }
    const Quantiser q(*this, hostType);
    withIntegerType(hostType, [&]<typename T>(T) {
        merge(*this, static_cast<T*>(host),
              [q](float real) { return static_cast<T>(q.stepsOf(real) + q.zeroPoint); });
    });
}

}  // namespace pokt
