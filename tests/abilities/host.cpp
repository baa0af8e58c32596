#include "abilities/host.h"

#include <stdexcept>

#include "base/default_debugger.h"

namespace zarn::test {
namespace {

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

std::string element(const std::string& name, const std::string& attributes,
                    const std::string& content) {
    return "<" + name + " " + attributes + ">" + content + "</" + name + ">\n";
}

std::string nodeList(const char* name, const std::vector<std::string>& nodes) {
    std::string list;
    for (const std::string& node : nodes) {
        list += node + " ";
    }
    return element(name, "", list);
}

demo::Picture turnBack(const demo::Picture& upright, int rotation) {
    const VSize size{upright.width(), upright.height()};
    demo::Picture lying(turned(size, rotation).width, turned(size, rotation).height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const VRect pixel = boxInFrame({x, y, x + 1, y + 1}, size, rotation);
            lying.at(pixel.left, pixel.top) = upright.at(x, y);
        }
    }
    return lying;
}

}  // namespace

Host::Host() {
    start(ZARN_SAMPLE_CONFIG);
}

Host::Host(const std::string& abilitiesXml, const std::vector<TestModel>& models,
           const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) {
        mDir.write(name, content);
    }
    std::string entries;
    for (const auto& [name, file, inputs, outputs] : models) {
        entries += element("ModelConfig", "name='" + name + "'",
                           element("ModelPath", "", mDir.write(name + ".onnx", file)) +
                               nodeList("INodeList", inputs) + nodeList("ONodeList", outputs));
    }
    mDir.write("family.xml", element("Abilities", "", abilitiesXml));
    const std::string family = element("AbilityConfig", "name='cbn' config='family.xml'", "");
    start(mDir.write("zarn.xml", element("ZarnConfig", "version='1.0.0.4'",
                                         element("ModelConfigList", "", entries) +
                                             element("AbilityConfigList", "", family))));
}

void Host::start(const std::string& configPath) {
    // Starting resets these, but a LogCapture or DumpDir may have been made first.
    qel::Debugger& debugger = qel::Default::getDebugger();
    const int logLevel = debugger.logLevel;
    const int dumpLevel = debugger.dumpLevel;

    const ZARNPlatformParam platform{.confPath = configPath.c_str()};
    require(zarnPlatformInit(&platform) == HBXResultSuccess, "zarnPlatformInit failed");
    const ZARNSessionParam session{.sessionName = "test"};
    const ZARNClientParam client{.username = "test", .debugLevel = logLevel};
    zarnSessionCreate(&session);  // an idle session keeps the models loaded between calls
    mSession = zarnSessionCreate(&session);
    mClient = zarnClientCreate(mSession, &client);
    debugger.dumpLevel = dumpLevel;
}

Host::~Host() {
    zarnPlatformDeinit();
}

int Host::runRequest(uint32_t ability, const void* request) {
    const ZARNResult* result = zarnClientProcess(mClient, ability, request);
    uint32_t recordNum = 0;
    ZARNRecord* records = nullptr;
    zarnSessionGetRecord(mSession, &recordNum, &records);
    require(recordNum > 0, "the call left no record");
    mLastCall = records[recordNum - 1];
    require((result != nullptr) == (mLastCall.ret == 0), "result handle and code disagree");
    return mLastCall.ret;
}

const void* Host::find(uint32_t dataKey) const {
    for (uint32_t i = 0; i < mLastCall.dataNum; ++i) {
        if (mLastCall.dataKeys[i] == dataKey) {
            return mLastCall.datas[i];
        }
    }
    throw std::runtime_error("the call left no record under this key");
}

std::string abilityXml(const std::string& section, const std::string& settings) {
    return element("Ability", "name='" + section + "'", settings);
}

const demo::Scene& scene() {
    static const demo::Scene drawn;
    return drawn;
}

VImageF sceneFrame(demo::Scene::Moment moment) {
    if (moment == demo::Scene::Moment::kFirst) {
        static const demo::Frame first(scene().draw(moment));
        return first.image();
    }
    static const demo::Frame second(scene().draw(moment));
    return second.image();
}

TestImage frameOf(const demo::Picture& upright, int format, int rotation) {
    constexpr int kPadding = 10;
    const demo::Picture picture = turnBack(upright, rotation);
    TestImage image({picture.width(), picture.height()}, format, kPadding);
    if (isNV(format)) {
        const demo::Frame frame(picture);
        const VImage nv21 = VImage::fromApiImage(frame.image());
        copyRows(rowsOf(nv21), rowsOf(image));
        const Rows<uint8_t> from = rowsOf(nv21, 1), to = rowsOf(image, 1);
        for (int y = 0; y < to.height(); ++y) {
            for (int x = 0; x < to.width(); ++x) {
                to[y][x] = from[y][format == kVIFormatNV21 ? x : x ^ 1];
            }
        }
        return image;
    }
    const Rows<Pixel3> pixels = rowsOf<Pixel3>(image);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto [r, g, b] = picture.at(x, y);
            pixels[y][x] = format == kVIFormatR8G8B8 ? Pixel3{r, g, b} : Pixel3{b, g, r};
        }
    }
    return image;
}

VRect boxInFrame(const VRect& box, VSize upright, int rotation) {
    const auto [width, height] = upright;
    switch (rotation) {
        case 90: return {box.top, width - box.right, box.bottom, width - box.left};
        case 180:
            return {width - box.right, height - box.bottom, width - box.left, height - box.top};
        case 270: return {height - box.bottom, box.left, height - box.top, box.right};
        default: return box;
    }
}

int valueAt(const VImageF& image, VSize frame, const VRect& box) {
    return demo::sampleAt(image, (box.left + box.right) * image.width / (2 * frame.width),
                          (box.top + box.bottom) * image.height / (2 * frame.height));
}

float overlap(const VRect& a, const VRect& b) {
    const auto area = [](const VRect& box) {
        return isEmpty(box) ? 0.0f : static_cast<float>(widthOf(box)) * heightOf(box);
    };
    const float shared = area({std::max(a.left, b.left), std::max(a.top, b.top),
                               std::min(a.right, b.right), std::min(a.bottom, b.bottom)});
    return shared / (area(a) + area(b) - shared);
}

}  // namespace zarn::test
