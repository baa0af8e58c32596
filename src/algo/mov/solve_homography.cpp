// The direct linear transform: each pair gives two equations that are linear in the nine entries,
// and the best entries are the eigenvector of the least eigenvalue of their normal matrix.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "algo/mov/hdr_find_homography.h"

namespace zarn {
namespace {

constexpr int kUnknowns = 9;
constexpr int kMaxRotations = kUnknowns * kUnknowns * 30;
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

using Vector9 = std::array<double, kUnknowns>;
using Matrix9 = std::array<Vector9, kUnknowns>;

/// Moves points to a mean of 0 and a mean distance of 1 along each axis, without which the normal
/// matrix would be ill-conditioned.
struct Normalisation {
    VPointF mean;
    VPointF scale;

    VPointF operator()(VPointF p) const {
        return {(p.x - mean.x) * scale.x, (p.y - mean.y) * scale.y};
    }
    Homography matrix() const {
        const double x = scale.x;
        const double y = scale.y;
        return {x, 0, -mean.x * x, 0, y, -mean.y * y, 0, 0, 1};
    }
    Homography inverse() const {
        return {1.0 / scale.x, 0, mean.x, 0, 1.0 / scale.y, mean.y, 0, 0, 1};
    }
};

/// Nothing when the points have no extent along an axis.
std::optional<Normalisation> normalisationOf(std::span<const VPointF> points) {
    const auto count = static_cast<float>(points.size());
    VPointF mean{};
    for (const VPointF& p : points) {
        mean = {mean.x + p.x, mean.y + p.y};
    }
    mean = {mean.x / count, mean.y / count};

    VPointF spread{};
    for (const VPointF& p : points) {
        spread = {spread.x + std::abs(p.x - mean.x), spread.y + std::abs(p.y - mean.y)};
    }
    if (spread.x >= kEpsilon && spread.y >= kEpsilon) {
        return Normalisation{mean, {count / spread.x, count / spread.y}};
    }
    return std::nullopt;
}

/// Adds the two equations of a pair to the upper half of the normal matrix.
void addPair(Matrix9& normal, VPointF from, VPointF to) {
    const double x = from.x;
    const double y = from.y;
    const Vector9 first = {x, y, 1, 0, 0, 0, -to.x * x, -to.x * y, -to.x};
    const Vector9 second = {0, 0, 0, x, y, 1, -to.y * x, -to.y * y, -to.y};
    for (int i = 0; i < kUnknowns; ++i) {
        for (int j = i; j < kUnknowns; ++j) {
            normal[i][j] += first[i] * first[j] + second[i] * second[j];
        }
    }
}

/// Row and column of the first of the largest elements above the diagonal.
std::pair<int, int> findPivot(const Matrix9& a) {
    std::pair pivot{0, 1};
    double largest = 0;
    for (int i = 0; i < kUnknowns; ++i) {
        for (int j = i + 1; j < kUnknowns; ++j) {
            if (std::abs(a[i][j]) > largest) {
                largest = std::abs(a[i][j]);
                pivot = {i, j};
            }
        }
    }
    return pivot;
}

/// The Jacobi rotation that clears a[p][q] of a symmetric matrix held in its upper half. The rows
/// of `vectors` turn with it.
void rotate(Matrix9& a, Matrix9& vectors, int p, int q) {
    const double cotangent = (a[q][q] - a[p][p]) / (2 * a[p][q]);  // of twice the angle
    const double tangent =
        std::copysign(1 / (std::abs(cotangent) + std::sqrt(cotangent * cotangent + 1)), cotangent);
    const double cosine = 1 / std::sqrt(tangent * tangent + 1);
    const double sine = tangent * cosine;
    const auto turn = [=](double& u, double& v) {
        const double turned = cosine * u - sine * v;
        v = sine * u + cosine * v;
        u = turned;
    };
    const auto upper = [&](int i, int j) -> double& { return a[std::min(i, j)][std::max(i, j)]; };

    a[p][p] -= tangent * a[p][q];
    a[q][q] += tangent * a[p][q];
    a[p][q] = 0;
    for (int k = 0; k < kUnknowns; ++k) {
        if (k != p && k != q) {
            turn(upper(k, p), upper(k, q));
        }
        turn(vectors[p][k], vectors[q][k]);
    }
}

Vector9 leastEigenvector(Matrix9 a) {
    Matrix9 vectors{};
    for (int i = 0; i < kUnknowns; ++i) {
        vectors[i][i] = 1;
    }
    for (int rotation = 0; rotation < kMaxRotations; ++rotation) {
        const auto [p, q] = findPivot(a);
        if (std::abs(a[p][q]) <= kEpsilon) {
            break;
        }
        rotate(a, vectors, p, q);
    }
    int least = 0;
    for (int i = 1; i < kUnknowns; ++i) {
        least = a[i][i] <= a[least][least] ? i : least;
    }
    return vectors[least];
}

Homography product(const Homography& a, const Homography& b) {
    Homography result;
    for (int i = 0; i < 9; i += 3) {
        for (int j = 0; j < 3; ++j) {
            result[i + j] = a[i] * b[j] + a[i + 1] * b[3 + j] + a[i + 2] * b[6 + j];
        }
    }
    return result;
}

}  // namespace

int solveHomography(const VPointF* src, const VPointF* dst, ntiMat* H, int n) {
    const auto from = normalisationOf({src, src + n});
    const auto to = normalisationOf({dst, dst + n});
    if (!from || !to) {
        return 0;
    }
    Matrix9 normal{};
    for (int i = 0; i < n; ++i) {
        addPair(normal, (*from)(src[i]), (*to)(dst[i]));
    }
    const Homography model =
        product(product(to->inverse(), leastEigenvector(normal)), from->matrix());

    // The eigenvector has length 1, so a smaller entry is 0 as far as the points can tell.
    const double last = model.back();
    if (std::isnan(last) || std::abs(last) <= kEpsilon) {
        return 0;
    }
    std::ranges::transform(model, H->data, [=](double entry) { return entry / last; });
    return 1;
}

}  // namespace zarn
