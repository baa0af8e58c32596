// The conversions between a network's buffers and its real values.

#include <cmath>
#include <limits>
#include <random>

#include <gmock/gmock.h>

#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;

template <typename T>
T quantise(float real, Encoding e) {
    if constexpr (std::is_integral_v<T>) {
        return std::clamp<double>(std::nearbyint(real / e.scale) + e.zeroPoint,
                                  std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }
    return real;
}

/// A flat tensor has the runtime's order, so a model between an image and a flat tensor shows each
/// boundary's reordering by itself.
template <typename T>
void expectConversions(Shape shape, Encoding e) {
    SCOPED_TRACE(testing::Message() << "type " << e.type << ", channels " << shape.channels);
    const size_t pixelNum = shape.size() / shape.channels;
    std::mt19937 random(1);
    Values planes(shape.size());
    Values exactPlanes(shape.size());
    std::vector<T> stored(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) {
        const size_t at = i % shape.channels * pixelNum + i / shape.channels;
        const int range = sizeof(T) == 1 ? 1200 : 300'000;  // quarter steps, beyond both limits
        planes[at] = (static_cast<int>(random() % (2 * range)) - range) * e.scale / 4;
        stored[i] = quantise<T>(planes[at], e);
        exactPlanes[at] = (stored[i] - e.zeroPoint) * e.scale;
    }

    Graph up;
    up.output("out", flatten(up.input("in", shape, e)));
    Graph down;
    const Tensor flat = down.input("in", Shape::flat(shape.size()));
    const Ints dims{1, shape.channels, shape.height, shape.width};
    down.output("out", down.node("Reshape", {flat.name, down.integers(dims)}, shape), e);

    Net net;
    ASSERT_EQ(net.load(descOf(up.serialize())), 0);
    EXPECT_EQ(infer(net, stored), exactPlanes);
    net.unload();
    ASSERT_EQ(net.load(descOf(down.serialize())), 0);
    EXPECT_EQ(infer<T>(net, planes), stored);
}

TEST(Boundaries, ReorderAndQuantiseEveryType) {
    for (const Shape shape : {Shape{7, 19, 1}, Shape{7, 19, 2}, Shape{7, 19, 3}, Shape{7, 19, 4},
                              Shape{7, 19, 5}, Shape{9, 31, 21}, Shape{1, 1, 70}}) {
        expectConversions<int8_t>(shape, i8(0.25f, -7));
        expectConversions<uint8_t>(shape, u8(1 / 255.f, 3));
        expectConversions<int16_t>(shape, i16(0.1f, 100));
        expectConversions<uint16_t>(shape, u16(2, 30001));
        expectConversions<float>(shape, f32());
    }
}

TEST(Boundaries, ValuesThatAreNoNumbersStayInRange) {
    Net net;
    ASSERT_EQ(net.load(descOf(passThrough({1, 1, 4}, f32(), u8(1e-30f, 9)))), 0);
    EXPECT_THAT(infer<uint8_t>(net, Values{NAN, INFINITY, -INFINITY, 1e30f}),
                ElementsAre(9, 255, 0, 255));
}

TEST(Boundaries, HostTypesMayDifferFromTheModels) {
    constexpr uint32_t kFloats = 2;
    constexpr uint32_t kUint8ToInt8 = 4;
    const std::string quantised = passThrough({1, 1, 3}, i8(0.5f, 0), u8(0.25f, 0));
    Net net;
    ASSERT_EQ(net.load(descOf(quantised, kFloats)), 0);
    EXPECT_THAT(infer(net, Values{1.3f, -2, 1000}), ElementsAre(1.5f, 0, 63.5f));

    net.unload();
    ASSERT_EQ(net.load(descOf(quantised, kUint8ToInt8)), 0);
    EXPECT_THAT(infer<int8_t>(net, std::vector<uint8_t>{3, 100, 200}), ElementsAre(6, 127, 127));

    net.unload();
    ASSERT_EQ(net.load(descOf(passThrough({1, 1, 2}), kUint8ToInt8)), 0);
    EXPECT_THAT(infer<int8_t>(net, std::vector<uint8_t>{3, 200}), ElementsAre(3, 127));
}

}  // namespace
}  // namespace zarn::test
