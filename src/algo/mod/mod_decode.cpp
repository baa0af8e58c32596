/*
 * Turns the raw outputs of two detector layouts into scored boxes, as fractions of the network's
 * input. The check functions belong right after loading: they establish the types, grids and
 * channel counts that the decoders later rely on when they index. A decoder picks its element type
 * from the first output, walks the cells of each level, drops weak ones by a cheap comparison and
 * adds the rest to the caller's BoxList, where earlier outputs get the room first.
 */
#include "algo/mod/mod_decode.h"

#include <optional>

#include "algo/base/net_contract.h"
#include "algo/base/scores.h"
#include "algo/base/tensor.h"

namespace zarn {
namespace {

using qel::POKTBuff;

constexpr int kBoxValues = 4;  ///< dx, dy, dw, dh

float logit(float probability) {
    return std::log(probability) - std::log(1 - probability);
}

// Each anchor owns four consecutive channels of the cell, so anchor 2 starts at channel 8.
template <typename T>
CentreBox regressionAt(const POKTBuff& regression, int x, int y, int anchor = 0) {
    const std::span<const T> values = cellOf<T>(regression, x, y).subspan(anchor * kBoxValues);
    return {dequantise(regression, values[0]), dequantise(regression, values[1]),
            dequantise(regression, values[2]), dequantise(regression, values[3])};
}

/// Calls `decode` with a value of the buffer's element type.
template <typename Decode>
int withElementType(const POKTBuff& buff, Decode decode) {
    // The value passed only carries the type into the generic lambda. Nothing that decode returns
    // is looked at; an error from here means an unreadable type.
    switch (buff.buffType) {
        case qel::kBuffFloat32: decode(float{}); return HBXResultSuccess;
        case qel::kBuffUint8: decode(uint8_t{}); return HBXResultSuccess;
        case qel::kBuffInt8: decode(int8_t{}); return HBXResultSuccess;
        default: ZARN_LOGE("Unsupported oOuff type %d", buff.buffType); return HBXResultUnsupported;
    }
}

// ---- The one-angle detector: a box per cell ----------------------------------------------------

/// The outputs come in triples: one per level for faces, then one per level for the other types.
enum TripleMember { kRegression, kObjectness, kClassScores, kTripleSize };
constexpr int kFaceTriples = 3;
constexpr int kTriples = 6;

// The index of the class in the output selects the type. The table's length also caps the channels
// that check1AngleModel accepts, which keeps the lookup in typeAt within bounds.
constexpr ObjType kTypeOfClass[] = {kZARNObjBody, kZARNObjHead, kZARNObjPet};

/// The least stored value that counts, so that the other cells need no arithmetic.
template <typename T>
auto storedThreshold(const POKTBuff& objectness, float threshold) {
    // Runs the dequantisation backwards: with a threshold of 0.5 the logit is 0, and the stored
    // limit is the zero point itself.
    const float stored =
        logit(threshold) / objectness.scale + static_cast<float>(objectness.zeroPoint);
    if constexpr (std::is_integral_v<T>) {
        // An int and not a T, so that a limit beyond the range of T, such as 200 for int8, still
        // rejects the cells instead of shrinking to a value they can reach.
        return saturate<int>(stored);
    } else {
        return stored;
    }
}

/// The type of the best class, if that class has a positive logit.
template <typename T>
std::optional<ObjType> typeAt(const POKTBuff& classScores, int x, int y) {
    const std::span<const T> scores = cellOf<T>(classScores, x, y);
    const int best = argMax(scores);
    return scores[best] > classScores.zeroPoint ? std::optional(kTypeOfClass[best]) : std::nullopt;
}

template <typename T>
void decodeTriple(BoxList& list, std::span<const POKTBuff> triple, bool isFace, float threshold) {
    const POKTBuff& objectness = triple[kObjectness];
    const auto least = storedThreshold<T>(objectness, threshold);
    const auto [width, height] = sizeOf(triple[kRegression]);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width && !list.isFull(); ++x) {
            const T stored = cellOf<T>(objectness, x, y)[0];
            // Written as a negation so that a NaN in a float output is rejected as well.
            if (!(stored >= least)) {
                continue;
            }
            if (const auto type = isFace ? kZARNObjFace : typeAt<T>(triple[kClassScores], x, y)) {
                const CentreBox d = regressionAt<T>(triple[kRegression], x, y);
                // Shifts count in cells, and sizes are logarithms of cells: on a grid 20 wide,
                // cell 4 with d.x = 0.5 has its centre at 0.225, and d.w = 0 gives a width of
                // about 0.05.
                const CentreBox box{(d.x + x) / width, (d.y + y) / height, fastExp(d.w) / width,
                                    fastExp(d.h) / height};
                list.add({box, fastSigmoid(dequantise(objectness, stored)), *type});
            }
        }
    }
}

// ---- The four-angle detector: several square anchors per cell ----------------------------------

/// In cells; the offset leads from the cell's corner to the anchor's centre, along both axes.
struct Anchor {
    double size, offset;
};

// The tables hold 5, 9, 9 and 5 anchors, in the order of the channels. A changed count also
// changes the channel numbers that check4AngleModel demands.
constexpr Anchor kFirstAnchors[] = {{1, 0.5}, {2, 0.5}, {3, 0.5}, {4, 0.5}, {5, 0.5}};
constexpr Anchor kMiddleAnchors[] = {{0.5, 0.5}, {0.5, 0.75}, {0.75, 0.5}, {0.75, 0.75}, {1, 0.5},
                                     {1, 0.75},  {1.5, 0.5},  {1.5, 0.75}, {2, 0.5}};
constexpr Anchor kLastAnchors[] = {{0.75, 0.5}, {0.75, 0.75}, {1, 0.5}, {1, 0.75}, {1.25, 0.5}};
constexpr std::span<const Anchor> kAnchorsOfLevel[] = {kFirstAnchors, kMiddleAnchors,
                                                       kMiddleAnchors, kLastAnchors};

CentreBox applyToAnchor(const CentreBox& d, const Anchor& anchor, int x, int y, VSize grid) {
    // For size 2 and offset 0.5 in cell 4 of 20, a shift of 1 gives (4 + 0.5 + 0.2) / 20 = 0.235.
    const auto centre = [&](int cell, double shift, int cellNum) {
        return static_cast<float>((cell + anchor.offset + 0.1 * shift * anchor.size) / cellNum);
    };
    const auto size = [&](double growth, int cellNum) {
        return static_cast<float>(std::exp(0.2 * growth) * anchor.size / cellNum);
    };
    return {centre(x, d.x, grid.width), centre(y, d.y, grid.height), size(d.w, grid.width),
            size(d.h, grid.height)};
}

template <typename T>
void decodeLevel(BoxList& list, const POKTBuff& regression, const POKTBuff& classes,
                 std::span<const Anchor> anchors, float threshold) {
    // Nearly all anchors are plainly background, and are spared the exponentials.
    const float hopelessLead = logit(threshold) - 0.01f;
    for (int y = 0; y < classes.buffHei; ++y) {
        for (int x = 0; x < classes.buffWid; ++x) {
            const std::span<const T> pairs = cellOf<T>(classes, x, y);
            for (int a = 0; a < std::ssize(anchors); ++a) {
                const float background = dequantise(classes, pairs[2 * a]);
                const float face = dequantise(classes, pairs[2 * a + 1]);
                // The score reaches the threshold when face leads background by logit(threshold).
                // The margin of 0.01 lets borderline pairs through to the exact test below, so
                // that they are not lost to rounding here.
                if (face - background < hopelessLead || list.isFull()) {
                    continue;
                }
                if (const float score = softmaxOfTwo(background, face); score >= threshold) {
                    const CentreBox d = regressionAt<T>(regression, x, y, a);
                    list.add(
                        {applyToAnchor(d, anchors[a], x, y, sizeOf(classes)), score, kZARNObjFace});
                }
            }
        }
    }
}

// ---- Contracts ---------------------------------------------------------------------------------

constexpr unsigned kDecodedTypes = kBytes | kFloat;

// The type of the first output stands for the others that are read, because expectGrid requires it
// of them and the decoders choose their element type just once.
unsigned typeOfOutputs(const Net& net) {
    return 1u << net.getOBuffs()[0].buffType;
}

/// The letterbox and its inverse agree only for a square.
int checkInputAndFirstOutput(const Net& net) {
    return expectBuffers(net, {{.types = kDecodedTypes, .channels = 3, .square = true}}, {{}});
}

/// Output `index` must have the type of the first output and the grid of output `gridIndex`.
int expectGrid(const Net& net, int index, int gridIndex, Range channels) {
    // Makes sure that the output exists before its buffer is indexed for the grid.
    ZARN_RETURN_IF_ERROR(expectOutput(net, gridIndex, {}));
    const VSize grid = sizeOf(net.getOBuffs()[gridIndex]);
    return expectOutput(net, index, {typeOfOutputs(net), channels, grid.width, grid.height});
}

}  // namespace

int check1AngleModel(const Net& net) {
    ZARN_RETURN_IF_ERROR(checkInputAndFirstOutput(net));
    if (!(typeOfOutputs(net) & kDecodedTypes)) {
        return HBXResultSuccess;
    }
    constexpr Range kClassNum{1, std::size(kTypeOfClass)};
    for (int triple = 0; triple < kTriples; ++triple) {
        const int first = triple * kTripleSize;
        ZARN_RETURN_IF_ERROR(expectGrid(net, first + kRegression, first, atLeast(kBoxValues)));
        ZARN_RETURN_IF_ERROR(expectGrid(net, first + kObjectness, first, atLeast(1)));
        // decodeTriple does not read the class scores of a face triple, so they stay unchecked.
        if (triple >= kFaceTriples) {
            ZARN_RETURN_IF_ERROR(expectGrid(net, first + kClassScores, first, kClassNum));
        }
    }
    return HBXResultSuccess;
}

int check4AngleModel(const Net& net) {
    ZARN_RETURN_IF_ERROR(checkInputAndFirstOutput(net));
    for (int level = 0; level < std::ssize(kAnchorsOfLevel); ++level) {
        const auto anchorNum = static_cast<int>(kAnchorsOfLevel[level].size());
        // With 9 anchors, level 1 needs 36 channels in output 2 and 18 in output 3.
        ZARN_RETURN_IF_ERROR(expectGrid(net, 2 * level, 2 * level, kBoxValues * anchorNum));
        ZARN_RETURN_IF_ERROR(expectGrid(net, 2 * level + 1, 2 * level, 2 * anchorNum));
    }
    return HBXResultSuccess;
}

int decode1Angle(BoxList& list, std::span<const POKTBuff> outputs, float threshold) {
    return withElementType(outputs[0], [&]<typename T>(T) {
        // The slices reach up to output 17, so check1AngleModel has to have accepted the model
        // first.
        for (int triple = 0; triple < kTriples; ++triple) {
            decodeTriple<T>(list, outputs.subspan(triple * kTripleSize, kTripleSize),
                            triple < kFaceTriples, threshold);
        }
    });
}

int decode4Angle(BoxList& list, std::span<const POKTBuff> outputs, float threshold) {
    return withElementType(outputs[0], [&]<typename T>(T) {
        const size_t levelNum = std::min(outputs.size() / 2, std::size(kAnchorsOfLevel));
        for (size_t level = 0; level < levelNum; ++level) {
            decodeLevel<T>(list, outputs[2 * level], outputs[2 * level + 1], kAnchorsOfLevel[level],
                           threshold);
        }
    });
}

}  // namespace zarn
