#pragma once

#include <string>

#include "robustness/support/any_request.h"

namespace zarn::test {

/// The library, initialised for as long as the object lives.
class Library {
public:
    explicit Library(const char* configPath = ZARN_SAMPLE_CONFIG);
    ~Library() { zarnPlatformDeinit(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const int initCode;
};

struct Outcome {
    int code = 0;
    /// All that the call's records hold, addresses aside. Gathering it reads every byte that their
    /// counts and sizes promise, so that a sanitizer sees a record that promises too much.
    std::string content;

    bool operator==(const Outcome&) const = default;
};

/// A session with one client.
class Caller {
public:
    explicit Caller(int logLevel = 0, const char* dumpPath = nullptr);
    ~Caller() { zarnSessionDestroy(&mSession); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    /// Null when the session or the client could not be created.
    ZARNClient* client() const { return mClient; }

    Outcome call(uint32_t ability, const Inputs& inputs) const;

    /// Throws when the session has recorded no call.
    Outcome lastOutcome() const;

private:
    ZARNSession* mSession;
    ZARNClient* mClient;
};

}  // namespace zarn::test
