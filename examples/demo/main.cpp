// A small host that runs every enabled ability on two frames. It uses the public header only.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "pipeline.h"
#include "scene.h"

namespace demo {
namespace {

constexpr const char* kUsage =
    R"(usage: zarn_demo [--config FILE] [--out FOLDER] [PICTURE [SECOND_PICTURE]]

Runs every enabled ability of libzarn and writes what it finds as PNG files.

  PICTURE          a PNG or JPEG file (default: a drawn scene)
  SECOND_PICTURE   of the same size, for motion and stereo depth (default: the first again)
  --config FILE    the main configuration file (default: the sample configuration)
  --out FOLDER     where the pictures go (default: zarn-demo)

The bundled models have hand-set weights and answer to the drawn scene's colours. They are not
fit for photographs: name trained ones in a configuration of your own. Only EstMotion needs none.
)";

// Keeps a wrong command line distinguishable from a failed run, which exits with EXIT_FAILURE.
constexpr int kExitUsage = 2;

struct Options {
    // Empty means that run falls back to sampleConfig.
    std::string config;
    std::string outDir = "zarn-demo";
    std::vector<std::string> pictures;
    bool help = false;
};

std::string sampleConfig() {
    // Goes from the executable to its install prefix: /usr/bin/zarn_demo gives
    // /usr/share/zarn/zarn.xml. The result thus does not depend on the working directory.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() /
           "share/zarn/zarn.xml";
}

// Returns an empty optional for a command line it cannot accept. Parsing goes on after --help, so
// a bad argument behind it still counts as an error.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--config" && i + 1 < argc) {
            // Steps over the value so that the loop does not take it for a picture. If --config
            // comes last, the check of i + 1 fails and the argument ends in the error branch.
            options.config = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            options.outDir = argv[++i];
        } else if (!argument.starts_with('-') && options.pictures.size() < 2) {
            options.pictures.emplace_back(argument);
        } else {
            // Reached by unknown options, options without their value, and a third picture.
            return {};
        }
    }
    return options;
}

std::pair<Picture, Picture> getPictures(const std::vector<std::string>& files) {
    if (files.empty()) {
        const Scene scene;
        return {scene.draw(Scene::Moment::kFirst), scene.draw(Scene::Moment::kSecond)};
    }
    // With a single file, front and back are the same element, so both frames show the same
    // picture.
    std::pair pictures{Picture::load(files.front()), Picture::load(files.back())};
    // Compares the sizes after load has cropped them to even numbers, so files 641 and 640 pixels
    // wide still match.
    if (pictures.first.width() != pictures.second.width() ||
        pictures.first.height() != pictures.second.height()) {
        throw std::runtime_error("the two pictures differ in size");
    }
    return pictures;
}

int run(const Options& options) {
    const auto [first, second] = getPictures(options.pictures);
    Pipeline pipeline(options.config.empty() ? sampleConfig() : options.config, first, second,
                      options.outDir);
    pipeline.save("frame1", first);
    pipeline.save("frame2", second);

    // All steps share one pipeline, whose counts of successes and failures are read after the last
    // of them.
    showScene(pipeline);
    showObjectsAndText(pipeline);
    showClasses(pipeline);
    showFaces(pipeline);
    showLandmarks(pipeline);
    showFaceDetails(pipeline);
    showMotion(pipeline);
    showMasks(pipeline);
    showPortraitMatting(pipeline);
    showSegmentMatte(pipeline);
    showDepth(pipeline);

    std::printf("\n%d abilities succeeded, %d failed. The pictures are in %s\n",
                pipeline.successCount(), pipeline.failureCount(),
                std::filesystem::absolute(options.outDir).c_str());
    if (options.config.empty()) {
        std::puts(
            "The bundled models are hand-set for the drawn scene; they are not fit for "
            "photographs.");
    }
    // One failed ability is enough for a failing exit code, even though the others ran.
    return pipeline.failureCount() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
    try {
        const std::optional<demo::Options> options = demo::parseOptions(argc, argv);
        // Help that was asked for goes to stdout with success; a rejected command line prints the
        // same text to stderr and returns 2.
        if (!options || options->help) {
            std::fputs(demo::kUsage, options ? stdout : stderr);
            return options ? EXIT_SUCCESS : demo::kExitUsage;
        }
        // Exceptions from loading, saving or resolving the sample path end in the handler below as
        // a one-line message.
        return demo::run(*options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zarn_demo: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
