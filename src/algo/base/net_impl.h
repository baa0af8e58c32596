#pragma once

#include <vector>

#include "qel/pokt_buff.h"

namespace zarn {

using BuffList = std::vector<qel::POKTBuff>;

/// A Net's way to the inference engine. Each implementation has an init of its own, which takes its
/// kind of model record and appends one descriptor per node to the two lists.
class NetImpl {
public:
    NetImpl() = default;
    NetImpl(const NetImpl&) = delete;
    NetImpl& operator=(const NetImpl&) = delete;
    virtual ~NetImpl() = default;

    /// Runs one inference on the memory that the descriptors point to.
    virtual int forward(const BuffList& iBuffs, const BuffList& oBuffs) = 0;
    /// Releases the engine's objects.
    virtual int deinit() = 0;
};

/// A text for "%s" that may be null.
inline const char* printable(const char* text) {
    return text ? text : "(null)";
}

}  // namespace zarn
