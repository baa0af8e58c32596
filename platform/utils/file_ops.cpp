#include "qel/file_ops.h"

#include <fstream>

namespace qel {

std::string FileOps::dirname(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return path.substr(0, slash == 0 ? 1 : slash);
}

int FileOps::write(const std::string& path, const void* data, size_t length, bool append) {
    std::ofstream file(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    file.close();
    return file ? 0 : -1;
}

}  // namespace qel
