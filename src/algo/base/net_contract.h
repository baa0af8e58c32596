#pragma once

// A model is outside input. An algorithm states what it will read and write, and a model that does
// not fit is refused before any buffer is touched:
//
//     return expectBuffers(mNet, {kRgbBytes},
//                          {{.types = kBytes | kFloat, .channels = {1, kMaxTags}}});

#include <climits>
#include <initializer_list>

#include "algo/base/net_model.h"
#include "base/check.h"

namespace zarn {

/// Sets of element types, joined with |.
enum TypeSet : unsigned {
    kInt8 = 1u << qel::kBuffInt8,
    kUint8 = 1u << qel::kBuffUint8,
    kInt16 = 1u << qel::kBuffInt16,
    kUint16 = 1u << qel::kBuffUint16,
    kFloat = 1u << qel::kBuffFloat32,
    kBytes = kInt8 | kUint8,
    kWords = kInt16 | kUint16,
    kAnyType = kBytes | kWords | kFloat,
};

/// The numbers from `least` to `most`; a single number converts to the range that holds only it.
struct Range {
    constexpr Range(int only) : least(only), most(only) {}
    constexpr Range(int from, int to) : least(from), most(to) {}

    int least;
    int most;
};

constexpr Range atLeast(int count) {
    return {count, INT_MAX};
}

/// What an algorithm needs of one buffer. A field that is left out asks for nothing.
struct BuffContract {
    unsigned types = kAnyType;
    Range channels = atLeast(1);
    Range width = atLeast(1);
    Range height = atLeast(1);
    Range elements = atLeast(1);
    bool square = false;
};

/// An input that is filled as an image of three bytes per pixel.
constexpr BuffContract kRgbBytes{.types = kBytes, .channels = 3};
/// An input of three floats per pixel.
constexpr BuffContract kRgbFloats{.types = kFloat, .channels = 3};
/// An output that is read as a Gray image.
constexpr BuffContract kGrayBytes{.types = kBytes, .channels = 1};

/// Each returns 0, or 3 after a line that names the model and the mismatch.
int expectInput(const Net& net, int index, const BuffContract& contract);
int expectOutput(const Net& net, int index, const BuffContract& contract);

/// Checks the first inputs and outputs in order; the model may have more.
int expectBuffers(const Net& net, std::initializer_list<BuffContract> inputs,
                  std::initializer_list<BuffContract> outputs);

}  // namespace zarn

/// For what a BuffContract cannot say. The message, which should give the offending numbers,
/// continues "model <name> does not fit: ".
#define ZARN_EXPECT_MODEL(net, condition, format, ...)                                             \
    ZARN_REQUIRE(condition, HBXResultInvalidParam, "model %s does not fit: " format, (net).name(), \
                 __VA_ARGS__)
