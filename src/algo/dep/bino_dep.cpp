#include "algo/dep/bino_dep.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_contract.h"
#include "algo/dep/depth_map.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

enum Input { kLeft, kRight, kLeftAgain, kInputNum };

/// A master frame with so much black is a dark scene, whose black edges are no border.
constexpr float kBlackFrameShare = 0.1f;

/// In pixels. It keeps a measured value apart from the 0 of the border.
constexpr float kLeastDisparity = 0.01f;

int netIdFor(int devRotation) {
    const auto isAround = [=](int angle) {
        return devRotation >= angle - 45 && devRotation < angle + 45;
    };
    return isAround(90) || isAround(270) ? 0 : 1;
}

/// Unloads a network at the end of its scope.
class Unloader {
public:
    explicit Unloader(Net& net) : mNet(net) {}
    Unloader(const Unloader&) = delete;
    Unloader& operator=(const Unloader&) = delete;

    ~Unloader() {
        ZARN_LOGI("model unloaded");
        mNet.unload();
    }

private:
    Net& mNet;
};

/// The input as an image; an empty one when no format has its element type.
VImage viewOfInput(const qel::POKTBuff& input) {
    switch (input.buffType) {
        case qel::kBuffUint8: return imageOf(input, kVIFormatR8G8B8);
        case qel::kBuffUint16: return imageOf(input, kVIFormatR16G16B16);
        default: return {};
    }
}

/// The network gives the shift from the master to the deputy in its own pixels, which is negative.
int toDisparities(const qel::POKTBuff& output, Rows<uint16_t> map, float ratio) {
    const auto disparityOf = [=](float shift) {
        return std::max(-shift / ratio, float{kLeastDisparity});
    };
    switch (output.buffType) {
        case qel::kBuffFloat32:
            storeDepth(rowsOf<float>(output), map, disparityOf);
            return HBXResultSuccess;
        case qel::kBuffUint16:
            storeDepth(rowsOf<uint16_t>(output), map,
                       [=](uint16_t q) { return disparityOf(dequantise(output, q)); });
            return HBXResultSuccess;
        default:
            ZARN_LOGE("buffer type %d is not support!!", output.buffType);
            return HBXResultUnsupported;
    }
}

}  // namespace

ResImageInfo BinoDep::getResultImageInfo(const BinoDepProcParam& param) {
    return depthInfoOf(param.masterImg);
}

int BinoDep::checkModel() const {
    // fillNetInput and post answer for the element types.
    constexpr BuffContract kFrame{.channels = 3};
    return expectBuffers(mNet, {kFrame, kFrame, kFrame}, {{.channels = 1}});
}

int BinoDep::deinit() {
    mMasterRgb.release();
    mDeputyRgb.release();
    mDisparity.release();
    return HBXResultSuccess;
}

int BinoDep::process(BinoDepProcParam& param) {
    ZARN_REQUIRE(param.depData, HBXResultInvalidParam, "Invalid parameter! param.depData %p",
                 param.depData);

    const int netId = netIdFor(param.devRotation);
    int ret = mNet.load(mCfg->models[netId]);
    ZARN_REQUIRE(ret == HBXResultSuccess, ret, "mNet.load failed!");
    const Unloader unloader(mNet);
    ZARN_LOGI("direction %d netId %d model %s loaded", param.devRotation, netId,
              mCfg->models[netId].name);
    ZARN_RETURN_IF_ERROR(checkModel());

    constexpr bool kRotate = true;
    CropBorder border;
    ZARN_STEP("prev", prev(param, border, kRotate));
    ZARN_STEP("forward", mNet.forward());

    VImage view;
    ret = cropImg(VImage::fromApiImage(param.depData->depth), view, border);
    ZARN_CHECK(ret == HBXResultSuccess, HBXResultFailed);
    const float ratio = static_cast<float>(mNet.getIBuffs()[kLeft].buffWid) /
                        static_cast<float>(param.masterImg.width);
    ZARN_STEP("post", post(view, kRotate, ratio));
    param.depData->isValid = 1;
    return HBXResultSuccess;
}

int BinoDep::prev(const BinoDepProcParam& param, CropBorder& border, bool rotate) {
    ZARN_RETURN_IF_ERROR(convertFrames(VImage::fromApiImage(param.masterImg),
                                       VImage::fromApiImage(param.deputyImg), border));
    ZARN_DUMP("dep_bino_rgb_l", mMasterRgb);
    ZARN_DUMP("dep_bino_rgb_r", mDeputyRgb);

    VImage left, right;
    ZARN_STEP("cropImg", cropImg(mMasterRgb, left, border) | cropImg(mDeputyRgb, right, border));
    ZARN_DUMP("dep_bino_crop_l", left);
    ZARN_DUMP("dep_bino_crop_r", right);
    ZARN_DUMP("dep_bino_crop_f", left);

    if (rotate) {
        rotate180Rgb(left, left);
        rotate180Rgb(right, right);
    }
    return fillInputs(left, right);
}

int BinoDep::convertFrames(const VImage& master, const VImage& deputy, CropBorder& border) {
    ZARN_REQUIRE(deputy.size() == master.size(), HBXResultInvalidParam,
                 "Invalid parameter! masterImg is %dx%d, but deputyImg %dx%d", master.width,
                 master.height, deputy.width, deputy.height);
    const bool isBlack = isBlackImage(master, kBlackFrameShare);

    ZARN_RETURN_IF_ERROR(mMasterRgb.create(master.size(), kVIFormatR8G8B8));
    ZARN_RETURN_IF_ERROR(mDeputyRgb.create(deputy.size(), kVIFormatR8G8B8));
    const int masterCode = convertToRgb(master, mMasterRgb);
    ZARN_STEP("convert", masterCode | convertToRgb(deputy, mDeputyRgb));

    border = isBlack ? CropBorder{} : calcCropBorder(mMasterRgb);
    const int cropW = master.width - border.left - border.right;
    const int cropH = master.height - border.top - border.bottom;
    ZARN_LOGD("lSrcW %d lSrcH %d rSrcW %d rSrcH %d crop_ltrb %d %d %d %d cropW %d cropH %d",
              master.width, master.height, deputy.width, deputy.height, border.left, border.top,
              border.right, border.bottom, cropW, cropH);
    ZARN_REQUIRE(cropW > 0 && cropH > 0, HBXResultInvalidParam,
                 "the dark border (ltrb %d %d %d %d) leaves nothing of a %dx%d frame", border.left,
                 border.top, border.right, border.bottom, master.width, master.height);
    return HBXResultSuccess;
}

int BinoDep::fillInputs(const VImage& left, const VImage& right) {
    constexpr const char* kDumpNames[] = {"dep_bino_net_l", "dep_bino_net_r", "dep_bino_net_f"};
    const std::vector<qel::POKTBuff>& inputs = mNet.getIBuffs();
    const VImage leftView = viewOfInput(inputs[kLeft]);

    int fillCodes = HBXResultSuccess;
    for (int i = 0; i < kInputNum; ++i) {
        VImage view = viewOfInput(inputs[i]);
        const bool isRgb = view.format == kVIFormatR8G8B8;  // fillNetInput refuses any other
        const bool isLikeLeft = view.format == leftView.format && view.size() == leftView.size();
        if (isRgb && i == kLeftAgain && isLikeLeft) {
            copyRgb(leftView, view);
        } else if (isRgb) {
            ZARN_STEP("olmuResizeBilinear",
                      olmuResizeBilinear(i == kRight ? &right : &left, &view, nullptr));
        }
        ZARN_DUMP(kDumpNames[i], view);
        fillCodes |= fillNetInput(view, view, inputs[i].buffType);
    }
    return fillCodes;
}

int BinoDep::post(VImage view, bool rotate, float ratio) {
    const qel::POKTBuff& output = mNet.getOBuffs()[0];
    ZARN_RETURN_IF_ERROR(mDisparity.create(sizeOf(output), kVIFormatGrayU16));
    ZARN_RETURN_IF_ERROR(toDisparities(output, rowsOf<uint16_t>(mDisparity), ratio));

    // The master's pixels are done with, and at three bytes each they leave room for the map.
    VImage resized =
        rotate ? packedImage(mMasterRgb.view().data[0], view.size(), kVIFormatGrayU16) : view;
    ZARN_STEP("olmuResizeBilinear", olmuResizeBilinear(&mDisparity.view(), &resized, nullptr));
    if (rotate) {
        ZARN_RETURN_IF_ERROR(ImgOps::rotateU16(resized, view, 180, 1));
    }
    ZARN_DUMP_VIEWABLE("dep_bino_result", view);
    return HBXResultSuccess;
}

}  // namespace zarn
