#include "scene.h"

#include <cmath>
#include <optional>

namespace demo {
namespace {

// All positions are in the units of a 1280x720 picture.
constexpr float kUnitsHigh = 720;

/// An upright shape by its centre and half its size.
struct Shape {
    float x, y, halfWidth, halfHeight;

    bool boxHolds(VPointF p) const {
        return std::abs(p.x - x) <= halfWidth && std::abs(p.y - y) <= halfHeight;
    }

    bool ovalHolds(VPointF p) const {
        const float dx = (p.x - x) / halfWidth, dy = (p.y - y) / halfHeight;
        return dx * dx + dy * dy <= 1;
    }

    VRect inPixels(int pictureHeight) const {
        const auto pixels = [=](float units) {
            return static_cast<int>(std::lround(units * pictureHeight / kUnitsHigh));
        };
        return {pixels(x - halfWidth), pixels(y - halfHeight), pixels(x + halfWidth),
                pixels(y + halfHeight)};
    }
};

constexpr Shape kFace{470, 270, 80, 100};
constexpr Shape kHair{470, 240, 100, 108};
constexpr Shape kLips{470, 322, 30, 12};
constexpr Shape kShoulders{470, 490, 160, 110};
constexpr Shape kTrunk{470, 640, 160, 150};
constexpr Shape kPerson{470, 426, 160, 294};
constexpr Shape kBoard{980, 380, 150, 66};
constexpr Shape kPole{980, 520, 9, 100};
constexpr Shape kText{980, 380, 115, 35};
constexpr Shape kBall{170, 600, 62, 62};
constexpr Shape kSun{1130, 96, 40, 40};

constexpr Rgb kSkinColour{228, 172, 140};
constexpr Rgb kHairColour{84, 48, 24};
constexpr Rgb kShirtColour{150, 50, 160};
constexpr Rgb kWhite{250, 250, 250};
constexpr Rgb kBlack{16, 16, 16};

struct Patch {
    Shape oval;
    Rgb colour;
};

/// From front to back.
constexpr Patch kHeadPatches[] = {
    {{438, 252, 7, 7}, kBlack},  // pupils
    {{502, 252, 7, 7}, kBlack},
    {{438, 252, 16, 8}, kWhite},  // eyes
    {{502, 252, 16, 8}, kWhite},
    {{436, 230, 20, 4}, kHairColour},  // eyebrows
    {{504, 230, 20, 4}, kHairColour},
    {{470, 288, 12, 7}, {208, 148, 120}},  // nose
    {kLips, {200, 40, 60}},
    {kFace, kSkinColour},
    {kHair, kHairColour},
};

/// A repeatable number from 0 to 1 for each cell of a grid.
float cellNoise(int x, int y) {
    uint32_t hash = static_cast<uint32_t>(x) * 0x9E3779B1u + static_cast<uint32_t>(y) * 0x85EBCA77u;
    hash = (hash ^ (hash >> 15)) * 0x2C1B3C6Du;
    return static_cast<float>((hash ^ (hash >> 13)) & 0xFFFF) / 0xFFFF;
}

/// Smooth blotches about `size` units wide, from 0 to 1. They give the tracker something to hold.
float blotches(VPointF p, float size) {
    const float u = std::floor(p.x / size), v = std::floor(p.y / size);
    const auto x = static_cast<int>(u), y = static_cast<int>(v);
    const auto along = [&](int row) {
        return std::lerp(cellNoise(x, row), cellNoise(x + 1, row), p.x / size - u);
    };
    return std::lerp(along(y), along(y + 1), p.y / size - v);
}

std::optional<Rgb> personAt(VPointF p) {
    if (std::abs(p.x - kPerson.x) > kPerson.halfWidth) {
        return {};
    }
    for (const Patch& patch : kHeadPatches) {
        if (patch.oval.ovalHolds(p)) {
            return patch.colour;
        }
    }
    constexpr Shape kCollar{470, 380, 40, 30};
    if (kShoulders.ovalHolds(p) || kTrunk.boxHolds(p) || kCollar.boxHolds(p)) {
        return blend(kShirtColour, {104, 28, 120}, blotches(p, 14));
    }
    return {};
}

bool isInk(VPointF p) {
    constexpr int kColumns = 23, kRows = 7;
    constexpr char kLetters[kRows][kColumns + 1] = {
        "#####  ###  ####  #   #",  //
        "    # #   # #   # ##  #",  //
        "   #  #   # #   # ##  #",  //
        "  #   ##### ####  # # #",  //
        " #    #   # # #   #  ##",  //
        "#     #   # #  #  #  ##",  //
        "##### #   # #   # #   #",
    };
    const auto cell = [](float offset, float half, int count) {
        return std::min(static_cast<int>((offset + half) * count / (2 * half)), count - 1);
    };
    return kText.boxHolds(p) && kLetters[cell(p.y - kText.y, kText.halfHeight, kRows)]
                                        [cell(p.x - kText.x, kText.halfWidth, kColumns)] == '#';
}

Rgb backgroundAt(VPointF p) {
    if (kBoard.boxHolds(p)) {
        return isInk(p) ? kBlack : kWhite;
    }
    if (kPole.boxHolds(p)) {
        return {120, 124, 120};
    }
    if (kBall.ovalHolds(p)) {
        return {250, 210, 30};
    }
    const float horizon = 330 + 24 * std::sin(p.x / 170) + 10 * std::sin(p.x / 61 + 1);
    if (p.y > horizon) {
        return blend({30, 84, 34}, {120, 190, 84},
                     0.45f * blotches(p, 48) + 0.55f * blotches(p, 9));
    }
    return kSun.ovalHolds(p) ? Rgb{255, 255, 255}
                             : blend({84, 148, 244}, {160, 204, 255}, p.y / 360);
}

}  // namespace

Picture Scene::draw(Moment moment) const {
    const bool later = moment == Moment::kSecond;
    const VPointF shake = later ? VPointF{5, -3} : VPointF{};
    const float turn = later ? 0.004f : 0;  // radians
    const float step = later ? 60 : 0;

    Picture picture(mWidth, mHeight);
    const float unit = kUnitsHigh / mHeight;
    for (int row = 0; row < mHeight; ++row) {
        for (int column = 0; column < mWidth; ++column) {
            const float x = (column + 0.5f) * unit, y = (row + 0.5f) * unit;
            const VPointF p{x - turn * y + shake.x, y + turn * x + shake.y};
            const std::optional<Rgb> person = personAt({p.x - step, p.y});
            picture.at(column, row) = person ? *person : backgroundAt(p);
        }
    }
    return picture;
}

VRect Scene::face() const {
    return kFace.inPixels(mHeight);
}

VRect Scene::lips() const {
    return kLips.inPixels(mHeight);
}

VRect Scene::head() const {
    VRect box = kHair.inPixels(mHeight);
    box.bottom = face().bottom;
    return box;
}

VRect Scene::person() const {
    return kPerson.inPixels(mHeight);
}

VRect Scene::text() const {
    return kText.inPixels(mHeight);
}

VRect Scene::ball() const {
    return kBall.inPixels(mHeight);
}

}  // namespace demo
