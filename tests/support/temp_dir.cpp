/*
 * Gives a test its own folder on disk and, through DumpDir, points the shared default debugger at
 * it. That debugger is global state, so DumpDir objects with overlapping lifetimes would overwrite
 * each other's settings.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/default_debugger.h"

namespace zarn::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = std::filesystem::temp_directory_path() / "zarn_test_XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create " + pattern);
    }
    mPath = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

std::string TempDir::write(const std::string& name, std::string_view content) const {
    std::filesystem::create_directories((mPath / name).parent_path());
    // The temporary stream closes at the end of this statement, so the content is flushed before
    // the path is returned.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream file(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mPath)) {
        names.push_back(entry.path().filename());
    }
    // Directory iteration has no specified order.
    std::ranges::sort(names);
    return names;
}

DumpDir::DumpDir(int dumpLevel) {
    qel::Debugger& debugger = qel::Default::getDebugger();
    debugger.dumpLevel = dumpLevel;
    debugger.setDumpPath(path());
    debugger.setDumpFilePrefix("test");
}

DumpDir::~DumpDir() {
    // Runs before the base destructor, so dumping is off by the time the folder goes. The dump
    // path and prefix stay set.
    qel::Default::getDebugger().dumpLevel = 0;
}

}  // namespace zarn::test
