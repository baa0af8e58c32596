#pragma once

// A platform whose abilities are served by a small algorithm that the tests steer.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/run/run_step.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {

/// Writes a configuration that enables DetMod and EstFacePose, which need no model file, and
/// returns the main file's path.
inline std::string writeModelFreeConfig(const TempDir& dir) {
    dir.write("det.xml", R"(<det><Ability name="DetMod"/></det>)");
    dir.write("est.xml", R"(<est><Ability name="EstFacePose"/></est>)");
    return dir.write("zarn.xml", R"(
        <zarn version="1.0.0.4">
          <ModelConfigList/>
          <AbilityConfigList>
            <AbilityConfig name="det" config="det.xml"/>
            <AbilityConfig name="est" config="est.xml"/>
          </AbilityConfigList>
        </zarn>)");
}

/// What the test algorithm of one section has been through, and how it behaves next.
struct Script {
    bool loaded = false;
    int initNum = 0;
    int processNum = 0;

    int tagNum = 2;
    std::function<int()> onInit = [] { return 0; };
    std::function<int()> onProcess = [] { return 0; };
};

struct EchoParam {
    int rotation;
    ZARNTagData* tagData;
};

/// Answers with the request's rotation as the value of its first tag.
template <typename Section>
class EchoAlgo : public AlgoBase<EchoParam> {
public:
    static inline Script script;

    explicit EchoAlgo(const Section* /*section*/) {}

    int init() override {
        ++script.initNum;
        script.loaded = true;
        return script.onInit();
    }

    int deinit() override {
        script.loaded = false;
        return 0;
    }

    int process(EchoParam& param) override {
        ++script.processNum;
        param.tagData->tags[0] = {.isValid = 1, .value = param.rotation};
        return script.onProcess();
    }
};

template <typename Section, typename Request>
int runEcho(uint32_t id, EchoAlgo<Section>& algo, const Request& request, ResultSet& results) {
    EchoParam param{request.devRotation, results.createTagData(id, algo.script.tagNum)};
    return runAlgorithm(algo, param, results);
}

/// The configuration enables the first two.
inline constexpr AbilityRow kEchoTable[] = {
    row(kZARNDetMod, "DetMod", requestOf<&dumpCommProcParam>(),
        serve<&PlatformConfig::detMod, &runEcho<ModConfig, ZARNCommProcParam>>()),
    row(kZARNDetFacePose, "DetFacePose", requestOf<&dumpDetFacePoseProcParam>(),
        serve<&PlatformConfig::estFacePose, &runEcho<FacePoseConfig, ZARNDetFacePoseProcParam>>()),
    row(kZARNSegSky, "SegSky", requestOf<&dumpCommProcParam>(),
        serve<&PlatformConfig::segSky, &runEcho<SkySegConfig, ZARNCommProcParam>>()),
};

class EchoPlatform : public testing::Test {
protected:
    void SetUp() override {
        mScript = {};
        ASSERT_EQ(init(), 0);
    }

    int init() {
        const ZARNPlatformParam param{mConfPath.c_str()};
        return mPlatform.init(&param);
    }

    Session* open(uint32_t type = 0) {
        const ZARNSessionParam param{"a session of the core's tests", type};
        return mPlatform.createSession(&param);
    }

    ResultSet* call(Session* session) { return session->run(kZARNDetMod, &mRequest, "user"); }

    static std::span<ZARNRecord> recordsOf(Session* session) {
        uint32_t recordNum = 0;
        ZARNRecord* records = nullptr;
        session->getRecord(&recordNum, &records);
        return {records, recordNum};
    }

    Script& mScript = EchoAlgo<ModConfig>::script;
    TempDir mDir;
    std::string mConfPath = writeModelFreeConfig(mDir);
    TestImage mFrame{{8, 6}, kVIFormatNV21};
    ZARNCommProcParam mRequest{.srcImg = mFrame.api(), .devRotation = 90};
    CapacityMap mCapacities;
    Platform mPlatform{kEchoTable, mCapacities};
};

}  // namespace zarn::test
