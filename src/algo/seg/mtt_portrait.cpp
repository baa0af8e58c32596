/*
 * Turns a frame, a body mask and a hair mask into one matte for the frame and one mask for each
 * planned tile. A request is checked in full before any result is written; then the planner picks
 * the tiles and they are handled one after another. For each tile the network's inputs are filled,
 * the network runs, and its alpha is refined and pasted into the frame's mask. The tiles share the
 * network's buffers and the scratch images, so one must be finished before the next begins.
 */
#include "algo/seg/mtt_portrait.h"

#include <new>

#include "algo/base/img_ops.h"
#include "algo/base/records.h"
#include "algo/seg/mtt_debug.h"
#include "algo/seg/seg_common.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

constexpr int kMinNetSide = 8;

/// This many pixels around its soft edge, the alpha is trusted over the trimap.
constexpr int kEdgeRadius = 3;

/// ZARNObjMask::kind of a tile.
constexpr int kTileKind = 1;

bool isMaskFormat(int format) {
    return format == kVIFormatGray;
}

// A negative objNum would turn into a huge size here, so checkRequest tests it before its own
// call.
std::span<const ZARNObjInfo> objectsOf(const MttPortraitProcParam& param) {
    return {param.objInfos, static_cast<size_t>(param.objNum)};
}

void dumpTile(int index, const char* suffix, const VImage& image) {
    if (dumpsOn()) {
        mtt::dumpSegImage(numbered("mtt_portrait_tile", index) + suffix, image);
    }
}

/// Runs a step that allocates tables of indices.
template <typename Step>
int withTables(Step step) {
    // Only a failed allocation becomes a result code; other exceptions pass through, and whatever
    // the step returns is dropped.
    try {
        step();
        return HBXResultSuccess;
    } catch (const std::bad_alloc&) {
        ZARN_LOGE("malloc memory failed!");
        return HBXResultNoMemory;
    }
}

// `dst` is a copy of the view only, so the pixels written are the caller's.
int resize(const VImage& src, VImage dst) {
    return olmuResizeBilinear(&src, &dst, nullptr);
}

int expand(const VImage& band, VImage expanded) {
    return olmuImgExpand(&band, &expanded, kEdgeRadius, 1, 0);
}

}  // namespace

int MttPortrait::init() {
    // With an invalid configuration the base class is not initialised, yet this reports success; a
    // request then meets the loaded check in checkRequest.
    return mCfg->isValid ? NetAlgo::init() : HBXResultSuccess;
}

int MttPortrait::deinit() {
    // The next request creates these again as it needs them.
    for (Image* scratch : {&mResized, &mGuide, &mBand, &mExpanded}) {
        scratch->release();
    }
    return NetAlgo::deinit();
}

ResImageInfo MttPortrait::getSegInfo() const {
    ZARN_REQUIRE(mNet.isLoaded(), ResImageInfo{}, "MttPortrait::getSegInfo: mNet not loaded");
    return grayInfoOf(output());
}

bool MttPortrait::hasAllBuffers() const {
    return mNet.getIBuffs().size() >= 2 && mNet.getOBuffs().size() >= 2;
}

/// Too few buffers and wrong sizes are refused with each request; getSegInfo needs one output.
int MttPortrait::checkModel() const {
    return hasAllBuffers() ? expectBuffers(mNet, {kRgbBytes, kGrayBytes}, {kGrayBytes, kGrayBytes})
                           : expectOutput(mNet, 0, {});
}

int MttPortrait::checkRequest(const MttPortraitProcParam& param) const {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_RETURN_IF_ERROR(checkImage(param.srcImg));
    ZARN_RETURN_IF_ERROR(checkRotation(param.rotation));
    ZARN_RETURN_IF_ERROR(checkImage(param.mask0, isMaskFormat));
    ZARN_RETURN_IF_ERROR(checkImage(param.mask2, isMaskFormat));
    ZARN_REQUIRE(param.segData && param.segData->objMasks, HBXResultInvalidParam,
                 "Invalid parameter! param.segData %p segData->objMasks %p", param.segData,
                 param.segData ? param.segData->objMasks : nullptr);
    ZARN_REQUIRE(param.objNum >= 1 && param.objInfos, HBXResultInvalidParam,
                 "Invalid parameter! param.objNum %d param.objInfos %p", param.objNum,
                 param.objInfos);

    // Comes after the test of objNum and objInfos, from which the span is built. The limit bounds
    // the planner's cubic running time.
    const int headsAndFaces = mtt::countHeadsAndFaces(objectsOf(param));
    ZARN_REQUIRE(headsAndFaces <= mtt::kMaxHeadsAndFaces, HBXResultInvalidParam,
                 "Invalid parameter! %d heads and faces, at most %d", headsAndFaces,
                 mtt::kMaxHeadsAndFaces);
    // A precondition of the planner, which does not test it.
    ZARN_REQUIRE(mCfg->maxTiles >= 1, HBXResultInvalidParam,
                 "Invalid configuration! maxTiles %d leaves no room for a tile", mCfg->maxTiles);
    return checkBufferSizes(normaliseRotation(param.rotation));
}

int MttPortrait::checkBufferSizes(int rotation) const {
    // Must come first, since the sizes below are read from the second buffers too.
    ZARN_REQUIRE(hasAllBuffers(), HBXResultNotReady,
                 "MttPortrait: model buffer count mismatch (iBuffs=%zu oBuffs=%zu, expect ≥2 each)",
                 mNet.getIBuffs().size(), mNet.getOBuffs().size());
    const VSize in = rgbInput().size();
    const VSize guide = guideInput().size();
    const VSize out = alphaOutput().size();
    const VSize trimap = trimapOutput().size();
    // Testing the first input and the alpha is enough, as the two checks below hold the other
    // buffers to the same sizes.
    ZARN_REQUIRE(std::min({in.width, in.height, out.width, out.height}) >= kMinNetSide,
                 HBXResultNotReady, "MttPortrait: model dim too small (in=%dx%d out=%dx%d)",
                 in.width, in.height, out.width, out.height);
    ZARN_REQUIRE(guide == in, HBXResultNotReady,
                 "MttPortrait: iBuffs[1] (body) %dx%d != iBuffs[0] (rgb) %dx%d", guide.width,
                 guide.height, in.width, in.height);
    // composeMatte goes through the rows of the alpha and the trimap together.
    ZARN_REQUIRE(trimap == out, HBXResultNotReady,
                 "MttPortrait: oBuffs[1] (trimap) %dx%d != oBuffs[0] (alpha) %dx%d", trimap.width,
                 trimap.height, out.width, out.height);
    // The scratch images keep the buffers' size and are turned into them, so a quarter turn must
    // not change the shape: 512x512 passes, while 512x384 would become 384x512.
    ZARN_EXPECT_MODEL(mNet, turned(in, rotation) == in && turned(out, rotation) == out,
                      "rotation %d needs square buffers (in=%dx%d out=%dx%d)", rotation, in.width,
                      in.height, out.width, out.height);
    return HBXResultSuccess;
}

int MttPortrait::process(MttPortraitProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkRequest(param));
    // A refused request leaves the caller's result as it was. From here on, a failure leaves it
    // marked invalid with no objects, though some masks may already have been written.
    param.segData->objNum = 0;
    param.segData->isValid = 0;

    // The rotation is normalised because the planner takes only 0, 90, 180 or 270; it turns the
    // four margins by rotation / 90 places.
    const mtt::PlanRequest request{.source = VImage::fromApiImage(param.srcImg),
                                   .body = VImage::fromApiImage(param.mask0),
                                   .hair = VImage::fromApiImage(param.mask2),
                                   .rotation = normaliseRotation(param.rotation),
                                   .objects = objectsOf(param),
                                   .roiBox = param.roiBox,
                                   .net = sizeOf(input())};
    mtt::TilePlan plan;
    ZARN_TIMED("plan", plan = mtt::plan(request, *mCfg));
    ZARN_TIMED_STEP("proc", proc(request, plan, *param.segData));
    return HBXResultSuccess;
}

int MttPortrait::proc(const mtt::PlanRequest& request, const mtt::TilePlan& plan,
                      ZARNObjSegData& segData) {
    // Still a success, but isValid stays 0 as process set it and the masks are not written, so a
    // caller has to look at isValid too.
    if (plan.tiles.empty() || isEmpty(plan.roiSrc)) {
        ZARN_LOGW("proc: empty tiles / roiSrc, skip");
        return HBXResultSuccess;
    }
    const VImage whole = VImage::fromApiImage(segData.mask);
    // The body mask is the ground on which the tiles are pasted and remains wherever no tile lies.
    // Done after the loop, this would wipe out the mattes.
    ZARN_TIMED_STEP("resize", resize(request.body, whole));

    const auto tileNum = static_cast<int>(plan.tiles.size());
    // objMasks is indexed by tile, so the caller's array needs an entry for each one.
    assert(tileNum <= getMaxTiles());
    for (int i = 0; i < tileNum; ++i) {
        ZARN_TIMED_STEP("procOnTile",
                        procOnTile(request, plan.tiles[i], i, whole, segData.objMasks[i]));
    }
    // Set only once all tiles have succeeded. If the third of four fails, the first two entries
    // are marked valid but the whole is not.
    segData.isValid = 1;
    segData.objNum = tileNum;
    setBox(segData, wholeRect(request.source.size()));
    return HBXResultSuccess;
}

int MttPortrait::procOnTile(const mtt::PlanRequest& request, const VRect& tile, int index,
                            const VImage& whole, ZARNObjMask& object) {
    ZARN_TIMED_STEP("prevOnTile", prevOnTile(request, tile));
    dumpTile(index, "_net_i0", rgbInput());
    dumpTile(index, "_net_i1", guideInput());

    ZARN_TIMED_STEP("forward", mNet.forward());
    dumpTile(index, "_net_o0", alphaOutput());
    dumpTile(index, "_net_o1", trimapOutput());

    ZARN_TIMED_STEP("postOnTile", postOnTile(request.rotation, {whole, tile, request.source.size()},
                                             VImage::fromApiImage(object.mask)));
    // This is the whole frame's mask, so each dump also shows the tiles pasted before.
    dumpTile(index, "_matt", whole);

    object.isValid = 1;
    object.id = index;
    object.kind = kTileKind;
    setBox(object, tile);
    return HBXResultSuccess;
}

int MttPortrait::prevOnTile(const mtt::PlanRequest& request, const VRect& tile) {
    // The crop is shrunk in the source's own format, so that colour conversion and turning handle
    // only as many pixels as the network takes.
    ZARN_RETURN_IF_ERROR(mResized.create(request.net, request.source.format));
    ZARN_RETURN_IF_ERROR(mGuide.create(request.net, kVIFormatGray));

    const VSize frame = request.source.size();
    // The masks may differ in size from the source and from each other, so each window gets the
    // tile together with the frame that the tile is measured in.
    const mtt::MaskWindow body(request.body, tile, frame);
    const mtt::MaskWindow hair(request.hair, tile, frame);
    ZARN_RETURN_IF_ERROR(withTables([&] { mtt::sampleUnion(body, hair, mGuide); }));
    ZARN_TIMED_STEP("resize_neti0", resize(crop(request.source, tile), mResized));
    // The destination comes first here, but second in grayRotate below. Both inputs must get the
    // same rotation, or the guide would not lie on the picture.
    ZARN_TIMED_STEP("convert", ImgOps::convert(rgbInput(), mResized, request.rotation));
    ZARN_TIMED_STEP("rotate", ImgOps::grayRotate(mGuide, guideInput(), request.rotation));
    return HBXResultSuccess;
}

int MttPortrait::postOnTile(int rotation, const mtt::MaskWindow& whole, const VImage& objectMask) {
    const VImage alpha = alphaOutput();
    ZARN_RETURN_IF_ERROR(mBand.create(alpha.size(), kVIFormatGray));
    ZARN_RETURN_IF_ERROR(mExpanded.create(alpha.size(), kVIFormatGray));

    mtt::markSoftEdge(rowsOf(alpha), rowsOf(mBand));
    ZARN_TIMED_STEP("expand", expand(mBand, mExpanded));
    // Overwrites mBand: until here it holds the band around the soft edge, afterwards the finished
    // matte, still turned as the network saw it.
    mtt::composeMatte(rowsOf(alpha), rowsOf(trimapOutput()), rowsOf(mExpanded), rowsOf(mBand));
    // Turns the matte back to the frame's orientation. It has to precede the paste, which reads
    // the object's mask and not mBand.
    ZARN_TIMED_STEP("rotate", ImgOps::grayRotate(mBand, objectMask, backTurn(rotation)));
    return withTables([&] { mtt::pasteMatte(objectMask, whole); });
}

}  // namespace zarn
