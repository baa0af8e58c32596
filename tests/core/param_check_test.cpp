
#include <gmock/gmock.h>

#include "core/ability_table.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

/// Requests that pass, and the means to spoil one field of one at a time.
class RequestCheck : public testing::Test {
protected:
    template <typename Request, typename Field>
    int checkWith(uint32_t id, Request& request, Field& field, std::type_identity_t<Field> value) {
        const AbilityRow::Request& record = findAbility(id)->request;
        EXPECT_EQ(record.size, sizeof(Request));
        EXPECT_EQ(record.check(&request), 0);
        const Field former = std::exchange(field, value);
        const int code = record.check(&request);
        field = former;
        return code;
    }

    template <typename Request>
    void expectImageIsChecked(uint32_t id, Request& request, VImageF& image) {
        SCOPED_TRACE(getAbilityName(id));
        EXPECT_EQ(checkWith(id, request, image.data[0], nullptr), 3);
        EXPECT_THAT(mLog.take(), HasSubstr("Invalid parameter! img format 0x12 data (nil)"));
        EXPECT_EQ(checkWith(id, request, image.data[1], nullptr), 3);
        EXPECT_EQ(checkWith(id, request, image.width, 0), 3);
        EXPECT_EQ(checkWith(id, request, image.height, 32761), 3);
        EXPECT_EQ(checkWith(id, request, image.stride[1], 7), 3);
        // Formats that are not served get the algorithm's own answer.
        EXPECT_EQ(checkWith(id, request, image.format, kVIFormatI420), 0);
        EXPECT_EQ(checkWith(id, request, image.format, 77), 0);
    }

    template <typename Request, typename Entry>
    void expectArrayIsChecked(uint32_t id, Request& request, int32_t& count, Entry*& array,
                              const char* message) {
        expectImageIsChecked(id, request, request.srcImg);
        SCOPED_TRACE(getAbilityName(id));
        EXPECT_EQ(checkWith(id, request, count, -1), 3);
        EXPECT_THAT(mLog.take(), HasSubstr(message));
        EXPECT_EQ(checkWith(id, request, array, nullptr), 3);
        count = 0;
        EXPECT_EQ(checkWith(id, request, array, nullptr), 0);
    }

    LogCapture mLog;
    TestImage mPixels{{8, 6}, kVIFormatNV21};
    VImageF mImage = mPixels.api();
};

TEST_F(RequestCheck, EveryImageThatIsReadMustBeWellFormed) {
    ZARNCommProcParam common{mImage};
    expectImageIsChecked(kZARNCbnSPEBase, common, common.srcImg);
    ZARNSegMattingProcParam matting{mImage, mImage};
    expectImageIsChecked(kZARNSegMatting, matting, matting.srcImg);
    expectImageIsChecked(kZARNSegMatting, matting, matting.segImg);
    ZARNDepBinoProcParam stereo{mImage, mImage};
    expectImageIsChecked(kZARNDepBino, stereo, stereo.masterImg);
    expectImageIsChecked(kZARNDepBino, stereo, stereo.deputyImg);
    ZARNEstMotionProcParam motion{{mImage}, {mImage}};
    expectImageIsChecked(kZARNEstMotion, motion, motion.masterFrame.srcImg);
    expectImageIsChecked(kZARNEstMotion, motion, motion.deputyFrame.srcImg);
}

TEST_F(RequestCheck, CountsAndArraysMustAgree) {
    ZARNFaceInfo face{};
    VRect box{};
    ZARNObjInfo object{};
    ZARNClsFaceProcParam cls{.srcImg = mImage, .faceNum = 1, .faces = &face};
    expectArrayIsChecked(kZARNClsFacePllm, cls, cls.faceNum, cls.faces, "param.faceNum -1");
    ZARNSegPortraitLipProcParam lip{.srcImg = mImage, .faceNum = 1, .faces = &face};
    expectArrayIsChecked(kZARNSegPortraitLip, lip, lip.faceNum, lip.faces, "param.faceNum -1");
    ZARNDetFacePoseProcParam pose{.srcImg = mImage, .faceNum = 1, .faceBoxes = &box};
    expectArrayIsChecked(kZARNDetFacePose, pose, pose.faceNum, pose.faceBoxes, "param.faceNum -1");
    ZARNDetFaceOutlineProcParam outline{.srcImg = mImage, .faceNum = 1, .faceBoxes = &box};
    expectArrayIsChecked(kZARNDetFaceOutline, outline, outline.faceNum, outline.faceBoxes,
                         "check cond 'param.faceNum > 0 && param.faceBoxes' failed!");
    ZARNSegPortraitProcParam portrait{.srcImg = mImage, .objNum = 1, .objInfos = &object};
    expectArrayIsChecked(kZARNSegPortrait, portrait, portrait.objNum, portrait.objInfos,
                         "param.objNum -1");
}

TEST_F(RequestCheck, OfTheMattingMasksOnlyTheLastBodyAndHairAreRead) {
    ZARNObjInfo object{};
    ZARNMaskInfo masks[] = {{.type = kZARNMaskBody},
                            {.type = kZARNMaskBody, .img = mImage},
                            {.type = kZARNMaskHair, .img = mImage},
                            {.type = kZARNMaskSkin},
                            {.type = 7}};
    ZARNSegMattingPortraitProcParam request{
        .srcImg = mImage, .maskNum = 5, .masks = masks, .objNum = 1, .objInfos = &object};
    const uint32_t id = kZARNSegMattingPortrait;
    expectImageIsChecked(id, request, masks[1].img);
    expectImageIsChecked(id, request, masks[2].img);
    expectArrayIsChecked(id, request, request.maskNum, request.masks, "param.maskNum -1");
    expectArrayIsChecked(id, request, request.objNum, request.objInfos,
                         "Invalid parameter! param.objNum -1 param.objInfos 0x");
}

}  // namespace
}  // namespace zarn::test
