/*
 * Paints debugging overlays straight into the caller's pixels: outlines, bitmap text and a grid of
 * motion values. Boxes, grid lines and the dots of letters all end in `paint`, which alone knows
 * how a colour is laid out in each of the two formats. `drawLocalMv` lays down the grid, joins the
 * two bodies into one box and sends each region's value through `putText`, which breaks the text
 * into cells for `drawGlyph`. Nothing is kept between calls, so what is drawn later covers what
 * was drawn before.
 */
#include <numeric>

#include "algo/mov/attention.h"
#include "algo/mov/debug_picture.h"
#include "algo/mov/font.h"
#include "algo/mov/mov_img_ops.h"
#include "base/check.h"
#include "base/numeric.h"
#include "image/draw.h"
#include "image/view.h"

namespace zarn {
namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGridColour = 0x0000FF;

constexpr int kLineGap = 16;  ///< pixels between lines of text, at any scale
// Room assumed for a value when it is centred. A text of four characters, such as "0.00", sits
// half a character left of the middle.
constexpr int kValueChars = 5;
/// The width of a region for each step of its text's scale.
constexpr int kRegionWidthPerScale = 60;

// `paint` takes whatever is not Gray to have three bytes per pixel, so no other format may get
// past this test.
bool isCanvas(const VImage& img) {
    return img.data[0] && (img.format == kVIFormatB8G8R8 || img.format == kVIFormatGray);
}

// The low byte of the colour goes first, which is the order of B8G8R8 in memory: 0xFF0000 is
// stored as 0, 0, 255. Gray takes the low byte alone, so `kWhite` gives 255 and `kBlack` gives 0.
void paint(const VImage& img, const VRect& box, uint32_t colour) {
    const Pixel3 bgr{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                     static_cast<uint8_t>(colour >> 16)};
    if (img.format == kVIFormatGray) {
        fillBox(rowsOf(img), box, bgr[0]);
    } else {
        fillBox(rowsOf<Pixel3>(img), box, bgr);
    }
}

/// White on a dark part of a Gray image, else black.
uint32_t contrastTo(const VImage& part) {
    const Rows<const uint8_t> pixels = rowsOf(part);
    int64_t sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        sum = std::accumulate(pixels[y].begin(), pixels[y].end(), sum);
    }
    // Compares the mean with 128 without dividing: for 8 x 16 pixels, a sum below 16384 gives
    // white. An empty part has 0 on both sides and gives black.
    return sum < int64_t{128} * part.width * part.height ? kWhite : kBlack;
}

// Each entry of a glyph is one row with its leftmost dot in the highest bit, so 0x18 sets columns
// 3 and 4. A set bit becomes a square of `scale` x `scale` pixels; clear bits leave the picture as
// it is.
void drawGlyph(const VImage& img, const Glyph& glyph, int left, int top, int scale,
               uint32_t colour) {
    const VImage cell =
        crop(img, {left, top, left + kGlyphWidth * scale, top + kGlyphHeight * scale});
    // The contrast is taken once, before the first dot is painted, since the dots would shift the
    // mean of the cell.
    if (img.format == kVIFormatGray) {
        colour = contrastTo(cell);
    }
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            if (glyph[y] & (0x80 >> x)) {
                paint(cell, {x * scale, y * scale, (x + 1) * scale, (y + 1) * scale}, colour);
            }
        }
    }
}

/// The box around both bodies, or the whole image when there is none.
VRect uniteBodies(const VRect& curBody, const VRect& preBody, VSize size) {
    // A missing body is replaced by the other one, so its coordinates cannot stretch the union.
    // With only `preBody` present, `a` and `b` are both `preBody` and the union is that box. `a`
    // fails the test below just when both are missing.
    const VRect& a = isBody(curBody) ? curBody : preBody;
    const VRect& b = isBody(preBody) ? preBody : curBody;
    const VRect uniBody = isBody(a)
                              ? VRect{std::min(a.left, b.left), std::min(a.top, b.top),
                                      std::max(a.right, b.right), std::max(a.bottom, b.bottom)}
                              : wholeRect(size);
    const auto logBody = [](const char* name, const VRect& body) {
        ZARN_LOGD("%s_ltrb %-4d %-4d %-4d %-4d", name, body.left, body.top, body.right,
                  body.bottom);
    };
    logBody("curBody", curBody);
    logBody("preBody", preBody);
    logBody("uniBody", uniBody);
    return uniBody;
}

/// The regions of a grid as they lie on a picture.
struct Cells {
    // Size of a region in pixels, kept as a fraction so that errors do not add up: 640 pixels in 7
    // columns give 91.43, and column 6 starts at 548, where whole steps of 91 would reach 546.
    float width;
    float height;

    int left(int column) const { return static_cast<int>(width * column); }
    int top(int row) const { return static_cast<int>(height * row); }
};

// Both loops start at 1, so lines run between regions and not along the top or left edge of the
// picture. A grid of one region gets none.
void drawGrid(const VImage& img, const LocalMV& localMV, Cells cells) {
    for (int row = 1; row < localMV.verNum; ++row) {
        paint(img, {0, cells.top(row), img.width, cells.top(row) + 1}, kGridColour);
    }
    for (int column = 1; column < localMV.horNum; ++column) {
        paint(img, {cells.left(column), 0, cells.left(column) + 1, img.height}, kGridColour);
    }
}

void drawValues(const VImage& img, const LocalMV& localMV, const int32_t* weightData, Cells cells,
                const VRect& shown) {
    // Regions 130 pixels wide get scale 2, those under 120 get 1. The lower bound matters because
    // `putText` rejects a scale below 1.
    const int scale = std::max(static_cast<int>(cells.width / kRegionWidthPerScale), 1);
    const auto centred = [=](float room, int extent) {
        // Text larger than its region starts at the region's edge instead of reaching back into
        // the one before.
        return std::max(static_cast<int>(room - extent * scale) / 2, 0);
    };
    const int offX = centred(cells.width, kValueChars * kGlyphWidth);
    const int offY = centred(cells.height, kGlyphHeight);

    for (int i = 0; i < std::ssize(localMV.all()); ++i) {
        // Values lie row by row: with 4 columns, entry 9 is column 1 of row 2.
        const int x = cells.left(i % localMV.horNum);
        const int y = cells.top(i / localMV.horNum);
        // A region belongs to the box if its upper left corner does. The right and bottom edges
        // are excluded, so with a box from 100 to 300 a region that starts at 300 reads "0.00".
        const bool isShown =
            x >= shown.left && x < shown.right && y >= shown.top && y < shown.bottom;
        const float motion = localMV.mvData[i].magnitude;
        const float value = weightData ? motion * static_cast<float>(weightData[i]) / 100 : motion;
        const std::string text = isShown ? motionToString(value) : "0.00";
        MMImgOps::putText(img, text.c_str(), {x + offX, y + offY}, scale, kWhite);
    }
}

}  // namespace

int MMImgOps::drawRect(const VImage& img, const VRect& rect, uint32_t colour, int thickness) {
    if (!isCanvas(img)) {
        ZARN_LOGE("invalid param!");
        ZARN_LOGE("img wid %4d hei %4d str %4d data %p %p", img.width, img.height, img.stride[0],
                  static_cast<void*>(img.data[0]), static_cast<void*>(img.data[1]));
        return HBXResultInvalidParam;
    }
    // Held in 64 bits so that adding it to an edge near the limits of int cannot overflow before
    // `saturate` brings the result back. The bands grow inwards: from 10 to 50 with thickness 3,
    // they cover 10 to 13 and 47 to 50.
    const int64_t band = img.format == kVIFormatGray ? 1 : thickness;
    const auto [left, top, right, bottom] = rect;
    paint(img, {left, top, right, saturate<int>(top + band)}, colour);
    paint(img, {left, saturate<int>(bottom - band), right, bottom}, colour);
    paint(img, {left, top, saturate<int>(left + band), bottom}, colour);
    paint(img, {saturate<int>(right - band), top, right, bottom}, colour);
    return HBXResultSuccess;
}

int MMImgOps::putText(const VImage& img, const char* text, Position position, int scale,
                      uint32_t colour) {
    if (!isCanvas(img) || !text || scale < 1) {
        ZARN_LOGE("invalid param!");
        ZARN_LOGE("img wid %4d hei %4d str %4d data %p %p text %p", img.width, img.height,
                  img.stride[0], static_cast<void*>(img.data[0]), static_cast<void*>(img.data[1]),
                  static_cast<const void*>(text));
        return HBXResultInvalidParam;
    }
    const int chanNum = getBytesPerPixel(img.format);
    const int stepCol = kGlyphWidth * scale;
    const int glyphHeight = kGlyphHeight * scale;
    const int stepRow = glyphHeight + kLineGap;
    // Each coordinate outside the image falls back to 0 by itself: (700, 20) on a width of 640
    // becomes (0, 20).
    const int startX = position.x >= 0 && position.x < img.width ? position.x : 0;
    const int startY = position.y >= 0 && position.y < img.height ? position.y : 0;
    // At least one character is drawn, if only in part. The last line needs no gap below it.
    const int columns = std::max((img.width - startX) / stepCol, 1);
    // At scale 1, a height of 48 holds two lines, as (48 + 16) / 32 is 2; without the added gap it
    // would come to one.
    const int lines = std::max((img.height - startY + kLineGap) / stepRow, 1);

    for (int markRow = 0, markCol = 0; *text != '\0'; ++text) {
        // A newline right after a full line shares this branch with the wrap, so it moves down one
        // line, not two.
        if (*text == '\n' || markCol == columns) {
            markCol = 0;
            ++markRow;
        }
        // Tested after the move to a new line and before drawing, so text that does not fit is
        // dropped and the call still succeeds.
        if (markRow == lines) {
            break;
        }
        if (*text != '\n') {
            const int x = markCol * stepCol + startX;
            const int y = markRow * stepRow + startY;
            ZARN_LOGV(
                "startY %d markRow %d stepRow %d startX %d markCol %d stepCol %d chanNum %d "
                "charPosBeg %d",
                startY, markRow, stepRow, startX, markCol, stepCol, chanNum,
                y * img.stride[0] + x * chanNum);
            drawGlyph(img, glyphOf(*text), x, y, scale, colour);
            ++markCol;
        }
    }
    return HBXResultSuccess;
}

int MMImgOps::drawLocalMv(const VImage& img, const VRect& curBody, const VRect& preBody,
                          const LocalMV& localMV, const int32_t* weightData) {
    if (img.format != kVIFormatB8G8R8) {
        ZARN_LOGW("unsupported image format!");
        ZARN_LOGW("img %s", imageToString(img).c_str());
        return HBXResultUnsupported;
    }
    // Both counts divide the picture's size below, and `horNum` also splits each index into row
    // and column, so zero must be turned away first.
    if (localMV.verNum < 1 || localMV.horNum < 1 || !localMV.mvData) {
        ZARN_LOGW("invalid parameter! localMV verNum %d horNum %d mvData %p", localMV.verNum,
                  localMV.horNum, static_cast<void*>(localMV.mvData));
        return HBXResultInvalidParam;
    }
    const Cells cells{static_cast<float>(img.width) / localMV.horNum,
                      static_cast<float>(img.height) / localMV.verNum};
    // The grid comes first so that the numbers lie on top of its lines.
    drawGrid(img, localMV, cells);
    drawValues(img, localMV, weightData, cells, uniteBodies(curBody, preBody, img.size()));
    return HBXResultSuccess;
}

}  // namespace zarn
