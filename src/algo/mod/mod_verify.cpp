/*
 * Decides which detected objects are kept, and turns verifier outputs into scores. runCascade goes
 * through the list type by type; an object that passes its verifier is confirmed and may vouch for
 * overlapping objects of later types, which then skip their own verifier. What is still
 * unconfirmed at the end is removed. The two score functions produce values to hold against such a
 * threshold.
 */
#include "algo/mod/mod_verify.h"

#include "algo/base/scores.h"
#include "algo/base/tensor.h"
#include "base/log.h"
#include "image/box_pairs.h"

namespace zarn {
namespace {

/// A verified object vouches for the one of `type` that overlaps it most, if by more than `limit`.
struct Partnership {
    ObjType verified, type;
    float limit;
};

// The limit itself is not enough, so with 0 a face vouches for a body as soon as they share a
// pixel.
constexpr Partnership kPartnerships[] = {{kZARNObjFace, kZARNObjHead, 0.3f},
                                         {kZARNObjFace, kZARNObjBody, 0},
                                         {kZARNObjHead, kZARNObjBody, 0.01f}};

constexpr ObjType kPassOrder[] = {kZARNObjPet, kZARNObjFace, kZARNObjHead, kZARNObjBody};

/// In double, which no box can overflow.
double inclusiveArea(const VRect& box) {
    // The 1 counts the included end: 10 to 19 is 10 pixels. Boxes that do not meet come out as 0,
    // not negative.
    return std::max(1.0 + box.right - box.left, 0.0) * std::max(1.0 + box.bottom - box.top, 0.0);
}

float overlapOf(const VRect& a, const VRect& b) {
    const double shared = inclusiveArea(intersection(a, b));
    // Shared area over joint area. Two 10 x 10 boxes shifted by 5 columns share 50 of 150, which
    // is 0.33 and just enough for a face and its head.
    return static_cast<float>(shared) /
           static_cast<float>(inclusiveArea(a) + inclusiveArea(b) - shared);
}

void confirmPartner(DetObjList& list, const VRect& box, const Partnership& partnership) {
    DetObj* best = nullptr;
    float bestOverlap = partnership.limit;
    for (DetObj& other : list) {
        if (other.type != partnership.type || other.verified) {
            continue;
        }
        if (const float overlap = overlapOf(box, other.box); overlap > bestOverlap) {
            best = &other;
            bestOverlap = overlap;
        }
    }
    if (best) {
        // Only the flag is set, without a call of confirm, so a partner does not vouch for others
        // in turn.
        best->verified = true;
    }
}

void confirm(DetObjList& list, DetObj& object) {
    object.verified = true;
    for (const Partnership& partnership : kPartnerships) {
        if (partnership.verified == object.type) {
            confirmPartner(list, object.box, partnership);
        }
    }
}

/// Neither a failed verifier nor a score that is no number lets an object pass.
bool passes(const DetObj& object, float threshold, const Verifier& verify) {
    // A pet has no verifier and keeps this 1.
    float score = 1;
    if (const int ret = object.type == kZARNObjPet ? 0 : verify(score, object); ret != 0) {
        ZARN_LOGW("verifyObj failed! ret %d", ret);
        return false;
    }
    return score >= threshold;
}

}  // namespace

void runCascade(DetObjList& list, float threshold, const Verifier& verify) {
    for (const ObjType type : kPassOrder) {
        for (DetObj& object : list) {
            if (object.type == type && !object.verified && passes(object, threshold, verify)) {
                confirm(list, object);
            }
        }
    }
    // Partners are always of a later pass, so no object that has failed can have become one.
    std::erase_if(list, [](const DetObj& object) { return !object.verified; });
}

float scoreEmbedding(const qel::POKTBuff& output, const EmbeddingRule& rule) {
    constexpr float kSharpness = 10;
    const std::span<const int8_t> embedding = elementsOf<int8_t>(output).subspan(rule.first);
    float rejecting = 0;
    float accepting = 0;
    float squares = 0;
    // The prototypes hold 2 * size values, the rejecting one first and the accepting one after it.
    for (int i = 0; i < rule.size; ++i) {
        const float value = dequantise(output, embedding[i]);
        rejecting += value * rule.prototypes[i];
        accepting += value * rule.prototypes[rule.size + i];
        squares += value * value;
    }
    // Dividing by the length leaves only the embedding's direction to count. An embedding of zeros
    // gives 0 / 0, which is no number, and passes rejects it.
    const float length = std::sqrt(squares);
    return softmaxOfTwo(kSharpness * (rejecting / length),
                        kSharpness * (accepting / length + rule.acceptBonus));
}

float scoreLogits(const qel::POKTBuff& output, float rejectBonus) {
    // A positive bonus raises the bar: with equal logits and a bonus of 1, the score falls from
    // 0.5 to about 0.27.
    return softmaxOfTwo(realValue(output, 0) + rejectBonus, realValue(output, 1));
}

}  // namespace zarn
