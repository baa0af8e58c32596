// The scene network: tags, a class map and depth.

#include "pipeline.h"

namespace demo {

// Runs the scene network once and reads three records from it: the class map and depth become
// pictures, the tags the returned text.
void showScene(Pipeline& pipeline) {
    pipeline.run("CbnSPEBase", kZARNCbnSPEBase, pipeline.request(), [&](const Result& result) {
        pipeline.found.classMap = result.get<ZARNSegData>(kZARNKeySceneClassMap).mask;
        pipeline.save("CbnSPEBase_classes", Picture::ofClasses(pipeline.found.classMap));
        pipeline.save("CbnSPEBase_depth",
                      Picture::ofGray(result.get<ZARNDepData>(kZARNKeySceneDepth).depth));
        // The ability's own id is the key of its tags.
        return describeSetTags(result.get<ZARNTagData>(kZARNCbnSPEBase),
                               {"sky", "greenery", "person", "night"});
    });
}

}  // namespace demo
