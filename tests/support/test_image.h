#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/dispatch.h"
#include "image/view.h"

namespace zarn::test {

/// An image for tests. Each plane is a heap block of its own that ends with the last byte of its
/// last row, so that a sanitizer sees any overrun. Copies share the pixels.
class TestImage : public VImage {
public:
    /// Zero pixels. `padding` bytes follow each row but the last, and the planes start `offset`
    /// bytes into their blocks, which makes them unaligned.
    TestImage(VSize size, int format, int padding = 0, int offset = 0);

    /// Fills every plane with repeatable random bytes.
    TestImage& randomize(unsigned seed = 1);

    /// The bytes of all planes without the padding, for comparisons.
    std::vector<uint8_t> bytes() const;

    /// False when something has written between the rows.
    bool paddingIsIntact() const;

    /// The record that a host would pass.
    VImageF api() const;

private:
    std::vector<std::shared_ptr<uint8_t[]>> mBlocks;
};

/// Runs `body` once with each instruction set that this processor has.
void forEachIsa(const std::function<void()>& body);

}  // namespace zarn::test
