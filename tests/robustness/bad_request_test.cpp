// Every ability meets one table of bad requests. The sanitizers see what a code cannot show.

#include <cmath>
#include <cstdlib>
#include <functional>

#include "robustness/each_ability.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

// One way to spoil a sound set of inputs. spoil runs on a fresh copy from Inputs::good(), so
// requests do not affect one another, and what identifies the request in a failure message.
struct BadRequest {
    std::string what;
    std::function<void(Inputs&)> spoil;
    bool mustFail = false;  ///< otherwise a sound result is as good as a code
};

using Table = std::vector<BadRequest>;

std::string textOf(VSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

void addMalformedImages(Table& table) {
    const std::pair<const char*, void (*)(VImageF&)> flaws[] = {
        {"no first plane", [](VImageF& image) { image.data[0] = nullptr; }},
        {"no second plane", [](VImageF& image) { image.data[1] = nullptr; }},
        {"width 0", [](VImageF& image) { image.width = 0; }},
        {"negative height", [](VImageF& image) { image.height = -2; }},
        {"huge width", [](VImageF& image) { image.width = image.stride[0] = INT32_MAX; }},
        {"huge height", [](VImageF& image) { image.height = 32762; }},
        {"short stride", [](VImageF& image) { image.stride[0] = image.width - 1; }},
        {"short second stride", [](VImageF& image) { image.stride[1] = 1; }},
        {"negative stride", [](VImageF& image) { image.stride[0] = -image.width; }},
    };
    for (const auto& [what, flaw] : flaws) {
        // Captures the function pointer by value, since the request runs after this function and
        // its table of flaws are gone. Only a flaw in the main frame must fail; an ability may not
        // use the other images, so the entry below accepts success as well.
        table.push_back({what, [flaw = flaw](Inputs& in) { flaw(in.frame); }, true});
        table.push_back({std::string(what) + " in the other images", [flaw = flaw](Inputs& in) {
                             std::ranges::for_each(
                                 std::array{&in.secondFrame, &in.bodyMask, &in.hairMask},
                                 [=](VImageF* image) { flaw(*image); });
                         }});
    }
    // Only the label changes, while planes and strides remain those of the good frame. The code
    // must not rely on memory that the claimed format would imply.
    for (const int format : {0, 5, -1, 54, int{kVIFormatUBWC}, int{kVIFormatI420}}) {
        table.push_back(
            {"format " + std::to_string(format), [=](Inputs& in) { in.frame.format = format; }});
    }
}

void addAwkwardImages(Table& table) {
    const auto add = [&](VSize size, int format, int padding) {
        const TestImage image = TestImage(size, format, padding, 1).randomize();
        // The request holds its own copy of the image and calls api() on that copy when it runs,
        // so the planes stay valid for as long as the table exists.
        table.push_back({textOf(size) + " " + formatToString(format),
                         [=](Inputs& in) { in.frame = in.secondFrame = image.api(); }});
    };
    for (const VSize size : {VSize{1, 1}, {2, 2}, {30, 22}, {333, 251}, {32760, 2}, {2, 32760}}) {
        add(size, kVIFormatNV21, 0);
        add(size, kVIFormatB8G8R8, 0);
        const TestImage other = TestImage(size, kVIFormatGray).randomize();
        // Here the main frame keeps its usual size and the other images change, the reverse of
        // what add does.
        table.push_back({"other images of " + textOf(size), [=](Inputs& in) {
                             in.secondFrame = in.bodyMask = in.hairMask = other.api();
                         }});
    }
    for (const int format :
         {kVIFormatNV12, kVIFormatR8G8B8, kVIFormatGray, kVIFormatR8G8B8A8, kVIFormatGrayU16,
          kVIFormatGrayFLOAT, kVIFormatP010, kVIFormatYUYV_422}) {
        add({400, 300}, format, 13);
    }
    add({251, 151}, kVIFormatNV21, 1);  // odd and padded, with the face at its last pixel
    const TestImage black({400, 300}, kVIFormatNV21);
    table.push_back({"blank frames", [=](Inputs& in) { in.frame = in.secondFrame = black.api(); }});
}

void addBadBoxes(Table& table) {
    constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
    // Covers empty, reversed, outside and overhanging boxes. The extreme ones defeat int
    // arithmetic: from kMin to kMax the width is 2^32 - 1, and a box ending at kMax overflows as
    // soon as it is enlarged.
    const VRect boxes[] = {{},
                           {300, 200, 100, 50},
                           {5000, 5000, 6000, 6000},
                           {-300, -300, -100, -100},
                           {-50, -50, 700, 400},
                           {631, 351, 640, 360},
                           {11, 11, 12, 12},
                           {kMin, kMin, kMax, kMax},
                           {kMax, kMax, kMin, kMin},
                           {0, 0, kMax, kMax},
                           {kMin, 10, 100, 100},
                           {kMax - 9, kMax - 9, kMax, kMax}};
    for (const VRect& box : boxes) {
        table.push_back({"box " + rectToString(box), [=](Inputs& in) {
                             in.boxes = {box, box};
                             in.maskBox = box;
                         }});
    }
    table.push_back({"no box", [](Inputs& in) { in.boxes.clear(); }});
    // Needs at least one box in the good inputs, which is then repeated up to 34.
    table.push_back({"many boxes", [](Inputs& in) { in.boxes.resize(34, in.boxes[0]); }});
    table.push_back({"negative counts", [](Inputs& in) { in.negativeCounts = true; }});
    table.push_back({"null arrays", [](Inputs& in) { in.nullArrays = true; }});
}

void addBadNumbers(Table& table) {
    // Quarter turns are mixed with values that are none, so success is allowed here. INT32_MIN has
    // no positive counterpart in an int, which makes negating it an overflow.
    for (const int number :
         {90, 180, 270, 360, 450, -90, -1, 45, INT32_MAX, INT32_MIN, INT32_MIN + 38}) {
        table.push_back({"rotation and option " + std::to_string(number),
                         [=](Inputs& in) { in.rotation = in.option = number; }});
    }
    // 3e38f is finite but close to the largest float, so merely doubling it gives infinity. NAN
    // makes every ordered comparison false, and a range check written as two rejections lets it
    // through.
    for (const float number : {0.0f, -700.0f, 3e38f, -INFINITY, NAN}) {
        table.push_back({"zoom, gain and some points " + std::to_string(number), [=](Inputs& in) {
                             in.zoom = in.gain = number;
                             // Spoils two points and leaves the rest sound, so bad values get
                             // mixed into otherwise normal results. The next entry replaces them
                             // all.
                             in.points[75] = in.points[96] = {number, number};
                         }});
        table.push_back({"all points " + std::to_string(number), [=](Inputs& in) {
                             std::ranges::fill(in.points, VPointF{number, number});
                         }});
    }
    // Assigns a new vector instead of shrinking the old one, so that a read beyond the 80th point
    // leaves the allocation and a sanitizer can notice it.
    table.push_back({"few points", [](Inputs& in) { in.points = std::vector(80, in.points[0]); }});
    table.push_back({"null points", [](Inputs& in) { in.nullPoints = true; }});
    // Time runs backwards, and the difference between the two does not fit in 64 bits.
    table.push_back({"extreme times", [](Inputs& in) { in.timestamps = {INT64_MAX, INT64_MIN}; }});
}

// Takes one good outcome as the baseline, then gives each request a caller of its own. That caller
// makes the bad call and afterwards a good one, which must match the baseline, so state damaged by
// the bad call shows up even if its code looked right.
void meetBadRequests(uint32_t ability, int logLevel, const char* dumpPath) {
    Table table;
    for (const auto add : {addMalformedImages, addAwkwardImages, addBadBoxes, addBadNumbers}) {
        add(table);
    }
    LogCapture log;
    const Library library;
    const Caller idle;  // keeps the models loaded
    const Outcome good = Caller(logLevel, dumpPath).call(ability, Inputs::good());
    // A failure here returns from this function only, so the test that called it still goes on to
    // reset its environment variables.
    ASSERT_EQ(good.code, 0) << log.take();

    for (const BadRequest& request : table) {
        Inputs inputs = Inputs::good();
        request.spoil(inputs);
        const Caller caller(logLevel, dumpPath);
        // Discards what creating the caller and the previous round logged, so the search below
        // sees the bad call alone.
        log.take();
        const int code = caller.call(ability, inputs).code;
        EXPECT_FALSE(request.mustFail && code == 0) << request.what;
        // An exception caught at the boundary may still produce a code, but it does not count as a
        // proper refusal.
        EXPECT_EQ(log.take().find("unexpected exception"), std::string::npos) << request.what;
        EXPECT_TRUE(isAsGood(ability, caller.call(ability, Inputs::good()), good))
            << "after " << request.what;
    }
}

using BadRequests = AbilityTest;

TEST_P(BadRequests, GetACodeOrASoundResultAndTheNextCallWorks) {
    meetBadRequests(GetParam().id, 1, nullptr);
}

TEST_P(BadRequests, AreSafeToLogAndToDump) {
    const TempDir dumps;
    // These are set before any caller exists and removed before the last check, so they do not
    // leak into later tests in the same process.
    setenv("VENDOR_OLMU_ZARN_DUMP_ENABLE", "5", 1);
    setenv("VENDOR_OLMU_ZARN_FOT_DRAW", "1", 1);
    // The temporary behind c_str() lives until the call returns, which covers all the callers
    // created inside.
    meetBadRequests(GetParam().id, 5, dumps.path().c_str());
    unsetenv("VENDOR_OLMU_ZARN_DUMP_ENABLE");
    unsetenv("VENDOR_OLMU_ZARN_FOT_DRAW");
    // Without this the test could pass with dumping switched off, having exercised none of it.
    EXPECT_FALSE(dumps.files().empty());
}

// Runs both tests above once per ability, with the ability's name as the suffix of the test name.
ZARN_FOR_EACH_ABILITY(BadRequests);

}  // namespace
}  // namespace zarn::test
