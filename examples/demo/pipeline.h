#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "picture.h"

namespace demo {

/// The records of one successful call.
class Result {
public:
    Result(ZARNClient* client, ZARNResult* result) : mClient(client), mResult(result) {}

    template <typename Record>
    const Record& get(uint32_t dataKey) const {
        return *static_cast<const Record*>(zarnClientGetData(mClient, mResult, dataKey));
    }

private:
    ZARNClient* mClient;
    ZARNResult* mResult;
};

/// What earlier abilities found, for the later ones. The pointers lead into results, which stay
/// valid as long as the session.
struct Findings {
    std::vector<VRect> faceBoxes() const;

    std::vector<ZARNObjInfo> objects;  ///< DetMod: faces, heads and bodies
    std::vector<ZARNFaceInfo> faces;   ///< DetMod's faces, with DetFaceOutline's landmarks
    VImageF bodyMask{};                ///< SegPortrait; the subject is dark
    VImageF hairMask{};                ///< SegPortrait; the subject is dark
    VRect portraitBox{};               ///< SegPortrait: the region of the frame that it segmented
    VImageF classMap{};                ///< CbnSPEBase
};

/// Runs abilities on a pair of frames in one session, and reports on each.
class Pipeline {
public:
    /// Looks at a result, saves its pictures and returns a short summary.
    using Show = std::function<std::string(const Result&)>;

    /// Initialises the library. Throws std::runtime_error.
    Pipeline(const std::string& config, Picture first, const Picture& second,
             std::filesystem::path outDir);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    const Picture& picture() const { return mPicture; }
    VImageF frame() const { return mFirst.image(); }
    VImageF secondFrame() const { return mSecond.image(); }

    /// A request on the first frame, upright and without zoom.
    template <typename Request = ZARNCommProcParam>
    Request request() const {
        return {.srcImg = frame(), .uiZoomRatio = 1, .devRotation = 0};
    }

    /// Runs an ability, if it is enabled, and prints its line.
    template <typename Request>
    void run(const char* name, uint32_t ability, const Request& request, const Show& show) {
        runRequest(name, ability, &request, show);
    }

    /// Prints the line of an ability that has nothing to work on.
    static void skip(const char* name, const char* reason);

    /// Writes <name>.png into the output folder.
    void save(const std::string& name, const Picture& picture) const;

    int successCount() const { return static_cast<int>(mSucceeded.size()); }
    int failureCount() const { return mFailureCount; }

    Findings found;

private:
    void runRequest(const char* name, uint32_t ability, const void* request, const Show& show);

    Picture mPicture;
    Frame mFirst;
    Frame mSecond;
    std::filesystem::path mOutDir;
    ZARNSession* mSession = nullptr;
    ZARNClient* mClient = nullptr;
    std::set<uint32_t> mSucceeded;
    int mFailureCount = 0;
};

/// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...);

/// "name 0.97, ..." for the tags whose `value` is 1; `names` goes by the tag's position.
std::string describeSetTags(const ZARNTagData& tags, const std::vector<const char*>& names);

// The steps, each in the file of its name.
void showMasks(Pipeline& pipeline);
void showPortraitMatting(Pipeline& pipeline);
void showScene(Pipeline& pipeline);
void showObjectsAndText(Pipeline& pipeline);
void showClasses(Pipeline& pipeline);
void showFaces(Pipeline& pipeline);
void showLandmarks(Pipeline& pipeline);
void showFaceDetails(Pipeline& pipeline);
void showMotion(Pipeline& pipeline);
void showDepth(Pipeline& pipeline);
void showSegmentMatte(Pipeline& pipeline);  ///< in show_depth.cpp

}  // namespace demo
