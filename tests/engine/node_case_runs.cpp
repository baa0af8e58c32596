// Runs a fitted node case through the engine, as the library loads a model, and holds its outputs
// against those that the case ships.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "node_cases.h"
#include "pokt_core.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

// A difference within this share of the due values' range is rounding.
constexpr double kTolerance = 1e-4;

// Calls the visitor with a zero whose type is the host's element type; the visitor uses the type
// and ignores the value. An unknown type throws, so a visitor is never skipped silently.
template <typename Visit>
void withHostType(int32_t buffType, Visit visit) {
    switch (buffType) {
        case qel::kBuffFloat32: return visit(float{});
        case qel::kBuffInt8: return visit(int8_t{});
        case qel::kBuffUint8: return visit(uint8_t{});
        case qel::kBuffInt16: return visit(int16_t{});
        case qel::kBuffUint16: return visit(uint16_t{});
        default: throw std::invalid_argument("no boundary type: " + std::to_string(buffType));
    }
}

std::vector<std::byte> hostBytesOf(const Reals& reals, int32_t buffType) {
    std::vector<std::byte> bytes;
    withHostType(buffType, [&]<typename T>(T) {
        bytes.resize(reals.size() * sizeof(T));
        for (size_t i = 0; i < reals.size(); ++i) {
            // The value must lie within T's range, and a fraction would be cut off for an integer
            // type.
            const T value = static_cast<T>(reals[i]);
            std::memcpy(bytes.data() + i * sizeof(T), &value, sizeof value);
        }
    });
    return bytes;
}

Reals realsOfHost(const std::vector<std::byte>& bytes, int32_t buffType) {
    Reals reals;
    withHostType(buffType, [&]<typename T>(T) {
        // The length must be a multiple of the element size, or the last copy would read past the
        // end.
        for (size_t at = 0; at < bytes.size(); at += sizeof(T)) {
            T value;
            std::memcpy(&value, bytes.data() + at, sizeof value);
            reals.push_back(value);
        }
    });
    return reals;
}

/// The largest difference, as a share of the due values' range, or of their size when they are
/// all the same. A NaN is due where the case gives one.
double shareOfRange(const Reals& got, const Reals& due) {
    // Infinity stands for a mismatch that no tolerance can accept. Returning it for unequal sizes
    // also keeps the loop below within both lists.
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    if (got.size() != due.size()) {
        return kInfinite;
    }
    double low = kInfinite;
    double high = -kInfinite;
    double largest = 0;
    for (const double value : due) {
        // Infinities and NaNs are left out, as they would make the range useless. If no finite
        // value is due, low stays above high and the range falls back to 1.
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
            largest = std::max(largest, std::abs(value));
        }
    }
    // For due values 0 and 10 the range is 10, so an error of 0.0005 gives a share of 0.00005. If
    // 3 is due everywhere, the errors are divided by 3; if 0.1 is, by 1, so that tiny values do
    // not inflate them.
    const double range = high > low ? high - low : std::max(1.0, largest);
    double error = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        // Equality is tested first because the difference of two equal infinities is NaN, which
        // would otherwise count as a mismatch. A NaN on one side only does give an infinite error.
        const bool isSame = got[i] == due[i] || (std::isnan(got[i]) && std::isnan(due[i]));
        const double difference = std::abs(got[i] - due[i]);
        error = isSame ? error : std::isnan(difference) ? kInfinite : std::max(error, difference);
    }
    return error / range;
}

}  // namespace

// A load that fails gives kRefused, a mismatch of the boundaries or a failed run gives kFailed,
// and only a finished run is compared. The capture starts before the load, so that the engine's
// messages go into the verdict.
Verdict judge(const FittedCase& fitted) {
    LogCapture log;
    pokt::Model model;
    if (model.loadBytes(fitted.model) != pokt::kOk) {
        return {Verdict::kRefused, log.take()};
    }
    const auto& inputs = model.boundaries(pokt::kInput);
    const auto& outputs = model.boundaries(pokt::kOutput);
    std::ostringstream mismatch;
    if (inputs.size() != fitted.inputs.size() || outputs.size() != fitted.outputs.size()) {
        mismatch << "the engine shows " << inputs.size() << " inputs and " << outputs.size()
                 << " outputs\n";
    }
    for (size_t i = 0; i < std::min(inputs.size(), fitted.inputs.size()); ++i) {
        if (static_cast<size_t>(inputs[i].count()) != fitted.inputs[i].size()) {
            mismatch << "the input '" << inputs[i].name << "' holds " << inputs[i].count()
                     << " elements\n";
            // Skips the upload, which would otherwise be given a buffer of the wrong length; the
            // noted mismatch then keeps the model from running.
            continue;
        }
        // Uses the boundary's own type on both sides, so that the values reach it unconverted.
        inputs[i].upload(inputs[i].type, hostBytesOf(fitted.inputs[i], inputs[i].type).data());
    }
    // Past this point the numbers of outputs agree, so one index serves both lists below. The
    // elements of an output are counted only in shareOfRange, where a wrong count ends as kWrong.
    if (!mismatch.str().empty() || model.run() != pokt::kOk) {
        return {Verdict::kFailed, log.take() + mismatch.str()};
    }
    double error = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::vector<std::byte> host(outputs[i].bytes());
        outputs[i].download(outputs[i].type, host.data());
        error =
            std::max(error, shareOfRange(realsOfHost(host, outputs[i].type), fitted.outputs[i]));
    }
    return {error <= kTolerance ? Verdict::kMatched : Verdict::kWrong, log.take(), error};
}

}  // namespace zarn::test
