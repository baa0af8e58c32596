// yuvWarp2rgbWithNormlize. It works on runs of two rows. Only the fetching goes pixel by pixel; the
// steps before and after it work on whole arrays, which the compiler vectorises.

#include <cmath>
#include <cstring>

#include "algo/base/net_input.h"
#include "algo/fot/affine.h"
#include "qel/timing.h"

namespace zarn {
namespace {

constexpr int kRunLength = 48;
constexpr int kBlockNum = kRunLength / 2;  ///< each 2 x 2 pixels share one chroma sample

// Limited-range BT.601 in fixed point.
constexpr int kFractionBits = 13;
constexpr int kBlackLuma = 16;
constexpr int kNeutralChroma = 128;
constexpr int kLumaGain = 9535;
constexpr int kRedPerV = 13074;
constexpr int kGreenPerV = -6660;
constexpr int kGreenPerU = -3203;
constexpr int kBluePerU = 16531;

/// Destination pixel (u, v) shows the source at start + u * columnStep + v * rowStep.
struct SampleGrid {
    explicit SampleGrid(const Matrix3& toFrame) {
        const auto sourceOf = [a = toFrame[0], q = toFrame[3], &toFrame](float u, float v) {
            const float du = u - toFrame[2];
            const float dv = v - toFrame[5];
            const float det = a * a + q * q;
            return VPointF{(a * du + q * dv) / det, (a * dv - q * du) / det};
        };
        start = sourceOf(0, 0);
        columnStep = {sourceOf(1, 0).x - start.x, sourceOf(1, 0).y - start.y};
        rowStep = {sourceOf(0, 1).x - start.x, sourceOf(0, 1).y - start.y};
    }

    VPointF start{}, columnStep{}, rowStep{};
};

/// Where the pixels of a run fall on one axis of the source.
struct Axis {
    void locate(float start, float columnStep, float rowOffset, int left, int sourceSize) {
        constexpr float kFarOutside = 1 << 30;  // an int still holds it
        for (int i = 0; i < kRunLength; ++i) {
            const float exact = start + static_cast<float>(left + i) * columnStep + rowOffset;
            const float position = std::abs(exact) < kFarOutside ? exact : kFarOutside;
            const int whole = static_cast<int>(position);  // so down to -1 is still inside
            index[i] = std::max(std::min(whole, sourceSize - 2), 0);
            fraction[i] = std::abs(position - static_cast<float>(whole));
            inside[i] = index[i] == whole ? UINT8_MAX : 0;
        }
    }

    int index[kRunLength];  ///< the first of two neighbours, which both exist
    float fraction[kRunLength];
    int inside[kRunLength];  ///< 255 or 0
};

/// Two neighbouring bytes, the first one lowest.
inline uint16_t loadPair(const uint8_t* first) {
    uint16_t pair;
    std::memcpy(&pair, first, sizeof pair);
    return pair;
}

inline int interpolate(int topLeft, int topRight, int bottomLeft, int bottomRight, float fx,
                       float fy) {
    const auto across = [fx](int left, int right) {
        return fx * static_cast<float>(right) + (1 - fx) * static_cast<float>(left);
    };
    return static_cast<int>(fy * across(bottomLeft, bottomRight) +
                            (1 - fy) * across(topLeft, topRight));
}

class RunWarper {
public:
    RunWarper(const VImage& frame, const SampleGrid& grid)
        : mLuma(rowsOf(frame)),
          mChroma(rowsOf(frame, 1)),
          mSize(frame.size()),
          mUShift(frame.format == kVIFormatNV12 ? 0 : 8),
          mGrid(grid) {}

    /// Fills at most kRunLength pixels of the rows v and v + 1, from column `left` on.
    void warp(Rows<float> dst, int left, int v, int count) {
        locate(left, v);
        sampleChroma();
        storeRow(dst.row(v) + 3 * left, count);
        locate(left, v + 1);
        storeRow(dst.row(v + 1) + 3 * left, count);
    }

private:
    void locate(int left, int v) {
        const auto row = static_cast<float>(v);
        mX.locate(mGrid.start.x, mGrid.columnStep.x, row * mGrid.rowStep.x, left, mSize.width);
        mY.locate(mGrid.start.y, mGrid.columnStep.y, row * mGrid.rowStep.y, left, mSize.height);
    }

    /// Samples each block's chroma at its upper right pixel.
    void sampleChroma() {
        const int lastColumn = (mSize.width - 2) & ~1;
        const int lastRow = mSize.height / 2 - 1;
        int corners[4][kBlockNum];
        for (int block = 0; block < kBlockNum; ++block) {
            const int column = mX.index[2 * block + 1] & ~1;
            const int nextColumn = std::min(column + 2, lastColumn);
            const int row = mY.index[2 * block + 1] >> 1;
            const uint8_t* top = mChroma.row(row);
            const uint8_t* bottom = mChroma.row(std::min(row + 1, lastRow));
            corners[0][block] = loadPair(top + column);
            corners[1][block] = loadPair(top + nextColumn);
            corners[2][block] = loadPair(bottom + column);
            corners[3][block] = loadPair(bottom + nextColumn);
        }
        for (int block = 0; block < kBlockNum; ++block) {
            const auto sample = [&](int shift) {
                const auto at = [&](int corner) { return corners[corner][block] >> shift & 0xFF; };
                return interpolate(at(0), at(1), at(2), at(3), mX.fraction[2 * block + 1] / 2,
                                   mY.fraction[2 * block + 1]) -
                       kNeutralChroma;
            };
            const int u = sample(mUShift);
            const int v = sample(8 - mUShift);
            constexpr int kHalf = 1 << (kFractionBits - 1);
            mRed[2 * block] = mRed[2 * block + 1] = kRedPerV * v + kHalf;
            mGreen[2 * block] = mGreen[2 * block + 1] = kGreenPerV * v + kGreenPerU * u + kHalf;
            mBlue[2 * block] = mBlue[2 * block + 1] = kBluePerU * u + kHalf;
        }
    }

    void storeRow(float* __restrict to, int count) const {
        int top[kRunLength];
        int bottom[kRunLength];
        for (int i = 0; i < count; ++i) {
            const uint8_t* first = mLuma.row(mY.index[i]) + mX.index[i];
            top[i] = loadPair(first);
            bottom[i] = loadPair(first + mLuma.stride());
        }
        for (int i = 0; i < count; ++i) {
            const int y = interpolate(top[i] & 0xFF, top[i] >> 8, bottom[i] & 0xFF, bottom[i] >> 8,
                                      mX.fraction[i], mY.fraction[i]);
            const int luma = std::max(y - kBlackLuma, 0) * kLumaGain;
            const int ceiling = mX.inside[i] & mY.inside[i];
            const auto channel = [=](int chroma) {
                return normaliseFaceByte(
                    std::min(std::max((luma + chroma) >> kFractionBits, 0), ceiling));
            };
            to[3 * i] = channel(mRed[i]);
            to[3 * i + 1] = channel(mGreen[i]);
            to[3 * i + 2] = channel(mBlue[i]);
        }
    }

    Rows<const uint8_t> mLuma;
    Rows<const uint8_t> mChroma;
    VSize mSize;
    int mUShift;  ///< where U lies in a pair, in bits
    SampleGrid mGrid;

    Axis mX, mY;
    int mRed[kRunLength], mGreen[kRunLength], mBlue[kRunLength];  ///< what chroma adds to each
};

}  // namespace

int yuvWarp2rgbWithNormlize(const VImage& src, const VImage& dst, const AffineInfo& aff) {
    const qel::ScopeTrace trace("yuvWarp2rgbWithNormlize");
    if (!isNV(src.format)) {
        return HBXResultSuccess;
    }
    if (dst.width % 2 != 0 || dst.height % 2 != 0) {
        return HBXResultNotReady;
    }
    const Rows<float> cells(reinterpret_cast<float*>(dst.data[0]), 3 * dst.width, dst.height,
                            dst.stride[0]);
    if (src.width < 2 || src.height < 2) {  // no position has its four neighbours
        fillRows(cells, normaliseFaceByte(0));
        return HBXResultSuccess;
    }
    vectorised([=, grid = SampleGrid(aff.affineMat)] {
        RunWarper warper(src, grid);
        for (int v = 0; v < dst.height; v += 2) {
            for (int u = 0; u < dst.width; u += kRunLength) {
                warper.warp(cells, u, v, std::min(kRunLength, dst.width - u));
            }
        }
    });
    return HBXResultSuccess;
}

}  // namespace zarn
