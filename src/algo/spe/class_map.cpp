/*
 * Reduces the scores of each pixel, stored next to each other, to the index of the best class.
 * Float scores are scanned one by one. Byte scores are turned into 16-bit keys that hold score and
 * tie strength together, so the winner is found with maximum operations alone and read back from
 * the key's low byte.
 */
#include "algo/spe/class_map.h"

#include <array>
#include <cstring>

#include "base/dispatch.h"

namespace zarn {
namespace {

constexpr int kBlock = 8;

using ScoreBlock [[gnu::vector_size(kBlock)]] = uint8_t;
using KeyBlock [[gnu::vector_size(2 * kBlock)]] = int16_t;

/// Finds the best class as the greatest key. A key is a class's score above a byte that says how
/// strong the class is in a tie, so one maximum settles both.
class ClassPicker {
public:
    // Ranks the classes for ties, lane by lane. With 20 classes there are two whole blocks: ranks
    // 0, 1, 2, 3 go to classes 0, 8, 1, 9, and ranks 16 to 19 to the classes of the same number.
    // Below eight classes the first branch is never taken, so nothing is divided by zero.
    // `classNum` must not exceed kMaxClasses.
    explicit ClassPicker(int classNum) : mClassNum(classNum) {
        const int blockNum = classNum / kBlock;
        for (int rank = 0; rank < classNum; ++rank) {
            const int index =
                rank < blockNum * kBlock ? rank / blockNum + rank % blockNum * kBlock : rank;
            const int strength = kMaxClasses - 1 - rank;
            mClassOfStrength[strength] = static_cast<uint8_t>(index);
            mBaseKeys[index] =
                static_cast<int16_t>(INT16_MIN + strength);  // SSE2's maximum is signed
        }
    }

    uint8_t pick(const uint8_t* scores) const {
        const int key = mClassNum < kBlock ? bestKeyOfFew(scores) : bestKeyOfBlocks(scores);
        // The score and the offset INT16_MIN are multiples of 256, so the low byte is the strength
        // alone.
        return mClassOfStrength[static_cast<uint8_t>(key)];
    }

private:
    static KeyBlock max(KeyBlock a, KeyBlock b) { return a > b ? a : b; }

    int bestKeyOfFew(const uint8_t* scores) const {
        int best = INT16_MIN;
        for (int i = 0; i < mClassNum; ++i) {
            best = std::max(best, scores[i] * 256 + mBaseKeys[i]);
        }
        return best;
    }

    KeyBlock keysFrom(const uint8_t* scores, int first) const {
        ScoreBlock block;
        KeyBlock baseKeys;
        std::memcpy(&block, scores + first, sizeof block);
        std::memcpy(&baseKeys, &mBaseKeys[first], sizeof baseKeys);
        // The XOR flips the sign bit and fills the empty low byte, which equals the addition in
        // bestKeyOfFew: a score of 200 for class 0 gives 51200 - 32768 + 255 = 18687 either way.
        return (__builtin_convertvector(block, KeyBlock) << 8) ^ baseKeys;
    }

    int bestKeyOfBlocks(const uint8_t* scores) const {
        // With 20 classes this block covers 12 to 19 and the loop 0 to 15. Seeing 12 to 15 twice
        // does no harm, as the keys belong to classes and not to lanes.
        KeyBlock best = keysFrom(scores, mClassNum - kBlock);  // may overlap the block before it
        for (int first = 0; first < mClassNum - kBlock; first += kBlock) {
            best = max(best, keysFrom(scores, first));
        }
        // Folds eight lanes to four, then to two; the last line compares those.
        best = max(best, __builtin_shufflevector(best, best, 4, 5, 6, 7, 0, 1, 2, 3));
        best = max(best, __builtin_shufflevector(best, best, 2, 3, 0, 1, 6, 7, 4, 5));
        return std::max(best[0], best[1]);
    }

    int mClassNum;
    std::array<int16_t, kMaxClasses> mBaseKeys{};
    std::array<uint8_t, kMaxClasses> mClassOfStrength{};
};

uint8_t pickFromFloats(const float* scores, int classNum) {
    // Starting from 0 with a strict comparison leaves class 0 when no score is positive, and keeps
    // the first of equal scores.
    float best = 0;
    int winner = 0;
    for (int i = 0; i < classNum; ++i) {
        winner = scores[i] > best ? i : winner;
        best = scores[i] > best ? scores[i] : best;
    }
    return static_cast<uint8_t>(winner);
}

template <typename Score, typename Pick>
void pickClasses(Rows<const Score> scores, int classNum, Rows<uint8_t> classes, Pick pick) {
    vectorised([=] {
        for (int y = 0; y < classes.height(); ++y) {
            for (int x = 0; x < classes.width(); ++x) {
                classes.row(y)[x] = pick(scores.row(y) + x * classNum);
            }
        }
    });
}

}  // namespace

void postSegOutF32(Rows<const float> scores, int classNum, Rows<uint8_t> classes) {
    pickClasses(scores, classNum, classes,
                [=](const float* pixel) { return pickFromFloats(pixel, classNum); });
}

void postSegOutU8(Rows<const uint8_t> scores, int classNum, Rows<uint8_t> classes) {
    // The tables are built once per call and used for all pixels.
    pickClasses(scores, classNum, classes, [picker = ClassPicker(classNum)](const uint8_t* pixel) {
        return picker.pick(pixel);
    });
}

}  // namespace zarn
