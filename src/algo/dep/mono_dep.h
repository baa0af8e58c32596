#pragma once

#include "algo/base/net_algo.h"
#include "algo/dep/dep_config.h"
#include "image/image.h"

namespace zarn {

struct MonoDepProcParam {
    VImageF srcImg{};
    int32_t devRotation = 0;
    float uiZoomRatio = 0;
    ZARNDepData* depData = nullptr;
};

/// Brings a GrayU16 map to the scale of the result, also in place. With `metricMode` 0 it is
/// stretched over 0 to 25500. Otherwise its values count as inverse distances, and become the
/// disparities of two cameras `baseline` apart. `shortWidth` and `focalLength` are in pixels.
void normalizeDepth(const VImage& src, const VImage& dst, int metricMode, int shortWidth,
                    float focalLength, float baseline);

/// Relative or metric depth from a single frame.
class MonoDep : public NetAlgo<MonoDepProcParam, MonoDepConfig> {
public:
    using NetAlgo::NetAlgo;

    static ResImageInfo getResultImageInfo(const MonoDepProcParam& param);

    int init() override;
    int process(MonoDepProcParam& param) override;
    int deinit() override;

    /// Writes an R8G8B8 image, less each channel's mean, into a 16-bit input of its size.
    static int fillNetInput(const qel::POKTBuff& input, const VImage& rgb);

    /// Writes (q + vOffset) * vScale of each 16-bit element q into a GrayU16 image, in hundredths.
    static int invQuant(const VImage& dst, const qel::POKTBuff& output, float vScale,
                        float vOffset);

private:
    int checkModel() const override;
    int prev(const MonoDepProcParam& param, int rotation);
    int post(const MonoDepProcParam& param, int rotation);
    int turnBackAndResize(VImage result, int rotation);

    static void dumpImage(const char* name, const VImage& image);

    // At the network's sizes.
    Image mRgb;
    Image mDepth;
    Image mTurned;  ///< mDepth as the frame lies
};

}  // namespace zarn
