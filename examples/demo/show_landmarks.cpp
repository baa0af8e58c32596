// The landmarks of the faces that the detector found.

#include <algorithm>

#include "pipeline.h"

namespace demo {
namespace {

void drawLandmarks(Picture& picture, const ZARNObjPts& face) {
    constexpr uint32_t kPartStarts[] = {kZARNLandmarkLeftEyeBrow, kZARNLandmarkLeftEye,
                                        kZARNLandmarkNose,        kZARNLandmarkLip,
                                        kZARNLandmarkExtra,       kZARNLandmarkHairline};
    for (uint32_t i = 0; i < face.pntNum; ++i) {
        const auto part = std::ranges::upper_bound(kPartStarts, i) - kPartStarts;
        picture.drawPoint(face.points[i], paletteColour(static_cast<int>(part) + 1));
    }
}

}  // namespace

void showLandmarks(Pipeline& pipeline) {
    std::vector<ZARNFaceInfo>& faces = pipeline.found.faces;
    if (faces.empty()) {
        Pipeline::skip("DetFaceOutline", "no face was found");
        return;
    }
    std::vector<VRect> boxes = pipeline.found.faceBoxes();
    auto request = pipeline.request<ZARNDetFaceOutlineProcParam>();
    request.enHairline = 1;
    request.faceNum = static_cast<int32_t>(boxes.size());
    request.faceBoxes = boxes.data();

    pipeline.run("DetFaceOutline", kZARNDetFaceOutline, request, [&](const Result& result) {
        const auto& landmarks = result.get<ZARNObjPtsData>(kZARNDetFaceOutline);
        Picture picture = pipeline.picture();
        std::string summary = text("%d of %d faces", landmarks.faceNum, request.faceNum);
        for (size_t i = 0; i < faces.size(); ++i) {  // an entry per box, valid or not
            const ZARNObjPts& face = landmarks.keyPoints[i];
            if (face.isValid) {
                faces[i].pntNum = static_cast<int32_t>(face.pntNum);
                faces[i].keyPoints = face.points;
                drawLandmarks(picture, face);
                summary += text(", %u points with score %.2f", face.pntNum, face.partScores[0]);
            }
        }
        pipeline.save("DetFaceOutline", picture);
        return summary;
    });
}

}  // namespace demo
