// Lips, attributes and lighting of the faces that were found.

#include <algorithm>
#include <iterator>
#include <span>

#include "pipeline.h"

namespace demo {
namespace {

/// By ZARNFaceTagType.
constexpr const char* kTagNames[] = {"quality",  "gender", "age",    "skin",  "race", "statue",
                                     "position", "source", "dazzle", "flare", "ratio"};

template <typename Request>
Request requestWith(const Pipeline& pipeline, std::vector<ZARNFaceInfo>& faces) {
    auto request = pipeline.request<Request>();
    request.faceNum = static_cast<int32_t>(faces.size());
    request.faces = faces.data();
    return request;
}

void showLips(Pipeline& pipeline) {
    // One face without landmarks would fail the whole call.
    std::vector<ZARNFaceInfo> faces;
    std::ranges::copy_if(pipeline.found.faces, std::back_inserter(faces),
                         [](const ZARNFaceInfo& face) { return face.keyPoints != nullptr; });
    if (faces.empty()) {
        Pipeline::skip("SegPortraitLip", "no face has landmarks");
        return;
    }
    const auto request = requestWith<ZARNSegPortraitLipProcParam>(pipeline, faces);
    pipeline.run("SegPortraitLip", kZARNSegPortraitLip, request, [&](const Result& result) {
        const auto& lips = result.get<ZARNObjSegData>(kZARNSegPortraitLip);
        Picture picture = pipeline.picture();
        picture.tint(lips.mask, UINT8_MAX, {0, 255, 255});
        for (const ZARNObjMask& entry : std::span(lips.objMasks, lips.objNum)) {
            picture.drawBox({entry.l, entry.t, entry.r, entry.b}, paletteColour(entry.id + 1));
        }
        pipeline.save("SegPortraitLip", picture);
        return text("lips fill %.0f%% of the first face's crop",
                    percentNear(lips.objMasks[0].mask, UINT8_MAX));
    });
}

std::string describeFace(const ZARNFaceTag& face) {
    std::string summary = text("face %d:", face.faceID);
    for (const ZARNTag& tag : std::span(face.tags, face.tagNum)) {
        if (tag.isValid) {
            summary += text(" %s %d", kTagNames[tag.type], tag.value);
        }
    }
    return summary;
}

void showTags(Pipeline& pipeline, const char* name, uint32_t ability) {
    if (pipeline.found.faces.empty()) {
        Pipeline::skip(name, "no face was found");
        return;
    }
    const auto request = requestWith<ZARNClsFaceProcParam>(pipeline, pipeline.found.faces);
    pipeline.run(name, ability, request, [&](const Result& result) {
        const auto& tags = result.get<ZARNObjTagData>(ability);
        std::string summary;
        for (const ZARNFaceTag& face : std::span(tags.faces, tags.faceNum)) {
            summary += summary.empty() ? "" : "; ";
            summary += face.isValid ? describeFace(face) : "skipped";
        }
        return summary;
    });
}

}  // namespace

void showFaceDetails(Pipeline& pipeline) {
    showLips(pipeline);
    showTags(pipeline, "ClsFaceAttr", kZARNClsFaceAttr);
    showTags(pipeline, "ClsFacePllm", kZARNClsFacePllm);
}

}  // namespace demo
