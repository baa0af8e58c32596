/*
 * Builds small XML configurations from strings and parses them from a temporary directory. The
 * free functions produce fragments that nest into one another, and ConfigFixture writes them to
 * files, runs the parser and keeps the log and the result for the test.
 */
#pragma once

#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "core/config/config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zarn::test {

inline std::string element(const std::string& name, const std::string& content) {
    return "<" + name + ">" + content + "</" + name + ">";
}

inline std::string ability(const std::string& name, const std::string& content = "") {
    return "<Ability name='" + name + "'>" + content + "</Ability>";
}

/// An entry whose file exists.
inline std::string model(const std::string& name) {
    return "<ModelConfig name='" + name + "'>" + element("ModelPath", "net.onnx") +
           element("INodeList", "in") + element("ONodeList", "out") + "</ModelConfig>";
}

inline std::string repeat(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

class ConfigFixture : public testing::Test {
protected:
    // The entries made by model() name this file; being there is enough, so it stays empty.
    ConfigFixture() { mDir.write("net.onnx", ""); }

    int parseMain(const std::string& xml) {
        // Drops what earlier parses logged, so that the test's next take() shows this one alone.
        mLog.take();
        return parseConfig(mDir.write("main.xml", xml).c_str(), *mCfg);
    }

    /// Parses a main file with these model entries and one family file with these sections.
    int parse(const std::string& models, const std::string& abilities) {
        // The family file has to be in place before the main file that refers to it is parsed.
        mDir.write("family.xml", element("family", abilities));
        return parseMain(
            "<zarn version='1.0.0.4'>" + element("ModelConfigList", models) +
            element("AbilityConfigList", "<AbilityConfig name='cls' config='family.xml'/>") +
            "</zarn>");
    }

    TempDir mDir;
    LogCapture mLog{5};
    // The same object serves all parses of a test, so pointers and references into it stay valid,
    // and leftovers of an earlier parse would show.
    std::unique_ptr<PlatformConfig> mCfg = std::make_unique<PlatformConfig>();
};

}  // namespace zarn::test
