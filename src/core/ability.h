#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/ability_row.h"
#include "core/param.h"

namespace zarn {

class BinoDep;
class DxoSeg;
class EstMotion;
class FaceAttr;
class FacePose;
class Fot;
class LipSeg;
class Mod;
class MonoDep;
class MttPortrait;
class Pllm;
class PortraitSeg;
class SkySeg;
class SodSeg;
class SpeBase;
class SpeDep;
class SpeDet;
class SpeGlareCls;
class SpeIqa;
class SpeMat;
class SpeOcr;
class SpeOpenSet;
class SpeOptCls;

/// Holds the algorithm of one enabled ability. No exception of the algorithm gets past it.
class Ability {
public:
    /// Creates the algorithm, which loads nothing yet. Both arguments outlive the holder.
    Ability(const AbilityRow& row, const PlatformConfig& config);

    /// Loads the models unless they are loaded. After a failure nothing is.
    int load();
    int unload();

    /// Checks the request and hands it to the run step. Takes no lock: the host keeps calls of one
    /// ability apart.
    int run(const ProcParam& param, ResultSet& results);

    /// A run step turns a checked request into the algorithm's own record, creates the result
    /// records and runs the algorithm. Those of a family are in run/run_<family>.cpp.
    template <typename Algo, typename Request = ZARNCommProcParam>
    using RunStep = int(uint32_t id, Algo& algo, const Request& request, ResultSet& results);

    static RunStep<MonoDep> runDepMono;
    static RunStep<BinoDep, ZARNDepBinoProcParam> runDepBino;

    static RunStep<Fot, ZARNDetFaceOutlineProcParam> runDetFaceOutline;
    static RunStep<LipSeg, ZARNSegPortraitLipProcParam> runSegPortraitLip;

    static RunStep<Mod> runDetMod;
    static RunStep<FacePose, ZARNDetFacePoseProcParam> runDetFacePose;

    static RunStep<EstMotion, ZARNEstMotionProcParam> runEstMotion;

    static RunStep<SkySeg> runSegSky;
    static RunStep<SodSeg> runSegSod;
    static RunStep<DxoSeg> runSegPT;
    static RunStep<PortraitSeg, ZARNSegPortraitProcParam> runSegPortrait;
    static RunStep<MttPortrait, ZARNSegMattingPortraitProcParam> runSegMattingPortrait;

    static RunStep<SpeBase> runCbnSPEBase;
    static RunStep<SpeOpenSet> runCbnSPEOpenset;
    static RunStep<SpeIqa> runClsImgQuality;
    static RunStep<SpeOptCls> runClsOptical;
    static RunStep<SpeGlareCls> runClsGlare;
    static RunStep<SpeDep> runDepSpe;
    static RunStep<SpeOcr> runDetWord;
    static RunStep<SpeDet> runDetNObj;
    static RunStep<SpeMat, ZARNSegMattingProcParam> runSegMatting;

    static RunStep<FaceAttr, ZARNClsFaceProcParam> runClsFaceAttr;
    static RunStep<Pllm, ZARNClsFaceProcParam> runClsFacePllm;

private:
    void deinitAlgo();

    const AbilityRow& mRow;
    std::atomic<bool> mLoaded = false;
    std::mutex mMutex;  ///< held while the algorithm loads or unloads
    std::unique_ptr<IAlgo> mAlgo;
};

}  // namespace zarn
