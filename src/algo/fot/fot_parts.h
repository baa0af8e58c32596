/*
 * Describes, as compile-time tables without any state, how landmarks are grouped into parts and
 * how each part is framed for its network. A caller looks a part up by number, gathers its anchors
 * from the face's landmarks, fits them to the template's points and stores the network's points
 * under the part's output indices. Anchors and template points are paired by position, so neither
 * list can be reordered alone. The part for all 103 points anchors on the 41 coarse ones; the
 * anchors of the other warped parts use the numbering of the 103.
 */
#pragma once

// The layout of a face's landmarks, and the parts in which they are refined. Left and right are
// those of the upright picture. The generator of the bundled models reads this table too.

#include <array>
#include <span>

#include "zarn/zarn.h"

namespace zarn {

// The coarse points have a numbering of their own: index 19 is an eye point among them but a brow
// point among the 103. The hairline's 24 points follow the face's, at 103 to 126.
constexpr int kCoarsePtsNum = 41;
constexpr int kFacePtsNum = 103;
constexpr int kFaceAndHairPtsNum = 127;
constexpr int kNoseTip = 102;

enum PartId {
    FeatrueType_41,  ///< the coarse points, which are no part
    kPartTotal103,
    kPartContour,
    kPartLeftEyeBrow,
    kPartRightEyeBrow,
    kPartLeftEye,
    kPartRightEye,
    kPartNose,
    kPartLip,
    kPartHair4,
};

/// The frame in which a part's network sees it.
struct WarpTemplate {
    // Holds one point per anchor, in the same order.
    std::span<const VPointF> templPts;  ///< where the anchors belong, in pixels of the frame
    int dstW;
    int dstH;

    constexpr int templNum() const { return static_cast<int>(templPts.size()); }
};

struct FeatureWarpDes {
    int partId;
    const char* partName;
    std::span<const int> anchorIdx;  ///< the landmarks that place the frame
    const WarpTemplate* warpTempl;   ///< null for a part that is never warped
    // In the order of the network's output: its point k becomes landmark outIdx[k].
    std::span<const int> outIdx;     ///< the landmarks that the network's points become
    /// Only for a right part, which the left part's network sees in a mirror: for each of its
    /// points, the network's point that shows it.
    std::span<const int> mirrorIdx = {};

    constexpr int ptsNum() const { return static_cast<int>(outIdx.size()); }
};

namespace parts {

/// The indices from `first` to `last`.
struct Run {
    // Both ends are inclusive, so Run{102, 102} is a single landmark.
    int first;
    int last;
};

template <Run... kRuns>
inline constexpr auto kIndices = [] {
    // The runs are joined in the order given. For the left brow, 19 to 28, 39 to 50 and 95 to 97
    // make 10 + 12 + 3 = 25 indices.
    std::array<int, (... + (kRuns.last - kRuns.first + 1))> indices{};
    size_t count = 0;
    for (const Run& run : {kRuns...}) {
        for (int index = run.first; index <= run.last; ++index) {
            indices[count++] = index;
        }
    }
    return indices;
}();

inline constexpr VPointF kTotalPts[] = {
    {18.01357f, 32.070045f},  {18.298422f, 49.928043f}, {22.590391f, 67.49704f},
    {31.80954f, 82.00302f},   {55.06151f, 93.44085f},   {78.33736f, 81.98536f},
    {87.54875f, 67.46248f},   {91.820366f, 49.90047f},  {92.10223f, 32.0649f},
    {25.445045f, 26.521322f}, {39.201614f, 21.792591f}, {47.85252f, 26.682064f},
    {34.054787f, 25.94609f},  {62.30075f, 26.684292f},  {70.97531f, 21.809258f},
    {84.6603f, 26.550121f},   {76.11861f, 25.967133f},  {31.847939f, 34.98975f},
    {38.367874f, 32.787434f}, {44.8981f, 36.134914f},   {38.091625f, 37.244984f},
    {65.21838f, 36.148434f},  {71.76482f, 32.806942f},  {78.25672f, 35.01248f},
    {72.05205f, 37.26372f},   {50.24676f, 34.70175f},   {48.133686f, 50.02765f},
    {44.393986f, 54.707073f}, {46.97608f, 58.72725f},   {52.959415f, 58.959183f},
    {57.169743f, 58.959953f}, {63.137104f, 58.732624f}, {65.71067f, 54.727657f},
    {61.97973f, 50.04132f},   {59.85544f, 34.700443f},  {42.100433f, 70.58824f},
    {55.054825f, 66.971725f}, {68.00162f, 70.59899f},   {55.06304f, 77.399635f},
    {55.0559f, 70.43694f},    {55.056667f, 72.19797f}};
inline constexpr VPointF kLeftEyeBrowPts[] = {{17.381023f, 36.226677f}, {52.029846f, 21.439547f},
                                              {73.81898f, 36.729332f},  {39.06647f, 34.42788f},
                                              {33.50806f, 62.70816f},   {49.929893f, 55.821327f},
                                              {66.377655f, 66.289185f}, {49.2341f, 69.76045f}};
inline constexpr VPointF kRightEyeBrowPts[] = {{23.083576f, 36.51151f},  {44.27881f, 20.977274f},
                                               {77.71642f, 36.083977f},  {56.84583f, 34.22629f},
                                               {30.212456f, 66.66887f},  {46.207867f, 56.021255f},
                                               {62.070045f, 63.049183f}, {46.909683f, 70.222725f}};
inline constexpr VPointF kLeftEyePts[] = {
    {20.1936f, 50.7072f}, {48.451202f, 34.2864f}, {76.8432f, 54.043198f}, {47.6544f, 63.768f}};
// The left eye's template in a mirror: each x is 95.52 minus its counterpart, as in 95.52 -
// 20.1936 = 75.3264, and the first and third points change places. A change to one eye's template
// belongs in the other too.
inline constexpr VPointF kRightEyePts[] = {
    {18.6768f, 54.043198f}, {47.068798f, 34.2864f}, {75.32639f, 50.7072f}, {47.8656f, 63.768f}};
inline constexpr VPointF kNosePts[] = {{38.469646f, 19.943472f},
                                       {31.989014f, 76.04702f},
                                       {64.01099f, 76.05958f},
                                       {57.50859f, 19.940424f}};
inline constexpr VPointF kLipPts[] = {
    {22.56f, 43.2f}, {48.00375f, 24.795f}, {73.23375f, 43.21875f}, {48.00375f, 70.80375f}};
// In order: landmark 0, the middle between the brows, landmark 18 and the nose tip. They lie at y
// 71 to 112 of a frame 112 high, which leaves its upper part to the hair.
inline constexpr VPointF kHairPts[] = {{31.093672f, 107.40625f},
                                       {55.972656f, 71.062035f},
                                       {79.9061f, 107.40625f},
                                       {55.972656f, 111.94531f}};

// The template points are absolute pixels, so a new frame size needs rescaled points as well.
inline constexpr WarpTemplate kTotal{kTotalPts, 96, 96};
inline constexpr WarpTemplate kLeftEyeBrow{kLeftEyeBrowPts, 96, 96};
inline constexpr WarpTemplate kRightEyeBrow{kRightEyeBrowPts, 96, 96};
inline constexpr WarpTemplate kLeftEye{kLeftEyePts, 96, 96};
inline constexpr WarpTemplate kRightEye{kRightEyePts, 96, 96};
inline constexpr WarpTemplate kNose{kNosePts, 96, 96};
inline constexpr WarpTemplate kLip{kLipPts, 96, 96};
inline constexpr WarpTemplate kHair{kHairPts, 112, 112};

// A brow is placed by four points of its own and the four anchors of the eye below it.
inline constexpr int kLeftEyeBrowAnchors[] = {19, 22, 24, 27, 39, 42, 45, 48};
inline constexpr int kRightEyeBrowAnchors[] = {29, 31, 34, 36, 51, 54, 57, 60};
inline constexpr int kLeftEyeAnchors[] = {39, 42, 45, 48};
inline constexpr int kRightEyeAnchors[] = {51, 54, 57, 60};
inline constexpr int kNoseAnchors[] = {63, 67, 70, 74};
inline constexpr int kLipAnchors[] = {75, 78, 81, 84};
inline constexpr int kHairAnchors[] = {0, 18, 22, 31};  ///< gatherAnchors rearranges them

// The right brow's first point, landmark 29, comes from the network's point 5, which for the left
// brow is landmark 24. The list is its own inverse, so it maps either way, and it needs as many
// entries as the part has points, here 25.
inline constexpr int kEyeBrowMirror[] = {5,  4,  3,  2,  1,  0,  9,  8,  7,  6,  16, 15, 14,
                                         13, 12, 11, 10, 21, 20, 19, 18, 17, 23, 22, 24};
// The brow's list from its entry 10 on, less 10, because an eye's points are the last 15 of the
// brow part.
inline constexpr int kEyeMirror[] = {6, 5, 4, 3, 2, 1, 0, 11, 10, 9, 8, 7, 13, 12, 14};

// The rows must follow the order of PartId, since the lookup uses the number less one as the
// index: kPartNose is 7 and sits in row 6. A brow's output includes all points of its eye, so when
// both parts are written, the later one stands.
inline constexpr FeatureWarpDes kTable[] = {
    {kPartTotal103, "total103", kIndices<Run{0, 40}>, &kTotal, kIndices<Run{0, 102}>},
    {kPartContour, "contour", {}, nullptr, kIndices<Run{0, 18}>},
    {kPartLeftEyeBrow, "leftEyeBrow", kLeftEyeBrowAnchors, &kLeftEyeBrow,
     kIndices<Run{19, 28}, Run{39, 50}, Run{95, 97}>},
    {kPartRightEyeBrow, "rightEyeBrow", kRightEyeBrowAnchors, &kRightEyeBrow,
     kIndices<Run{29, 38}, Run{51, 62}, Run{98, 100}>, kEyeBrowMirror},
    {kPartLeftEye, "leftEye", kLeftEyeAnchors, &kLeftEye, kIndices<Run{39, 50}, Run{95, 97}>},
    {kPartRightEye, "rightEye", kRightEyeAnchors, &kRightEye, kIndices<Run{51, 62}, Run{98, 100}>,
     kEyeMirror},
    {kPartNose, "nose", kNoseAnchors, &kNose, kIndices<Run{63, 74}, Run{102, 102}>},
    {kPartLip, "lip", kLipAnchors, &kLip, kIndices<Run{75, 94}>},
    {kPartHair4, "hair4", kHairAnchors, &kHair, kIndices<Run{103, 126}>},
};

}  // namespace parts

/// Null for a number that is no part.
constexpr const FeatureWarpDes* getFeatureWarpDes(int partId) {
    // FeatrueType_41 is 0 and would index before the table, so it gives null too.
    return partId >= kPartTotal103 && partId <= kPartHair4 ? &parts::kTable[partId - 1] : nullptr;
}

/// Picks from a face's landmarks the points that belong on the part's template.
constexpr void gatherAnchors(const FeatureWarpDes& part, const VPointF* fullPts, VPointF* anchors) {
    // The caller provides room for one point per anchor; a part without anchors, such as the
    // contour, writes nothing.
    for (size_t k = 0; k < part.anchorIdx.size(); ++k) {
        anchors[k] = fullPts[part.anchorIdx[k]];
    }
    // The loop has left landmarks 0, 18, 22 and 31 here, but the template wants 0, the middle of
    // 22 and 31, 18 and the nose tip.
    if (part.partId == kPartHair4) {
        const auto middle = [](double a, double b) { return static_cast<float>((a + b) / 2); };
        const VPointF brows{middle(anchors[2].x, anchors[3].x), middle(anchors[2].y, anchors[3].y)};
        // The order counts: the middle is taken before slots 2 and 3 are overwritten, and landmark
        // 18 moves to slot 2 before the middle replaces it in slot 1.
        anchors[2] = anchors[1];
        anchors[1] = brows;
        anchors[3] = fullPts[kNoseTip];
    }
}

}  // namespace zarn
