#pragma once

#include <functional>
#include <string>

namespace zarn::models {

/// Where a generated file goes.
enum class Place {
    kShared,    ///< share/zarn/models/, for the sample configuration to name
    kEmbedded,  ///< into the library, by zarn_embed
};

/// Adds a file to those that the generator writes; an object at namespace scope does so before main
/// runs. `make` returns the file's bytes, the same ones every time and from every compiler and
/// target.
struct Bundled {
    Bundled(Place place, std::string fileName, std::function<std::string()> make);
};

}  // namespace zarn::models
