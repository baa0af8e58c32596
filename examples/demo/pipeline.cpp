#include "pipeline.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace demo {
namespace {

constexpr int kWarningsOnly = 2;

void printLine(const char* name, const std::string& code, const std::string& milliseconds,
               const std::string& summary) {
    std::printf("%-19s %4s %7s  %s\n", name, code.c_str(), milliseconds.c_str(), summary.c_str());
    std::fflush(stdout);  // keeps the library's messages beside the line that they belong to
}

}  // namespace

std::vector<VRect> Findings::faceBoxes() const {
    std::vector<VRect> boxes;
    boxes.reserve(faces.size());
    for (const ZARNFaceInfo& face : faces) {
        boxes.push_back({face.l, face.t, face.r, face.b});
    }
    return boxes;
}

Pipeline::Pipeline(const std::string& config, Picture first, const Picture& second,
                   std::filesystem::path outDir)
    : mPicture(std::move(first)), mFirst(mPicture), mSecond(second), mOutDir(std::move(outDir)) {
    std::filesystem::create_directories(mOutDir);

    // A client's own level comes too late for the start-up messages. The user's setting stays.
    setenv("VENDOR_OLMU_ZARN_LOG_LEVEL", std::to_string(kWarningsOnly).c_str(), 0);

    const ZARNPlatformParam platform{.confPath = config.c_str()};
    if (zarnPlatformInit(&platform) != HBXResultSuccess) {
        throw std::runtime_error("cannot initialise the library from " + config);
    }
    const ZARNSessionParam session{.sessionName = "demo"};
    mSession = zarnSessionCreate(&session);

    // The dump path is used only while VENDOR_OLMU_ZARN_DUMP_ENABLE is set.
    const ZARNClientParam client{.username = "demo",
                                 .dumpPath = mOutDir.c_str(),
                                 .dumpPrefix = "dump",
                                 .debugLevel = kWarningsOnly};
    mClient = zarnClientCreate(mSession, &client);
    if (!mClient) {
        zarnPlatformDeinit();
        throw std::runtime_error("cannot open a session");
    }
    printLine("ability", "code", "ms", "result");
}

Pipeline::~Pipeline() {
    zarnClientDestroy(mSession, &mClient);
    zarnSessionDestroy(&mSession);
    zarnPlatformDeinit();
}

void Pipeline::runRequest(const char* name, uint32_t ability, const void* request,
                          const Show& show) {
    // Loading beforehand keeps it out of the time, and tells whether the ability is enabled.
    if (zarnClientPreload(mClient, ability) == HBXResultFailed) {
        skip(name, "not enabled");
        return;
    }
    ZARNResult* result = zarnClientProcess(mClient, ability, request);
    if (result) {
        mSucceeded.insert(ability);
    } else {
        ++mFailureCount;
    }

    uint32_t recordNum = 0;
    ZARNRecord* records = nullptr;
    if (zarnSessionGetRecord(mSession, &recordNum, &records) != HBXResultSuccess ||
        recordNum == 0) {
        throw std::runtime_error("the session has no record of the call");
    }
    const ZARNRecord call = records[recordNum - 1];
    printLine(name, std::to_string(call.ret), text("%.1f", call.costUs / 1000.0),
              result ? show(Result(mClient, result)) : "FAILED");
}

void Pipeline::skip(const char* name, const char* reason) {
    printLine(name, "-", "-", reason);
}

void Pipeline::save(const std::string& name, const Picture& picture) const {
    picture.save(mOutDir / (name + ".png"));
}

std::string text(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

std::string describeSetTags(const ZARNTagData& tags, const std::vector<const char*>& names) {
    std::string list;
    for (int i = 0; i < tags.tagNum; ++i) {
        if (tags.tags[i].isValid && tags.tags[i].value == 1) {
            list += list.empty() ? "" : ", ";
            list += i < std::ssize(names) ? names[i] : text("class %d", i);
            list += text(" %.2f", tags.tags[i].score);
        }
    }
    return list.empty() ? "no tag set" : list;
}

}  // namespace demo
