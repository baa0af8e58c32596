/*
 * Runs a network on a crop around each face and turns the outputs selected by the configuration
 * into tags. For one face, prev cuts, rotates and writes the image into the network's input,
 * forward computes, and post reads the outputs; this order is needed because the steps pass data
 * through the network's buffers. checkModel compares the selected outputs with kHeads beforehand,
 * and readHead depends on that when it looks up a class's value. Element types are left to the
 * calls themselves.
 */
#include "algo/visa/pllm.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"

namespace zarn {
namespace {

// Marks an output that is selected like the others but yields an empty tag.
constexpr int kNoTag = -1;

/// By the index of the network's output.
constexpr FaceHead kHeads[] = {
    {"feature_map", kNoTag, 1, {}},
    {"light_position", kZARNFaceLightPosition, 5, {1, 2, 3, 4, 0}},
    {"light_source", kZARNFaceLightSource, 2, {0, 1}},
    kSkinHead,
    kAgeHead,
    {"quality", kZARNFaceQuality, 2, {0, 1}},
    {"light_dazzle", kZARNFaceLightDazzle, 2, {0, 1}},
    {"light_flare", kZARNFaceLightFlare, 2, {0, 1}},
    {"light_ratio", kZARNFaceLightRatio, 3, {0, 2, 1}},
};

/// An element type that is not served fails the call that meets it, with a code of its own.
constexpr unsigned kUncheckedType = ~0u;

/// Twice the face's box about a weighted centre, cut to the frame and to even edges. It may be
/// empty or inverted.
VRect cropBox(const VRect& face, VSize frame, int rotation, const float ratios[4]) {
    // The ratios are given for the four sides in turn and shift with the rotation: at 90, left
    // takes ratios[1], top ratios[2], right ratios[3] and bottom ratios[0]. A rotation that isTurn
    // refuses counts as 0.
    const int turns = isTurn(rotation) ? rotation / 90 : 0;
    const float rl = ratios[turns], rt = ratios[(turns + 1) % 4];
    const float rr = ratios[(turns + 2) % 4], rb = ratios[(turns + 3) % 4];

    // The weights are not normalized, so a pair should add up to 1 to land between the edges: 100
    // and 200 with 0.4 and 0.6 give 160.
    const auto weigh = [](int a, float weightA, int b, float weightB) {
        return saturate<int>(static_cast<float>(a) * weightA + static_cast<float>(b) * weightB);
    };
    const int cx = weigh(face.left, rl, face.right, rr), cy = weigh(face.top, rt, face.bottom, rb);
    const int64_t ow = wideWidthOf(face), oh = wideHeightOf(face);
    ZARN_LOGD(
        "cx %-4d cy %-4d ow %-4d oh %-4d nw %-4d nh %-4d rl %-4.2f rt %-4.2f rr %-4.2f rb %-4.2f",
        cx, cy, saturate<int>(ow), saturate<int>(oh), saturate<int>(2 * ow), saturate<int>(2 * oh),
        rl, rt, rr, rb);

    // The full width and height go to either side of the centre, which makes the box twice the
    // face: centre 160 and width 100 give 60 to 260. The sums are 64-bit and are saturated before
    // they are cut to the frame.
    const int bl = std::max(saturate<int>(cx - ow), 0), bt = std::max(saturate<int>(cy - oh), 0);
    const int br = std::min(saturate<int>(cx + ow), frame.width);
    const int bb = std::min(saturate<int>(cy + oh), frame.height);
    ZARN_LOGD("bl %-4d bt %-4d br %-4d bb %-4d", bl, bt, br, bb);

    // Rounds down to even numbers, 61 to 60 and 261 to 260, so the right and bottom edges never
    // pass the end of a frame of odd size.
    const VRect box{bl / 2 * 2, bt / 2 * 2, br / 2 * 2, bb / 2 * 2};
    ZARN_LOGD("srcBox_ltfb %-4d %-4d %-4d %-4d", face.left, face.top, face.right, face.bottom);
    ZARN_LOGD("dstBox_ltfb %-4d %-4d %-4d %-4d", box.left, box.top, box.right, box.bottom);
    return box;
}

int fillAsBgr(const qel::POKTBuff& input, const VImage& rgb) {
    if (input.buffType != qel::kBuffFloat32) {
        return fillFullRangeInput(input, rgb, ChannelOrder::kReversed);
    }
    // Maps 0 to -1 and 255 to 1, while the channel order turns from RGB to BGR.
    fillInput<float, ChannelOrder::kReversed>(
        input, rgb, [](float value, int) { return (value - 127.5f) / 127.5f; });
    return HBXResultSuccess;
}

/// The first of the best classes, with the sigmoid of its logit.
int readHead(const FaceHead& head, const qel::POKTBuff& output, ZARNTag& tag) {
    int best = 0;
    const bool served = visitElements(
        output, [&](auto elements) { best = argMax(elements.first(output.chanNum)); });
    // Checked before the kNoTag exit, so an output without a tag also fails the call if its type
    // is not served.
    ZARN_REQUIRE(served, HBXResultUnsupported, "unsupported pokt buff type %d", output.buffType);
    if (head.type == kNoTag) {
        // Clears what an earlier face or call may have left, as the slot still counts in tagNum.
        tag = {};
        return HBXResultSuccess;
    }

    const bool isFloat = output.buffType == qel::kBuffFloat32;
    // Only float outputs can hold NaN or infinity. The test runs before `best` is used, so a class
    // picked among such values never reaches a tag.
    ZARN_REQUIRE(!isFloat || allFinite(cellOf<float>(output, 0, 0)), HBXResultInvalidParam,
                 "output %s is not finite", head.name);
    const float logit = isFloat ? elementsOf<float>(output)[best] : realValue(output, best);
    // `best` is a position, not the reported value: for light_position, class 4 gives the value 0.
    // Each sigmoid stands by itself, so a logit of 0 scores 0.5 whatever the other classes hold.
    tag = makeTag(head.type, head.values[best], sigmoid(logit));
    return HBXResultSuccess;
}

}  // namespace

// A configuration may list more heads than the network has outputs; the surplus entries at the end
// of the list are ignored.
int Pllm::getTagNum() const {
    return std::min(mCfg->heads.count, static_cast<int>(mNet.getOBuffs().size()));
}

int Pllm::checkModel() const {
    ZARN_RETURN_IF_ERROR(expectInput(mNet, 0, {.types = kUncheckedType, .channels = 3}));
    for (const int index : std::span(mCfg->heads.subId, getTagNum())) {
        // Comes before the lookup in kHeads, which would otherwise read past its end.
        ZARN_EXPECT_MODEL(mNet, index < std::ssize(kHeads),
                          "the configuration selects output %d, but only outputs 0 to %zu have a "
                          "meaning",
                          index, std::size(kHeads) - 1);
        const FaceHead& head = kHeads[index];
        // An output may have fewer classes than its head but not more, which keeps the index from
        // argMax within the head's classes. The untagged output has no upper bound, since its
        // values are never looked up.
        const Range classes = head.type == kNoTag ? atLeast(1) : Range(1, head.classNum);
        ZARN_RETURN_IF_ERROR(
            expectOutput(mNet, index, {.types = kUncheckedType, .channels = classes}));
    }
    return HBXResultSuccess;
}

int Pllm::tagFace(const PllmParam& param, int faceIndex) {
    const ZARNFaceInfo& face = param.faces[faceIndex];
    ZARN_TIMED_STEP("Pllm::prev",
                    prev(faceIndex, param.image, face, param.rotation, mCfg->FaceExpandRatio));
    ZARN_TIMED_STEP("forward", mNet.forward());
    ZARN_TIMED_STEP("Pllm::post", post(face, param.faceDatas->faces[faceIndex]));
    return HBXResultSuccess;
}

int Pllm::prev(int faceIndex, const VImageF& image, const ZARNFaceInfo& face, int rotation,
               const float ratios[4]) {
    const VImage frame = VImage::fromApiImage(image);
    // Refuses a format without a pixel size before the crop is made.
    ZARN_REQUIRE(getBytesPerPixel(frame.format) > 0, HBXResultUnsupported,
                 "unsupported image format %d", frame.format);
    const VImage cropped = crop(frame, cropBox(boxOf(face), frame.size(), rotation, ratios));
    ZARN_DUMP(numbered("face_net_cropped_", faceIndex), cropped);

    // The image takes the size of the network's input, so the crop's own size, which varies by
    // face, does not reach fillAsBgr.
    ZARN_RETURN_IF_ERROR(mFaceImage.create(sizeOf(input()), kVIFormatR8G8B8));
    ZARN_LOGD("rgbImg w %d h %d", input().buffWid, input().buffHei);
    ZARN_TIMED_STEP("Pllm::convertImg", ImgOps::convert(mFaceImage, cropped, rotation));
    ZARN_DUMP(numbered("face_net_in_", faceIndex), mFaceImage);

    ZARN_RETURN_IF_ERROR(fillAsBgr(input(), mFaceImage));
    if (dumpsOn()) {
        dumpBytes(numbered("face_net_in_", faceIndex).append(".bin"), input().buff,
                  input().buffLen);
    }
    return HBXResultSuccess;
}

int Pllm::post(const ZARNFaceInfo& face, ZARNFaceTag& out) const {
    const int tagNum = getTagNum();
    for (int i = 0; i < tagNum; ++i) {
        // `i` is the tag's slot and `index` the network's output: with subId {3, 4}, slot 0 holds
        // the skin and slot 1 the age.
        const int index = mCfg->heads.subId[i];
        ZARN_RETURN_IF_ERROR(readHead(kHeads[index], output(index), out.tags[i]));
        logTag(i, face, out.tags[i], kHeads[index]);
    }
    // Reached only when all heads were read. After a failure some tags may be written, but this
    // call has not marked the entry as valid.
    completeEntry(out, face, tagNum);
    return HBXResultSuccess;
}

}  // namespace zarn
