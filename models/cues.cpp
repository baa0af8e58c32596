/*
 * Builds the colour cues as graph nodes: the linear conditions on R, G and B go through allOf,
 * which makes two mixes with a ReLU after each. No pixel is touched here; the calls append nodes
 * to the graph their argument belongs to and return a handle on the result. Person and nearness
 * combine the cues, and the ramps add positions as constants.
 */
#include "cues.h"

namespace zarn::models {
namespace {

/// red * R + green * G + blue * B > limit, on the scale of bytes.
struct Condition {
    float red, green, blue, limit;
};

/// 1 where all conditions hold, falling to 0 within `kSoftness` of missing one.
Tensor allOf(const Tensor& rgb, const std::vector<Condition>& conditions) {
    constexpr float kSoftness = 12;
    constexpr float kGain = -255 / kSoftness;
    Table weights;
    Values bias;
    for (const Condition& condition : conditions) {
        weights.push_back({condition.red * kGain, condition.green * kGain, condition.blue * kGain});
        bias.push_back(condition.limit / kSoftness);
    }
    // Each miss is (limit - value) / 12, so blue at byte 164 against a limit of 170 counts 0.5 and
    // leaves 0.5. The ReLU keeps a condition met with room to spare from making up for a missed
    // one.
    const Tensor misses = relu(mix(rgb, weights, bias));
    return relu(mix(misses, {Values(conditions.size(), -1)}, {1}));
}

template <typename Position>
Tensor ramp(const Tensor& like, Position position) {
    const Shape shape{like.shape.height, like.shape.width, 1};
    Values values;
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            // The half pixel takes the centres: a width of 4 gives 0.125, 0.375, 0.625 and 0.875.
            values.push_back(position((x + 0.5f) / shape.width, (y + 0.5f) / shape.height));
        }
    }
    return like.graph->constant(shape, values);
}

}  // namespace

Tensor swapRedAndBlue(const Tensor& picture) {
    return mix(picture, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
}

Tensor brightness(const Tensor& rgb) {
    return mix(rgb, {{0.299f, 0.587f, 0.114f}});
}

Tensor sky(const Tensor& rgb) {
    return allOf(rgb, {{0, 0, 1, 170}, {-1, 0, 1, 40}, {-1, 1, 0, 10}});
}

Tensor greenery(const Tensor& rgb) {
    return allOf(rgb, {{-1, 1, 0, 25}, {0, 1, -1, 25}});
}

Tensor skin(const Tensor& rgb) {
    return allOf(rgb, {{0, 1, 0, 120}, {1, -1, 0, 30}, {0, 1, -1, 12}, {0, -1, 1, -70}});
}

Tensor lips(const Tensor& rgb) {
    return allOf(rgb, {{1, -1, 0, 105}, {1, 0, -1, 90}});
}

Tensor hair(const Tensor& rgb) {
    // A negated channel makes an upper bound: -R > -150 means red below 150.
    return allOf(rgb, {{-1, 0, 0, -150}, {1, -1, 0, 18}, {0, 1, -1, 8}});
}

Tensor clothes(const Tensor& rgb) {
    return allOf(rgb, {{1, -1, 0, 40}, {0, -1, 1, 50}});
}

Tensor ball(const Tensor& rgb) {
    return allOf(rgb, {{1, 0, 0, 190}, {0, 1, -1, 110}});
}

Tensor white(const Tensor& rgb) {
    return allOf(rgb, {{1, 0, 0, 210}, {0, 1, 0, 210}, {0, 0, 1, 210}});
}

Tensor black(const Tensor& rgb) {
    return allOf(rgb, {{-1, 0, 0, -50}, {0, -1, 0, -50}, {0, 0, -1, -50}});
}

Tensor skinOrLips(const Tensor& rgb) {
    const Tensor face = skin(rgb);
    return max(face, lips(rgb));
}

Tensor person(const Tensor& rgb) {
    // All four colours have more red than green, and none is as yellow as the ball.
    const Tensor coloured = allOf(rgb, {{1, -1, 0, 18}, {0, -1, 1, -70}});
    // Made odd for closeHoles, and at least 3: 256 rows give 6, then 7.
    const int eyeHeight = rgb.shape.height / 40;
    return closeHoles(coloured, std::max(eyeHeight | 1, 3));
}

Tensor nearness(const Tensor& rgb) {
    constexpr float kPersonNearness = 0.9f;
    const Tensor land = 1 - sky(rgb);
    const Tensor ground = land * (rowRamp(rgb) * 0.8f);
    return max(ground, person(rgb) * kPersonNearness);
}

Tensor closeHoles(const Tensor& mask, int size) {
    // Grows the mask, then shrinks it by growing its inverse. An odd size padded by half of it
    // keeps the picture's size; an even one would add a pixel per pass.
    const Window window{size, 1, size / 2};
    return 1 - maxPool(1 - maxPool(mask, window), window);
}

Tensor columnRamp(const Tensor& like) {
    return ramp(like, [](float x, float /*y*/) { return x; });
}

Tensor rowRamp(const Tensor& like) {
    return ramp(like, [](float /*x*/, float y) { return y; });
}

}  // namespace zarn::models
