#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::test {

/// A fresh folder that is removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return mPath; }
    std::string path(const std::string& name) const { return mPath / name; }

    /// Returns the file's path.
    std::string write(const std::string& name, std::string_view content) const;
    std::string read(const std::string& name) const;

    /// The names in the folder, sorted.
    std::vector<std::string> files() const;

private:
    std::filesystem::path mPath;
};

/// Switches the default debugger's dumps on for as long as it lives. They land in this folder, with
/// the prefix "test".
class DumpDir : public TempDir {
public:
    explicit DumpDir(int dumpLevel = 1);
    ~DumpDir();
};

}  // namespace zarn::test
