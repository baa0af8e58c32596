#pragma once

// Finding the points of an image that are good to track: those where the gradients around a pixel
// point in two directions, so that the smaller eigenvalue of their covariance is large.

#include <cstdint>
#include <span>

#include "qel/image.h"

namespace zarn {

/// A candidate with its response.
struct CORNER {
    uint16_t x, y, eig;
};

struct EigStats {
    int32_t maxEig = 0;
    int32_t threshold = 0;
    int32_t avgEig = 0;
    int32_t eigNum = 0;  ///< pixels that reach the threshold
};

/// Fills `eig` (GrayU16) with the response of each pixel of `src` (Gray, of the same size, at least
/// 2 x 2). Returns 0 or 5.
int clacCov(const VImage& src, const VImage& eig);

/// The threshold is `quality` times the largest response.
EigStats calcEig(const VImage& eig, float quality);

/// Writes the local maxima that reach the threshold, row by row, and returns their number. It stops
/// when another row might not fit. A pixel without any response is never a candidate.
int collectCorners(const VImage& eig, int threshold, std::span<CORNER> corners);

/// Raises the threshold until at most `limit` corners are left, which move to the front in their
/// order. Returns their number.
int limitCornerNum(std::span<CORNER> corners, int limit, const EigStats& stats);

/// Fills `order` with the indices of the corners, strongest first and the later of two equals
/// first. Returns 0 or 5.
int countSortBigHead(std::span<const CORNER> corners, std::span<uint32_t> order);

/// Takes corners in the given order until `points` is full, passing over each that is less than
/// `minDistance` from one already taken. Returns the number of points.
int getCornerByMinDistance(std::span<VPointF> points, std::span<const CORNER> corners,
                           std::span<const uint32_t> order, int minDistance, VSize size);

}  // namespace zarn
