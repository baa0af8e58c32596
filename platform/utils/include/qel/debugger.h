#pragma once

#include <string>

#include "qel/export.h"
#include "qel/image.h"

namespace qel {

/// Log and dump settings. It has no lock: change it only while nobody else reads it.
/// The constructor and the destructor are defined by the library that uses it.
class QEL_API Debugger {
public:
    Debugger();
    ~Debugger();

    /// Takes the property's value where it is set, else `level`.
    void setLogLevel(int level, const std::string& property);
    /// Takes the property's value; dumps are off where it is not set.
    void setDumpEnable(const std::string& property);
    void setDumpPath(const std::string& path);
    void setDumpFilePrefix(const std::string& prefix);

    /// Writes one line to the platform log, whatever the level.
    int printLog(int priority, const char* tag, const char* text) const;

    /// Writes the planes without row padding to <path>/<prefix>_<name>_<W>x<H>.<format> and returns
    /// that name. The name is empty when dumps are off or have no folder, when the image is not
    /// well formed, and when the file cannot be written. `append` adds to an existing file.
    std::string dumpImage(const std::string& name, const VImage& image, bool append) const;
    std::string dumpImage(const std::string& name, const VImageF& image, bool append) const;

    int logLevel = 3;   ///< a message of priority p is printed when logLevel >= 7 - p
    int dumpLevel = 0;  ///< 0: no dumps
    std::string dumpPath;
    std::string dumpPrefix;
};

}  // namespace qel
