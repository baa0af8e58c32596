#pragma once

// Debug dumps, under the default debugger's dump path and prefix. The macros evaluate nothing while
// dumps are off, so a name may be put together in place: ZARN_DUMP(numbered("face_", i), image).

#include <string>

#include "base/default_debugger.h"

namespace zarn {

/// The bit of the dump level that asks for the bulkier files too.
constexpr int kDumpExtraBit = 4;

inline bool dumpsOn() {
    return qel::Default::getDebugger().dumpLevel != 0;
}

inline bool extraDumpsOn() {
    return (qel::Default::getDebugger().dumpLevel & kDumpExtraBit) != 0;
}

inline std::string numbered(const char* stem, int number) {
    return std::string(stem).append(std::to_string(number));
}

/// Writes <path>/<prefix>_<fileName> and returns that path; empty when nothing was written.
std::string dumpBytes(const std::string& fileName, const void* data, size_t length);

/// How a GrayU16 image is made into bytes that a viewer can show.
enum class Narrowing {
    kStretch,   ///< (v - min) * 255 / max
    kHighByte,  ///< v >> 8
};

/// Dumps an image for a plain viewer: Gray, NV12 and NV21 as they are, GrayU16 as Gray. Any other
/// format is left to the debugger. Returns the path written.
std::string dumpViewable(const std::string& name, const VImage& image,
                         Narrowing narrowing = Narrowing::kStretch);

/// Writes the rows of a plane, whatever they hold, as <name>_<width>x<height>.gray.
std::string dumpAsGray(const std::string& name, const VImage& image);

}  // namespace zarn

/// Hands an image to the debugger.
#define ZARN_DUMP(name, image) \
    (::zarn::dumpsOn() ? static_cast<void>(::qel::Default::dumpImage(name, image, false)) : void())

#define ZARN_DUMP_VIEWABLE(...) \
    (::zarn::dumpsOn() ? static_cast<void>(::zarn::dumpViewable(__VA_ARGS__)) : void())
