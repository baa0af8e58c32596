// Faces, heads and bodies by both detectors, and each face's pose.

#include <cmath>
#include <numbers>
#include <span>

#include "pipeline.h"

namespace demo {
namespace {

constexpr int kUnknownRotation = -1;

std::span<const ZARNObj> objectsOf(const Result& result, uint32_t dataKey) {
    const auto& record = result.get<ZARNObjData>(dataKey);
    return {record.objs, static_cast<size_t>(record.objNum)};
}

std::string showObjects(const Pipeline& pipeline, const char* pictureName, const Result& result) {
    constexpr const char* kTypeNames[] = {"face", "head", "body", "pet"};
    Picture picture = pipeline.picture();
    std::string list;
    for (const ZARNObj& obj : objectsOf(result, kZARNDetMod)) {
        picture.drawBox({obj.l, obj.t, obj.r, obj.b}, paletteColour(obj.type + 1));
        list += text("%s%s %dx%d at %d,%d", list.empty() ? "" : "; ", kTypeNames[obj.type],
                     obj.r - obj.l, obj.b - obj.t, obj.l, obj.t);
    }
    pipeline.save(pictureName, picture);
    return list.empty() ? "nothing found" : list;
}

void remember(Findings& found, const Result& result) {
    for (const ZARNObj& obj : objectsOf(result, kZARNDetMod)) {
        found.objects.push_back({.type = obj.type, .l = obj.l, .t = obj.t, .r = obj.r, .b = obj.b});
        if (obj.type == kZARNObjFace) {
            found.faces.push_back(
                {.faceID = obj.id, .l = obj.l, .t = obj.t, .r = obj.r, .b = obj.b});
        }
    }
}

/// A line from the middle of the face towards its chin.
void drawRoll(Picture& picture, const VRect& face, int roll, Rgb colour) {
    const float angle = roll * std::numbers::pi_v<float> / 180;
    const VPointF centre{(face.left + face.right) / 2.0f, (face.top + face.bottom) / 2.0f};
    for (int step = 0; step < (face.bottom - face.top) / 2; ++step) {
        picture.drawPoint({centre.x + step * std::sin(angle), centre.y + step * std::cos(angle)},
                          colour);
    }
}

std::string showPoses(const Pipeline& pipeline, const std::vector<VRect>& faces,
                      const Result& result) {
    Picture picture = pipeline.picture();
    std::string list;
    for (size_t i = 0; i < faces.size(); ++i) {
        const ZARNFacePose& pose = result.get<ZARNObjPoseData>(kZARNDetFacePose).facePoses[i];
        const ZARNObj& mask = objectsOf(result, kZARNKeyFaceMaskBoxes)[i];
        if (!pose.isValid) {
            continue;
        }
        picture.drawBox(faces[i], paletteColour(1));
        drawRoll(picture, faces[i], pose.roll, paletteColour(1));
        if (mask.isValid) {
            picture.drawBox({mask.l, mask.t, mask.r, mask.b}, paletteColour(2));
        }
        list += text("%sroll %d, yaw %d, pitch %d, mask %.2f", list.empty() ? "" : "; ", pose.roll,
                     pose.yaw, pose.pitch, mask.score);
    }
    pipeline.save("DetFacePose", picture);
    return list.empty() ? "no pose" : list;
}

void showPose(Pipeline& pipeline) {
    std::vector<VRect> faces = pipeline.found.faceBoxes();
    if (faces.empty()) {
        Pipeline::skip("DetFacePose", "no face was found");
        return;
    }
    auto request = pipeline.request<ZARNDetFacePoseProcParam>();
    request.faceNum = static_cast<int>(faces.size());
    request.faceBoxes = faces.data();
    pipeline.run("DetFacePose", kZARNDetFacePose, request,
                 [&](const Result& result) { return showPoses(pipeline, faces, result); });
}

}  // namespace

void showFaces(Pipeline& pipeline) {
    ZARNCommProcParam request = pipeline.request();
    pipeline.run("DetMod", kZARNDetMod, request, [&](const Result& result) {
        remember(pipeline.found, result);
        return showObjects(pipeline, "DetMod", result);
    });

    request.devRotation = kUnknownRotation;
    pipeline.run("DetMod, any angle", kZARNDetMod, request, [&](const Result& result) {
        return showObjects(pipeline, "DetMod_any_angle", result);
    });

    showPose(pipeline);
}

}  // namespace demo
