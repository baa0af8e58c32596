#include "algo/base/dump.h"

#include <vector>

#include "algo/base/pixel_loops.h"
#include "image/image.h"
#include "qel/file_ops.h"

namespace zarn {
namespace {

/// Writes the first `planeNum` planes. Only the view's own bytes are read: behind the last row of a
/// cropped view there need not be a whole stride.
std::string dumpPlanes(const std::string& name, const VImage& image, int planeNum,
                       const char* extension) {
    if (!qel::isWellFormed(image)) {
        return {};
    }
    std::vector<uint8_t> bytes;
    for (int plane = 0; plane < planeNum; ++plane) {
        const Rows<const uint8_t> rows = rowsOf(image, plane);
        for (int y = 0; y < (plane == 0 ? image.height : image.height / 2); ++y) {
            bytes.insert(bytes.end(), rows[y].begin(), rows[y].end());
        }
    }
    const std::string size = std::to_string(image.width) + numbered("x", image.height);
    return dumpBytes(name + "_" + size + extension, bytes.data(), bytes.size());
}

void narrow(Rows<const uint16_t> wide, Rows<uint8_t> bytes, Narrowing narrowing) {
    if (narrowing == Narrowing::kHighByte) {
        transformRows(wide, bytes, [](int v) { return v >> 8; });
        return;
    }
    const auto [least, most] = leastAndMost(wide);
    transformRows(wide, bytes, [floor = least, divisor = std::max(most, 1)](int v) {
        return (v - floor) * UINT8_MAX / divisor;
    });
}

}  // namespace

std::string dumpBytes(const std::string& fileName, const void* data, size_t length) {
    const qel::Debugger& debugger = qel::Default::getDebugger();
    if (!dumpsOn() || debugger.dumpPath.empty()) {
        return {};
    }
    const std::string path = debugger.dumpPath + "/" + debugger.dumpPrefix + "_" + fileName;
    return qel::FileOps::write(path, data, length, false) == 0 ? path : std::string();
}

std::string dumpAsGray(const std::string& name, const VImage& image) {
    return dumpPlanes(name, image, 1, ".gray");
}

std::string dumpViewable(const std::string& name, const VImage& image, Narrowing narrowing) {
    if (image.format == kVIFormatGray) {
        return dumpAsGray(name, image);
    }
    if (isNV(image.format)) {
        return dumpPlanes(name, image, 2, image.format == kVIFormatNV12 ? ".nv12" : ".nv21");
    }
    Image gray;
    if (image.format == kVIFormatGrayU16 && gray.create(image.size(), kVIFormatGray) == 0) {
        narrow(rowsOf<uint16_t>(image), rowsOf(gray), narrowing);
        return dumpAsGray(name, gray);
    }
    return qel::Default::dumpImage(name, image, false);
}

}  // namespace zarn
