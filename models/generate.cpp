// Writes the bundled models and data files.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bundle.h"

namespace zarn::models {
namespace {

struct File {
    Place place;
    std::string name;
    std::function<std::string()> make;
};

// Bundled objects in other files register during static initialisation, whose order across files
// is not fixed, so the list is made at its first use.
std::vector<File>& files() {
    static std::vector<File> all;
    return all;
}

void write(const std::filesystem::path& folder, const File& file) {
    std::filesystem::create_directories(folder);
    std::ofstream stream(folder / file.name, std::ios::binary);
    // If opening the file failed, this call throws at once, as the fail bit is already set.
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    // Flushing here turns a late write error into an exception, which the destructor would
    // swallow.
    stream << file.make() << std::flush;
}

}  // namespace

// Only stores the function; main calls it later, so registering builds no model.
Bundled::Bundled(Place place, std::string fileName, std::function<std::string()> make) {
    files().push_back({place, std::move(fileName), std::move(make)});
}

}  // namespace zarn::models

int main(int argc, char** argv) {
    using namespace zarn::models;
    if (argc != 3) {
        std::fputs("usage: zarn_generate_models SHARED_FOLDER EMBEDDED_FOLDER\n", stderr);
        return EXIT_FAILURE;
    }
    for (const File& file : files()) {
        try {
            write(argv[file.place == Place::kShared ? 1 : 2], file);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "cannot generate %s: %s\n", file.name.c_str(), error.what());
            return EXIT_FAILURE;
        }
    }
    return EXIT_SUCCESS;
}
