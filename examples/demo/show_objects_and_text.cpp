// The object detector and the text detector.

#include <span>

#include "pipeline.h"

namespace demo {
namespace {

void showBoxes(Pipeline& pipeline, const char* name, uint32_t ability) {
    pipeline.run(name, ability, pipeline.request(), [&](const Result& result) {
        // Without a find, DetNObj leaves its record invalid, and the count means nothing.
        const auto& found = result.get<ZARNObjData>(ability);
        const std::span<const ZARNObj> objects(found.objs, found.isValid ? found.objNum : 0);

        Picture picture = pipeline.picture();
        for (const ZARNObj& object : objects) {
            picture.drawBox({object.l, object.t, object.r, object.b}, paletteColour(object.type));
        }
        pipeline.save(name, picture);
        if (objects.empty()) {
            return text("nothing found");
        }
        const ZARNObj& first = objects.front();
        return text("%zu found, first: type %d, score %.2f, %dx%d at %d,%d", objects.size(),
                    first.type, first.score, first.r - first.l, first.b - first.t, first.l,
                    first.t);
    });
}

}  // namespace

void showObjectsAndText(Pipeline& pipeline) {
    showBoxes(pipeline, "DetNObj", kZARNDetNObj);
    showBoxes(pipeline, "DetWord", kZARNDetWord);
}

}  // namespace demo
