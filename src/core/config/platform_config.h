#pragma once

#include "algo/base/algo_config.h"
#include "algo/dep/dep_config.h"
#include "algo/fot/fot_config.h"
#include "algo/mod/mod_config.h"
#include "algo/mov/mov_config.h"
#include "algo/seg/seg_config.h"
#include "algo/spe/spe_config.h"
#include "algo/visa/visa_config.h"

namespace zarn {

/// The whole configuration: one section per ability, named as in the files. The algorithms keep
/// pointers into it. At some 150 KB it is too large for the stack of a host's thread.
struct PlatformConfig {
    SpeBaseConfig cbnSPEBase;
    SpeOpenSetConfig cbnSPEOpenSet;
    SpeOptClsConfig clsOptNormal;
    SpeOptClsConfig clsOptStage;
    AlgoConfig clsImgQuality;
    AlgoConfig clsGlareArc;
    AlgoConfig clsGlareStripe;
    AlgoConfig clsGlareCenter;
    FaceAttrConfig clsFaceAttr;
    PllmConfig clsFacePllm;
    AlgoConfig depSpe;
    BinoDepConfig depBino;
    MonoDepConfig depMono;
    ModConfig detMod;
    SpeDetConfig detNObj;
    SpeOcrConfig detWord;
    FotConfig estFaceOutline;
    FacePoseConfig estFacePose;
    MovConfig movOpticalFlow;
    SkySegConfig segSky;
    SegRoiConfig segSod;
    SegRoiConfig segPT;
    PortraitSegConfig segPortrait;
    AlgoConfig segMatting;
    MttPortraitConfig segMattingPortrait;
    LipSegConfig segPortraitLip;
};

}  // namespace zarn
