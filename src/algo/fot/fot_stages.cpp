// One run of a landmark network: from the image into its input, and from its heatmaps back.

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/landmarks.h"
#include "algo/base/net_input.h"
#include "algo/fot/fot_common.h"
#include "algo/fot/fot_det.h"
#include "algo/fot/fot_heatmap.h"

namespace zarn {
namespace {

/// Room for the anchors or the points of any part.
using PartPoints = std::array<VPointF, kFacePtsNum>;

// Reverses each row in place, one whole pixel of three floats at a time, so the columns swap but
// the channel order inside a pixel stays.
void mirrorInput(const qel::POKTBuff& input) {
    const auto pixels = rowsOf<float>(input).as<std::array<float, 3>>();
    for (int y = 0; y < pixels.height(); ++y) {
        std::ranges::reverse(pixels[y]);
    }
}

// Undoes mirrorInput for the decoded points. It reads from a copy because the index table permutes
// the points, and writing in place could destroy a source that a later k still needs. With netW
// 100 and mirrorIdx[0] = 4, a fifth point at x = 10 becomes point 0 at x = 89.
void mirrorBack(std::span<VPointF> points, std::span<const int> mirrorIdx, int netW) {
    PartPoints seen;
    std::ranges::copy(points, seen.begin());
    for (size_t k = 0; k < mirrorIdx.size(); ++k) {
        const auto [x, y] = seen[mirrorIdx[k]];
        points[k] = {static_cast<float>(netW - 1) - x, y};
    }
}

}  // namespace

// The four-argument prev writes into the input of mNet[FotConfig::kCoarse41], so net has to be
// that same network, or forward would run on an input that was not filled. The points are decoded
// in the network's frame straight into facePose and then restored in place. pntNum is set last, so
// a failure leaves the old count though the points may have changed.
int Fot::coraseDetect(Net& net, const VImage& srcImg, const VRect& faceBox, int devRotation,
                      ZARNObjPts& facePose, int ptsNum) {
    CoarsePrevOut prevOut;
    ZARN_CHECK(HBXResultSuccess == prev(srcImg, faceBox, devRotation, prevOut), HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == net.forward(), HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == post(net, FeatrueType_41, ptsNum, facePose.points),
               HBXResultNotReady);
    restorePoints(prevOut, devRotation, {facePose.points, facePose.points + ptsNum});
    facePose.pntNum = ptsNum;
    return HBXResultSuccess;
}

int Fot::prev(const VImage& srcImg, const VRect& faceBox, int devRotation, CoarsePrevOut& prevOut) {
    const qel::POKTBuff& input = mNet[FotConfig::kCoarse41].getIBuffs()[0];
    const VSize net = sizeOf(input);
    ZARN_RETURN_IF_ERROR(mCoarseRgb.create(net, kVIFormatR8G8B8));

    const auto [from, to] = calcCoarseViews(faceBox, net);
    ZARN_LOGD("src_crop_ltrb %d %d %d %d dst_crop_ltrb %d %d %d %d", from.left, from.top,
              from.right - 1, from.bottom - 1, to.left, to.top, to.right - 1, to.bottom - 1);
    ZARN_REQUIRE(!isEmpty(from), HBXResultInvalidParam, "the face's crop lies outside the image");
    prevOut = {.xScale = static_cast<float>(widthOf(from)) / static_cast<float>(net.width),
               .yScale = static_cast<float>(heightOf(from)) / static_cast<float>(net.height),
               .xStart = static_cast<float>(from.left),
               .yStart = static_cast<float>(from.top),
               .netW = net.width,
               .netH = net.height};
    ZARN_LOGD("xStart %f yStart %f xScale %f yScale %f", prevOut.xStart, prevOut.yStart,
              prevOut.xScale, prevOut.yScale);

    // mCoarseRgb is a member, so a rim that is not cleared could feed leftover pixels to the
    // network.
    fillRows(rowsOf(mCoarseRgb), 0);  // the crop may leave a rim uncovered
    ZARN_STEP("convert", ImgOps::convert(crop(mCoarseRgb, to), crop(srcImg, from), devRotation));
    ZARN_DUMP("corase41_prev", mCoarseRgb);
    fillFaceInput(input, mCoarseRgb);
    return HBXResultSuccess;
}

// The points already in facePose place the part, so an earlier pass has to have filled them.
// Results go to local arrays first: until setSubPts runs, a failure leaves facePose as it came.
int Fot::refineDetect(Net& net, int partId, const VImage& srcImg, ZARNObjPts& facePose,
                      int pntNumOut) {
    const FeatureWarpDes& part = *getFeatureWarpDes(partId);
    const int ptsNum = part.ptsNum();
    AffineInfo affProp{srcImg.width, srcImg.height, part.warpTempl->dstW, part.warpTempl->dstH};
    ZARN_LOGD("affProp dst W %d H %d ptsNum %d paramIn.pPtsIn %p", affProp.dstW, affProp.dstH,
              ptsNum, facePose.points);

    PartPoints decoded;
    VPointF* const featPtsRes = decoded.data();
    ZARN_CHECK(HBXResultSuccess == prev(net, partId, srcImg, facePose.points, affProp),
               HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == net.forward(), HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == post(net, partId, ptsNum, featPtsRes), HBXResultNotReady);

    // prev fitted the matrix from the image to the network, so the decoded points need its inverse
    // to get back. A singular matrix has none, and the call ends here.
    Matrix3 toImage;
    ZARN_CHECK_AS(inverse3x3(affProp.affineMat, toImage) == HBXResultSuccess, HBXResultNotReady,
                  "HBXResultSuccess == warpPts(featPtsRes, warpPtsRes, affProp.affineMat, ptsNum)");
    PartPoints warpPtsRes;
    warpPts(featPtsRes, warpPtsRes.data(), toImage, ptsNum);
    ZARN_STEP("setSubPts", setSubPts(partId, warpPtsRes.data(), facePose.points));
    facePose.pntNum = pntNumOut;
    return HBXResultSuccess;
}

int Fot::prev(Net& net, int partId, const VImage& srcImg, const VPointF* fullPts,
              AffineInfo& affProp) {
    PartPoints anchors;
    ZARN_STEP("getSubPts", getSubPts(partId, fullPts, anchors.data()));
    const FeatureWarpDes& part = *getFeatureWarpDes(partId);
    const WarpTemplate& templ = *part.warpTempl;
    const int fitted =
        calcAffineParam(anchors.data(), templ.templPts.data(), affProp, templ.templNum());
    ZARN_REQUIRE(fitted == HBXResultSuccess && affProp.valid, fitted,
                 "calcAffineParam failed! affProp.valid %d ret %d", affProp.valid, fitted);

    const qel::POKTBuff& input = net.getIBuffs()[0];
    // This frame is only a view of the input buffer, so the warp writes its normalised floats
    // where the network reads them, without a copy in between.
    const VImage frame{kVIFormatNormalisedRgb,
                       input.buffWid,
                       input.buffHei,
                       {static_cast<uint8_t*>(input.buff)},
                       {static_cast<int32_t>(rowsOf<float>(input).stride())}};
    const int warped = yuvWarp2rgbWithNormlize(srcImg, frame, affProp);
    ZARN_REQUIRE(warped == HBXResultSuccess, warped, "yuvWarp2rgbWithNormlize failed");
    // post tests the same mirrorIdx to turn the points back. The two conditions have to stay
    // alike, or the points come out flipped.
    if (!part.mirrorIdx.empty()) {
        mirrorInput(input);
    }
    return HBXResultSuccess;
}

int Fot::post(const Net& net, int partId, int ptsNum, VPointF* pnts) {
    ZARN_CHECK(pnts, HBXResultNotReady);
    const std::span points(pnts, ptsNum);
    const int netW = net.getIBuffs()[0].buffWid;
    decodeHeatmaps(net.getOBuffs()[0], netW, points);
    // Checked before the points are mirrored or mapped to the image, because a NaN or an infinity
    // would pass through that arithmetic unnoticed.
    ZARN_REQUIRE(allFinite(points), HBXResultNotReady, "model %s gave a heatmap without numbers",
                 net.name());

    // The coarse pass also comes here, with FeatrueType_41. A partId without a descriptor just
    // means that nothing was mirrored.
    const FeatureWarpDes* part = getFeatureWarpDes(partId);
    if (part && !part->mirrorIdx.empty()) {
        mirrorBack(points, part->mirrorIdx, netW);
    }
    return HBXResultSuccess;
}

}  // namespace zarn
