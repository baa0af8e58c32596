#pragma once

#include "algo/base/algo.h"
#include "algo/base/net_model.h"
#include "algo/dep/dep_config.h"
#include "image/image.h"

namespace zarn {

struct BinoDepProcParam {
    VImageF masterImg{};
    VImageF deputyImg{};
    int32_t devRotation = 0;
    float uiZoomRatio = 0;  ///< not used
    ZARNDepData* depData = nullptr;
};

/// The number of pixels to cut off each side of a frame.
struct CropBorder {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const CropBorder&) const = default;
};

/// Disparity from the frames of two cameras. The device rotation selects one of two networks, so
/// each call loads and unloads its own.
class BinoDep : public AlgoBase<BinoDepProcParam> {
public:
    /// The section outlives the algorithm.
    explicit BinoDep(const BinoDepConfig* cfg) : mCfg(cfg) {}

    static ResImageInfo getResultImageInfo(const BinoDepProcParam& param);

    int init() override { return HBXResultSuccess; }
    int process(BinoDepProcParam& param) override;
    int deinit() override;

    // The preparation of frames (bino_frames.cpp).

    /// Whether at least the share `ratio` of an NV12, NV21 or three-byte image is pure black.
    static bool isBlackImage(const VImage& image, float ratio);

    /// The outer lines of a three-byte image that are a tenth or more black, such as rectification
    /// leaves: at most 15 on each side.
    static CropBorder calcCropBorder(const VImage& image);

    /// NV12 or NV21 to R8G8B8 or B8G8R8 of the same size. Any other destination is left alone.
    static int convertToRgb(const VImage& src, VImage dst);

    /// Makes `dst` the view of a GrayU16 or R8G8B8 image without its border.
    static int cropImg(const VImage& src, VImage& dst, const CropBorder& border);

    /// Both take three-byte images of one size; the rotation also works in place.
    static void rotate180Rgb(const VImage& src, const VImage& dst);
    static void copyRgb(const VImage& src, const VImage& dst);

    /// Writes the bytes of `src` into the memory of `dst`, without row padding, as elements that
    /// span the range of an integer buffer type. Only uint8 works in place.
    static int fillNetInput(const VImage& dst, const VImage& src, int buffType);

private:
    int checkModel() const;

    /// With `rotate` the network sees the frames, and answers, upside down.
    int prev(const BinoDepProcParam& param, CropBorder& border, bool rotate);
    int convertFrames(const VImage& master, const VImage& deputy, CropBorder& border);
    int fillInputs(const VImage& left, const VImage& right);

    /// `ratio` is the network's width over the frame's.
    int post(VImage view, bool rotate, float ratio);

    const BinoDepConfig* mCfg;
    Net mNet;

    // The only frame-sized images. Touching fresh memory costs more than all the work on it, so
    // they stay from call to call, and every step works within them.
    Image mMasterRgb;
    Image mDeputyRgb;
    Image mDisparity;  ///< at the network's size
};

}  // namespace zarn
