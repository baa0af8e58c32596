/*
 * Finds the people in a frame, shows the region around them to a network and writes grey and
 * binary masks of body, skin and hair. Each request goes through region choice, input preparation,
 * inference and output, and stops at the first of these steps that returns an error. The region
 * and the normalised rotation travel along in a NetView, so that the output can be turned back and
 * placed in full-frame masks. The scratch images are members shared between the steps, so one
 * object can serve only one request at a time.
 */
#include "algo/seg/seg_portrait.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "algo/seg/seg_common.h"
#include "algo/seg/seg_gamma.h"
#include "algo/seg/seg_img_ops.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

// Positions of the network's outputs. Their order differs from that of PortraitResult, so the two
// must not be mixed.
enum Output { kSkinScores, kHairScores, kBodyScores };

/// People who cover more of the frame than this are not worth cutting out.
constexpr double kLargestRoiShare = 0.7;
// binaryMask compares strictly, so a grey value of 128 stays 0 and 129 becomes 255.
constexpr uint8_t kMaskThreshold = 128;

// Ties a binary mask to the grey map it is made from, with the names under which both are dumped.
struct Part {
    PortraitResult mask;
    PortraitResult grayMap;
    const char* maskDump;
    const char* grayDump;
};

constexpr Part kParts[] = {
    {kPortraitBody, kPortraitBodyGray, "portrait_seg_out_body_mask", "portrait_seg_out_body_gray"},
    {kPortraitSkin, kPortraitSkinGray, "portrait_seg_out_skin_mask", "portrait_seg_out_skin_gray"},
    {kPortraitHair, kPortraitHairGray, "portrait_seg_out_hair_mask", "portrait_seg_out_hair_gray"},
};

/// A 16-bit input takes the bytes themselves as its real values, and has no zero point.
template <typename T>
void fillInputWords(const VImage& rgb, const qel::POKTBuff& input) {
    // A byte of 100 at a scale of 0.5 is stored as 200; results beyond the range of T are clamped.
    fillInput<T>(input, rgb,
                 [scale = input.scale](float value, int) { return saturate<T>(value / scale); });
}

}  // namespace

// The detector is set up even when the configuration is not valid and the network is skipped. If
// the detector fails, the network is unloaded again, so that no half-initialised object keeps a
// model.
int PortraitSeg::init() {
    if (mCfg->isValid) {
        ZARN_RETURN_IF_ERROR(NetAlgo::init());
    }
    const int ret = mDet.init();
    if (ret != HBXResultSuccess) {
        mNet.unload();
    }
    return ret;
}

int PortraitSeg::deinit() {
    mResized.release();
    mRgb.release();
    mTurned.release();
    mDet.deinit();
    return NetAlgo::deinit();
}

int PortraitSeg::checkModel() const {
    // The types are tested where the buffers are filled and read.
    return expectBuffers(mNet, {{.channels = 3}},
                         {{.channels = 1}, {.channels = 1}, {.channels = 1}});
}

int PortraitSeg::checkRequest(const PortraitSegProcParam& param) const {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_RETURN_IF_ERROR(checkImage(param.image));
    ZARN_RETURN_IF_ERROR(checkRotation(param.rotation));
    const auto& datas = param.segDatas;
    // All six entries are needed, because post() writes each grey map and each mask without
    // testing the pointers again.
    ZARN_REQUIRE(std::ranges::count(datas, nullptr) == 0, HBXResultInvalidParam,
                 "Invalid parameter! param.segDatas %p %p %p %p", datas[0], datas[1], datas[2],
                 datas[3]);
    return HBXResultSuccess;
}

int PortraitSeg::process(PortraitSegProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkRequest(param));

    const int rotation = normaliseRotation(param.rotation);
    const VImage source = VImage::fromApiImage(param.image);
    const VRect roi = calcRoi(param, rotation);
    const VImage region = cropRoiImg(source, roi);
    ZARN_DUMP_VIEWABLE("seg_portrait_roi_img", region);

    ZARN_TIMED_STEP("prev", prev(region, rotation));
    ZARN_TIMED_STEP("forward", mNet.forward());
    ZARN_TIMED_STEP("post", post(param, {source.size(), roi, rotation}));

    // The region is reported only after all masks are made, and only if the caller gave room for
    // it; just the first object is used.
    if (param.objData && param.objData->objs) {
        param.objData->isValid = 1;
        param.objData->objs[0].isValid = 1;
        setBox(param.objData->objs[0], roi);
    }
    return HBXResultSuccess;
}

// Joins the detector's boxes with the caller's. In a 1000 x 1000 frame a union of 500 x 600 has a
// share of 0.3 and gets a margin of 600 / 8 = 75 on each side; above 0.7 the whole frame is taken.
VRect PortraitSeg::calcRoi(const PortraitSegProcParam& param, int rotation) {
    segDetProcParam found{.rotation = rotation, .image = param.image};
    mDet.detectProcess(found);  // a failure only leaves no boxes

    const VImage source = VImage::fromApiImage(param.image);
    BoxUnion people(source.size());
    for (int i = 0; i < found.objNum; ++i) {
        people.add(boxOf(found.objs[i]));
    }
    for (int i = 0; i < param.objNum; ++i) {
        people.add(boxOf(param.objInfos[i]));
    }
    // Without any box the union is still the inside-out frame: both sides are negative, their
    // product is the frame's area, and the share of 1 selects the whole frame.
    const double share = static_cast<double>(people.width()) *
                         static_cast<double>(people.height()) /
                         (static_cast<double>(source.width) * source.height);
    const VRect box = share <= kLargestRoiShare
                          ? people.withMargin(std::max(people.width(), people.height()))
                          : wholeRect(source.size());
    return settleRoi(box, source);
}

int PortraitSeg::prev(const VImage& region, int rotation) {
    const int type = input().buffType;
    const bool takesBytes = type == qel::kBuffUint8;
    // Tested before anything is written, as the type decides which buffers are needed and how the
    // input is filled.
    ZARN_REQUIRE(takesBytes || type == qel::kBuffInt16 || type == qel::kBuffUint16,
                 HBXResultUnsupported, "unsupported pokt buff type %d", type);

    ZARN_RETURN_IF_ERROR(mResized.create(sizeOf(input()), region.format));
    if (!takesBytes) {
        ZARN_RETURN_IF_ERROR(mRgb.create(sizeOf(input()), kVIFormatR8G8B8));
    }
    VImage resized = mResized;
    // A byte input is itself the target of the conversion, which saves a copy. For 16-bit inputs
    // the same steps run in mRgb and the words are filled from it afterwards.
    const VImage rgb = takesBytes ? imageOf(input(), kVIFormatR8G8B8) : mRgb.view();

    ZARN_TIMED_STEP("resize", olmuResizeBilinear(&region, &resized, nullptr));
    ZARN_TIMED_STEP("convert", ImgOps::convert(rgb, resized, rotation));
    // The light is measured on the resized picture in its source format, while the curve changes
    // `rgb` in place. This has to come before the words are filled, or they would hold uncorrected
    // values.
    ZARN_TIMED("gamma_transform", gammaTransform(resized, rgb));
    if (type == qel::kBuffInt16) {
        fillInputWords<int16_t>(rgb, input());
    } else if (type == qel::kBuffUint16) {
        fillInputWords<uint16_t>(rgb, input());
    }
    ZARN_DUMP_VIEWABLE(numbered("portrait_seg_net_in_", rotation), rgb);
    return HBXResultSuccess;
}

int PortraitSeg::post(const PortraitSegProcParam& param, const NetView& view) {
    const auto result = [&](PortraitResult index) {
        return VImage::fromApiImage(param.segDatas[index]->mask);
    };
    // All grey maps come first, since the loop below derives the binary masks from them.
    ZARN_TIMED_STEP("post_skin", postMask(result(kPortraitSkinGray), view, output(kSkinScores)));
    ZARN_TIMED_STEP("post_hair", postMask(result(kPortraitHairGray), view, output(kHairScores)));
    ZARN_TIMED_STEP("post_body", postMask(result(kPortraitBodyGray), view, output(kBodyScores)));

    for (const Part& part : kParts) {
        ZARN_TIMED_STEP("binaryMask", SegImgOps::binaryMask(result(part.grayMap), result(part.mask),
                                                            UINT8_MAX, 0, kMaskThreshold));
        // Set part by part, once both images of the pair are written; if a later part fails, the
        // earlier ones stay marked as valid.
        param.segDatas[part.grayMap]->isValid = 1;
        param.segDatas[part.mask]->isValid = 1;
        ZARN_DUMP_VIEWABLE(part.grayDump, result(part.grayMap));
        ZARN_DUMP_VIEWABLE(part.maskDump, result(part.mask));
    }
    return HBXResultSuccess;
}

int PortraitSeg::postMask(const VImage& grayMap, const NetView& view, const qel::POKTBuff& scores) {
    const bool revert = mCfg->IfRevert != 0;
    // Outside the region the network saw nothing, so the mask gets the value that a score of zero
    // has there: 0, or 255 when inverted. The fill must come first, because writeRoiMask then
    // overwrites only the region.
    fillRows(rowsOf(grayMap), revert ? UINT8_MAX : 0);
    return writeRoiMask(scores, view, revert, grayMap, mTurned);
}

}  // namespace zarn
