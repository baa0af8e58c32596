#pragma once

#include <any>
#include <cstdint>

namespace zarn {

/// What the core sees of an algorithm. Every operation returns a result code.
class IAlgo {
public:
    IAlgo() = default;
    IAlgo(const IAlgo&) = delete;
    IAlgo& operator=(const IAlgo&) = delete;
    virtual ~IAlgo() = default;

    /// Loads the networks. After a failure nothing is loaded and it may be called again.
    virtual int init() = 0;
    /// Unloads them.
    virtual int deinit() = 0;
    /// Serves one request; throws std::bad_any_cast unless it is the algorithm's own record.
    virtual int process(std::any& param) = 0;
};

/// An algorithm that takes requests of type P.
template <typename P>
class AlgoBase : public IAlgo {
public:
    int process(std::any& param) final { return process(std::any_cast<P&>(param)); }
    virtual int process(P& param) = 0;
};

// The sizes of the result records, which the core asks of a loaded algorithm before each request.

struct ResImageInfo {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  ///< bytes
};

struct MapInfo {
    int32_t num = 0;
    int32_t cols = 0;
    int32_t rows = 0;
};

struct PtsInfo {
    int32_t pntNum = 0;   ///< points per face
    int32_t partNum = 0;  ///< part scores per face
};

}  // namespace zarn
