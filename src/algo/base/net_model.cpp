/*
 * Loads a model, runs it and unloads it, with each of the three under the same mutex. Loading lets
 * an implementation of NetImpl describe the nodes, then allocates one zero-filled block and points
 * every descriptor at its own slice of it. The implementation is published through mImpl as the
 * last member to change, and that pointer alone decides whether the Net counts as loaded.
 * Unloading goes the other way: pointer, engine, descriptors, block.
 */
#include "algo/base/net_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "algo/base/net_pokt_helper.h"
#include "algo/base/net_pokt_interface.h"
#include "base/check.h"
#include "base/numeric.h"
#include "qel/timing.h"

namespace zarn {
namespace {

constexpr int64_t kBuffAlignment = 8;

// A buffer of 10 bytes takes a slice of 16. allocIOBuffs adds up the same sizes by which
// assignSlices advances, so the slices fill the block exactly and each starts at a multiple of 8
// from its beginning.
int64_t sliceSize(const qel::POKTBuff& buff) {
    return roundUp<int64_t>(buff.buffLen, kBuffAlignment);
}

/// Gives each descriptor its slice from `next` on; returns the end of the last.
std::byte* assignSlices(const char* listName, BuffList& buffs, std::byte* next) {
    for (int i = 0; i < std::ssize(buffs); ++i) {
        qel::POKTBuff& b = buffs[i];
        // Replaces any pointer that the implementation's init has put into the descriptor.
        b.buff = next;
        next += sliceSize(b);
        ZARN_LOGD("%s[%-2d] nhwc %d %-4d %-4d %-2d t %d l %-8d d %p size %-8d scale %-9.6f zp %d",
                  listName, i, b.batchNum, b.buffHei, b.buffWid, b.chanNum, b.buffType, b.buffLen,
                  b.buff, static_cast<int>(sliceSize(b)), b.scale, b.zeroPoint);
    }
    return next;
}

// What differs between the two kinds of model record.

const char* nameOf(const ModelConfig& cfg) {
    return cfg.name;
}

const char* nameOf(const ModelDesc& desc) {
    return printable(desc.modelName);
}

void logInitFailure(const ModelConfig& cfg, int ret) {
    ZARN_LOGE("impl->init failed! inference %d modelPath %s ret %d", cfg.inference, cfg.ModelPath,
              ret);
}

// Adds nothing, because the init for this kind of record has already logged the step that failed.
void logInitFailure(const ModelDesc& /*desc*/, int /*ret*/) {}

void logAllocFailure(const ModelConfig& cfg) {
    ZARN_LOGE("allocIOBuffs failed! inference %d modelPath %s", cfg.inference, cfg.ModelPath);
}

void logAllocFailure(const ModelDesc& /*desc*/) {
    ZARN_LOGE("allocIOBuffs failed!");
}

}  // namespace

Net::Net() = default;

Net::~Net() {
    unload();
}

int Net::load(const ModelConfig& cfg) {
    return loadWith<NetImplBaseOnPoktHelper>(cfg);
}

int Net::load(const ModelDesc& desc) {
    return loadWith<NetImplBaseOnPoktInterface>(desc);
}

// The record's type selects the implementation at compile time; the rest of the loading is common
// to both.
template <typename Impl, typename Record>
int Net::loadWith(const Record& record) {
    const qel::ScopeTrace trace("load");
    const std::lock_guard lock(mMutex);
    // Tested under the lock, so that of two simultaneous loads the second finds the first one's
    // model and returns 0.
    if (isLoaded()) {
        return HBXResultSuccess;
    }
    const Stopwatch watch;

    // The members change only once nothing can fail any more.
    auto impl = std::make_unique<Impl>();
    BuffList iBuffs;
    BuffList oBuffs;
    // deinit is called only after an init that succeeded; here the unique_ptr just destroys the
    // implementation.
    if (const int ret = impl->init(record, iBuffs, oBuffs); ret != 0) {
        logInitFailure(record, ret);
        return ret;
    }
    mData = allocIOBuffs(iBuffs, oBuffs);
    if (!mData) {
        logAllocFailure(record);
        impl->deinit();
        return HBXResultNoMemory;
    }
    mIBuffs = std::move(iBuffs);
    mOBuffs = std::move(oBuffs);
    setName(nameOf(record));
    // Ownership passes to the atomic pointer until unload takes it back. It is set last because
    // isLoaded() reads it without the lock, and true must mean that block and descriptors are in
    // place.
    mImpl = impl.release();

    ZARN_LOGD("load    mName %s mData %p mImpl %p inference %d timecost %.3fms", mName, mData,
              static_cast<void*>(mImpl.load()), record.inference, watch.milliseconds());
    return HBXResultSuccess;
}

// The lock is held for the whole inference, so an unload from another thread waits until the run
// has ended and cannot free the buffers under it.
int Net::forward() {
    const qel::ScopeTrace trace("forward");
    const std::lock_guard lock(mMutex);
    ZARN_REQUIRE(isLoaded(), HBXResultNotReady, "net is unloaded!");

    const Stopwatch watch;
    const int ret = mImpl.load()->forward(mIBuffs, mOBuffs);
    ZARN_LOGD("forword mName %s mData %p mImpl %p timecost %.3f ms", mName, mData,
              static_cast<void*>(mImpl.load()), watch.milliseconds());
    return ret;
}

int Net::unload() {
    const qel::ScopeTrace trace("unload");
    const std::lock_guard lock(mMutex);
    if (!isLoaded()) {
        return HBXResultSuccess;
    }
    const Stopwatch watch;
    // From here on isLoaded() is false, and the unique_ptr deletes the implementation at the end
    // of the function.
    const std::unique_ptr<NetImpl> impl(mImpl.exchange(nullptr));
    impl->deinit();
    mIBuffs.clear();
    mOBuffs.clear();
    ZARN_LOGD("unload  mName %s mData %p mImpl %p timecost %.3fms", mName, mData,
              static_cast<void*>(impl.get()), watch.milliseconds());
    // Freed only after deinit, because forward has handed the engine pointers into this block.
    std::free(mData);
    mData = nullptr;
    return HBXResultSuccess;
}

void* Net::allocIOBuffs(BuffList& iBuffs, BuffList& oBuffs) {
    int64_t size = 0;
    for (const BuffList* buffs : {&iBuffs, &oBuffs}) {
        for (const qel::POKTBuff& buff : *buffs) {
            size += sliceSize(buff);
        }
    }
    // A network without bound nodes still gets a block: null means failure.
    auto* block = static_cast<std::byte*>(std::calloc(std::max<size_t>(size, 1), 1));
    ZARN_REQUIRE(block, nullptr, "malloc failed! size %ld", size);
    // The inner call runs first and returns the end of the inputs, where the outputs begin. Inputs
    // of 10 and 24 bytes lie at offsets 0 and 16, and the first output starts at 40.
    assignSlices("oBuffs", oBuffs, assignSlices("iBuffs", iBuffs, block));
    return block;
}

// Keeps at most 63 characters; a longer name is cut and still terminated.
void Net::setName(const char* name) {
    std::snprintf(mName, sizeof mName, "%.*s", static_cast<int>(sizeof mName - 1), name);
}

}  // namespace zarn
