// The input chooses an ability, spoils a good request and dictates what the networks answer. The
// linker sends Net::forward here (--wrap).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "algo/base/net_model.h"
#include "fuzz/fuzz_support.h"
#include "robustness/support/caller.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

FuzzedDataProvider* gInput = nullptr;

bool sometimes() {
    return gInput->ConsumeIntegral<uint8_t>() % 4 == 1;
}

/// Any bit pattern; zero once the input is used up.
template <typename T>
T anyValue() {
    T value{};
    gInput->ConsumeData(&value, sizeof value);
    return value;
}

/// Mostly near the frame, where the interesting limits are.
int anyCoordinate() {
    return sometimes() ? anyValue<int>() : gInput->ConsumeIntegralInRange(-40, 700);
}

VRect anyBox() {
    return {anyCoordinate(), anyCoordinate(), anyCoordinate(), anyCoordinate()};
}

/// Fills memory with a short pattern, again and again, and then changes a few places.
void scribble(uint8_t* bytes, size_t length) {
    const auto pattern = gInput->ConsumeBytes<uint8_t>(gInput->ConsumeIntegralInRange(0, 64));
    size_t filled = std::min(pattern.size(), length);
    std::copy_n(pattern.begin(), filled, bytes);
    for (; filled > 0 && filled < length; filled *= 2) {
        std::memcpy(bytes + filled, bytes, std::min(filled, length - filled));
    }
    for (int n = gInput->ConsumeIntegralInRange(0, 8); n > 0; --n) {
        const size_t start = gInput->ConsumeIntegralInRange<size_t>(0, length - 1);
        std::memset(bytes + start, anyValue<uint8_t>(),
                    std::min<size_t>(anyValue<uint8_t>(), length - start));
    }
}

TestImage anyImage() {
    const int format =
        gInput->PickValueInArray({kVIFormatNV21, kVIFormatNV12, kVIFormatGray, kVIFormatR8G8B8,
                                  kVIFormatB8G8R8, kVIFormatGrayU16, kVIFormatI420, kVIFormatP010});
    const VSize size{gInput->ConsumeIntegralInRange(1, 700),
                     gInput->ConsumeIntegralInRange(1, 400)};
    const TestImage image(size, format, gInput->ConsumeIntegralInRange(0, 9));
    scribble(image.data[0], (size.height - 1) * image.stride[0] + size.width);
    return image;
}

/// `images` keeps the pixels alive.
Inputs anyInputs(std::vector<TestImage>& images) {
    Inputs inputs = Inputs::good();
    for (VImageF* image :
         {&inputs.frame, &inputs.secondFrame, &inputs.bodyMask, &inputs.hairMask}) {
        if (sometimes()) {
            *image = images.emplace_back(anyImage()).api();
        }
    }
    if (sometimes()) {
        inputs.secondFrame = inputs.frame;
    }
    inputs.rotation =
        sometimes() ? anyValue<int>() : gInput->PickValueInArray({0, 90, 180, 270, -1});
    if (sometimes()) {
        inputs.boxes.resize(gInput->ConsumeIntegralInRange(0, 8));
        std::ranges::generate(inputs.boxes, anyBox);
    }
    if (sometimes()) {
        scribble(reinterpret_cast<uint8_t*>(inputs.points.data()),
                 inputs.points.size() * sizeof(VPointF));
    }
    if (sometimes()) {
        inputs.maskBox = anyBox();
        inputs.maskBoxScale = anyCoordinate();
    }
    if (sometimes()) {
        inputs.zoom = anyValue<float>();
        inputs.gain = anyValue<float>();
        inputs.timestamps = anyValue<std::array<int64_t, 2>>();
        inputs.option = anyValue<int>();
    }
    return inputs;
}

}  // namespace

extern "C" int __real__ZN4zarn3Net7forwardEv(Net* net);

/// The real answers lead to the later stages, but take long: the input must ask for them.
extern "C" int __wrap__ZN4zarn3Net7forwardEv(Net* net) {
    if (sometimes()) {
        return __real__ZN4zarn3Net7forwardEv(net);
    }
    for (const qel::POKTBuff& output : net->getOBuffs()) {
        std::memset(output.buff, 0, output.buffLen);
        scribble(static_cast<uint8_t*>(output.buff), output.buffLen);
    }
    return anyValue<uint8_t>() == 0xEE ? HBXResultFailed : HBXResultSuccess;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Library library;
    static const Caller idle;  // keeps the models loaded
    static const std::vector<NamedAbility> abilities = allAbilities();
    require(library.initCode == 0, "the sample configuration is read");

    FuzzedDataProvider input(data, size);
    gInput = &input;
    const uint32_t ability = abilities[anyValue<uint8_t>() % abilities.size()].id;
    std::vector<TestImage> images;
    Caller().call(ability, anyInputs(images));
    return 0;
}

}  // namespace zarn::test
