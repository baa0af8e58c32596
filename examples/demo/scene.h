#pragma once

#include "picture.h"

namespace demo {

/// A drawn scene: sky with a sun, a meadow, a person, a sign and a ball. The bundled models answer
/// to its colours. It is laid out for 16:9 and scales with the height.
class Scene {
public:
    enum class Moment {
        kFirst,
        kSecond,  ///< the camera has shaken and the person has stepped aside
    };

    explicit Scene(int width = 1280, int height = 720) : mWidth(width), mHeight(height) {}

    Picture draw(Moment moment = Moment::kFirst) const;

    // Where things are at the first moment, in pixels.
    VRect face() const;
    VRect lips() const;
    VRect head() const;  ///< with the hair
    VRect person() const;
    VRect text() const;
    VRect ball() const;

private:
    int mWidth;
    int mHeight;
};

}  // namespace demo
