/*
 * Ties each ability's id to its name, request record, config section and run step, in a table
 * built at compile time. Code that holds a row checks, dumps, creates and runs through its
 * function pointers and needs no switch over ids. The algorithm headers are included because
 * serve() constructs each algorithm and casts IAlgo down to it, which takes the complete class.
 */
#include "core/ability_table.h"

#include <algorithm>

#include "algo/dep/bino_dep.h"
#include "algo/dep/mono_dep.h"
#include "algo/fot/fot_det.h"
#include "algo/fot/fot_lip_seg.h"
#include "algo/mod/mod_det.h"
#include "algo/mod/mod_face_pose.h"
#include "algo/mov/est_motion.h"
#include "algo/seg/mtt_portrait.h"
#include "algo/seg/seg_dxo.h"
#include "algo/seg/seg_portrait.h"
#include "algo/seg/seg_sky.h"
#include "algo/seg/seg_sod.h"
#include "algo/spe/spe_base.h"
#include "algo/spe/spe_cls_glare.h"
#include "algo/spe/spe_cls_iqa.h"
#include "algo/spe/spe_cls_openset.h"
#include "algo/spe/spe_cls_opt.h"
#include "algo/spe/spe_dep.h"
#include "algo/spe/spe_det.h"
#include "algo/spe/spe_mat.h"
#include "algo/spe/spe_ocr.h"
#include "algo/visa/face_attr.h"
#include "algo/visa/pllm.h"
#include "core/ability.h"
#include "core/config/platform_config.h"

namespace zarn {
namespace {

// One constant for each request record, shared by the abilities that take it. requestOf() deduces
// the record from the dump function's last parameter and derives the size and the check from it. A
// row that paired kComm with runSegPortrait would not compile, since row() would deduce two
// different records.
constexpr auto kComm = requestOf<&dumpCommProcParam>();
constexpr auto kClsFace = requestOf<&dumpClsFaceProcParam>();
constexpr auto kFaceOutline = requestOf<&dumpDetFaceOutlineProcParam>();
constexpr auto kFacePose = requestOf<&dumpDetFacePoseProcParam>();
constexpr auto kPortrait = requestOf<&dumpSegPortraitProcParam>();
constexpr auto kPortraitLip = requestOf<&dumpSegPortraitLipProcParam>();
constexpr auto kMatting = requestOf<&dumpSegMattingProcParam>();
constexpr auto kMattingPortrait = requestOf<&dumpSegMattingPortraitProcParam>();
constexpr auto kBino = requestOf<&dumpDepBinoProcParam>();
constexpr auto kMotion = requestOf<&dumpEstMotionProcParam>();

// Rows may share a run step and differ only in their section: the three glare rows all use
// runClsGlare, which is told the id. An id must stand here once, because findAbility() stops at
// the first match. Go by the member pointer for the section, not by the name: DetFaceOutline reads
// estFaceOutline, and EstMotion reads movOpticalFlow.
constexpr AbilityRow kAbilities[] = {
    row(kZARNCbnSPEBase, "CbnSPEBase", kComm,
        serve<&PlatformConfig::cbnSPEBase, &Ability::runCbnSPEBase>()),
    row(kZARNCbnSPEOpenset, "CbnSPEOpenset", kComm,
        serve<&PlatformConfig::cbnSPEOpenSet, &Ability::runCbnSPEOpenset>()),
    row(kZARNClsOpticalNormal, "ClsOpticalNormal", kComm,
        serve<&PlatformConfig::clsOptNormal, &Ability::runClsOptical>()),
    row(kZARNClsOpticalStage, "ClsOpticalStage", kComm,
        serve<&PlatformConfig::clsOptStage, &Ability::runClsOptical>()),
    row(kZARNClsImgQuality, "ClsImgQuality", kComm,
        serve<&PlatformConfig::clsImgQuality, &Ability::runClsImgQuality>()),
    row(kZARNClsGlareArc, "ClsGlareArc", kComm,
        serve<&PlatformConfig::clsGlareArc, &Ability::runClsGlare>()),
    row(kZARNClsGlareStripe, "ClsGlareStripe", kComm,
        serve<&PlatformConfig::clsGlareStripe, &Ability::runClsGlare>()),
    row(kZARNClsGlareCenter, "ClsGlareCenter", kComm,
        serve<&PlatformConfig::clsGlareCenter, &Ability::runClsGlare>()),
    row(kZARNClsFaceAttr, "ClsFaceAttr", kClsFace,
        serve<&PlatformConfig::clsFaceAttr, &Ability::runClsFaceAttr>()),
    row(kZARNClsFacePllm, "ClsFacePllm", kClsFace,
        serve<&PlatformConfig::clsFacePllm, &Ability::runClsFacePllm>()),
    row(kZARNDetWord, "DetWord", kComm, serve<&PlatformConfig::detWord, &Ability::runDetWord>()),
    row(kZARNDetNObj, "DetNObj", kComm, serve<&PlatformConfig::detNObj, &Ability::runDetNObj>()),
    row(kZARNDetMod, "DetMod", kComm, serve<&PlatformConfig::detMod, &Ability::runDetMod>()),
    row(kZARNDetFaceOutline, "DetFaceOutline", kFaceOutline,
        serve<&PlatformConfig::estFaceOutline, &Ability::runDetFaceOutline>()),
    row(kZARNDetFacePose, "DetFacePose", kFacePose,
        serve<&PlatformConfig::estFacePose, &Ability::runDetFacePose>()),
    row(kZARNDepBino, "DepBino", kBino, serve<&PlatformConfig::depBino, &Ability::runDepBino>()),
    row(kZARNDepMono, "DepMono", kComm, serve<&PlatformConfig::depMono, &Ability::runDepMono>()),
    row(kZARNDepSpe, "DepSpe", kComm, serve<&PlatformConfig::depSpe, &Ability::runDepSpe>()),
    row(kZARNEstMotion, "EstMotion", kMotion,
        serve<&PlatformConfig::movOpticalFlow, &Ability::runEstMotion>()),
    row(kZARNSegSky, "SegSky", kComm, serve<&PlatformConfig::segSky, &Ability::runSegSky>()),
    row(kZARNSegSod, "SegSod", kComm, serve<&PlatformConfig::segSod, &Ability::runSegSod>()),
    row(kZARNSegPT, "SegPT", kComm, serve<&PlatformConfig::segPT, &Ability::runSegPT>()),
    row(kZARNSegPortrait, "SegPortrait", kPortrait,
        serve<&PlatformConfig::segPortrait, &Ability::runSegPortrait>()),
    row(kZARNSegMatting, "SegMatting", kMatting,
        serve<&PlatformConfig::segMatting, &Ability::runSegMatting>()),
    row(kZARNSegMattingPortrait, "SegMattingPortrait", kMattingPortrait,
        serve<&PlatformConfig::segMattingPortrait, &Ability::runSegMattingPortrait>()),
    row(kZARNSegPortraitLip, "SegPortraitLip", kPortraitLip,
        serve<&PlatformConfig::segPortraitLip, &Ability::runSegPortraitLip>()),
};

}  // namespace

// The rows are static constants, so the span and any pointer from findAbility() stay valid for as
// long as the program runs. Ability relies on this when it keeps a reference to its row.
std::span<const AbilityRow> abilityTable() {
    return kAbilities;
}

// Looks through the rows in turn, comparing the id member by projection. A miss yields the end of
// the array, which must not be read, so it becomes null here.
const AbilityRow* findAbility(uint32_t id) {
    const AbilityRow* const found = std::ranges::find(kAbilities, id, &AbilityRow::id);
    return found != std::end(kAbilities) ? found : nullptr;
}

// Both results are string literals: the caller may keep the pointer and must not free it.
const char* getAbilityName(uint32_t id) {
    const AbilityRow* const found = findAbility(id);
    return found ? found->name : "Unknown";
}

}  // namespace zarn
