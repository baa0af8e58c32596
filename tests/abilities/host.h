#pragma once

// Abilities are tested as a host meets them: through the exported functions, on the real engine.

#include <string>
#include <vector>

#include "demo/scene.h"
#include "graph_builder.h"
#include "support/temp_dir.h"
#include "support/test_image.h"
#include "zarn/zarn.h"

namespace zarn::test {

/// A network of the test's own, under one of the configuration's model names.
struct TestModel {
    TestModel(std::string modelName, const models::Graph& graph)
        : name(std::move(modelName)),
          file(graph.serialize()),
          inputs(graph.inputNames()),
          outputs(graph.outputNames()) {}

    std::string name;
    std::string file;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

/// The initialised library with a session and a client, for as long as the object lives.
class Host {
public:
    /// On the sample configuration and the bundled models.
    Host();

    /// On a configuration that holds only these "Ability" elements and models. The graphs' inputs
    /// and outputs are listed in the order in which they were added. `files` are further files, by
    /// name and content, to lay beside the configuration.
    Host(const std::string& abilitiesXml, const std::vector<TestModel>& models,
         const std::vector<std::pair<std::string, std::string>>& files = {});

    ~Host();

    /// Runs an ability and returns the call's result code.
    template <typename Request>
    int run(uint32_t ability, const Request& request) {
        return runRequest(ability, &request);
    }

    /// A record of the last call, failed or not. Throws when it left none under this key.
    template <typename Record>
    const Record& get(uint32_t dataKey) const {
        return *static_cast<const Record*>(find(dataKey));
    }

    ZARNSession* session() const { return mSession; }
    ZARNClient* client() const { return mClient; }

private:
    void start(const std::string& configPath);
    int runRequest(uint32_t ability, const void* request);
    const void* find(uint32_t dataKey) const;

    TempDir mDir;
    ZARNSession* mSession = nullptr;
    ZARNClient* mClient = nullptr;
    ZARNRecord mLastCall{};
};

/// An "Ability" element.
std::string abilityXml(const std::string& section, const std::string& settings = "");

template <typename Request = ZARNCommProcParam>
Request requestFor(const VImageF& image, int rotation = 0) {
    return {.srcImg = image, .uiZoomRatio = 1, .devRotation = rotation};
}

/// The demo's scene at 1280x720, and its frames as NV21.
const demo::Scene& scene();
VImageF sceneFrame(demo::Scene::Moment moment = demo::Scene::Moment::kFirst);

/// A picture as NV21, NV12, R8G8B8 or B8G8R8 with padded rows, lying so that a clockwise turn by
/// `rotation` brings it upright.
TestImage frameOf(const demo::Picture& upright, int format, int rotation = 0);

/// Where a box of the upright picture lies in that frame.
VRect boxInFrame(const VRect& box, VSize upright, int rotation);

/// The value of a mask or depth image that covers `frame`, at the centre of a box of that frame.
int valueAt(const VImageF& image, VSize frame, const VRect& box);

/// Intersection over union.
float overlap(const VRect& a, const VRect& b);

}  // namespace zarn::test
