#pragma once

// A row of the ability table, and the three expressions that make one:
//
//     row(kZARNSegSky, "SegSky", requestOf<&dumpCommProcParam>(),
//         serve<&PlatformConfig::segSky, &Ability::runSegSky>())
//
// The algorithm class and the request record are deduced from the run step. A section that the
// algorithm's constructor does not take, or a run step for another request, does not compile.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "algo/base/algo.h"
#include "core/param_check.h"
#include "core/param_dump.h"

namespace zarn {

struct PlatformConfig;
class ResultSet;

struct AbilityRow {
    /// What the core does with the ability's request record, whose type only the row knows.
    struct Request {
        size_t size;
        int (*check)(const void* request);
        void (*dump)(uint32_t id, JsonNode* parent, const void* request);
    };

    /// The ability's tie to its section and its algorithm.
    struct Service {
        bool (*isEnabled)(const PlatformConfig& config);
        std::unique_ptr<IAlgo> (*create)(const PlatformConfig& config);
        int (*run)(uint32_t id, IAlgo& algo, const void* request, ResultSet& results);
    };

    bool isEnabledBy(const PlatformConfig& config) const { return service.isEnabled(config); }

    uint32_t id;
    const char* name;
    Request request;
    Service service;
};

/// A part of a row that still knows its request record, so that row() can match the parts.
template <typename Part, typename Record>
struct ForRequest {
    Part part{};
};

namespace detail {

template <typename Function>
struct Signature;

template <typename R>
struct Signature<void (*)(uint32_t, JsonNode*, const R&)> {
    using Record = R;
};

template <typename A, typename R>
struct Signature<int (*)(uint32_t, A&, const R&, ResultSet&)> {
    using Algo = A;
    using Record = R;
};

}  // namespace detail

/// The request record that `Dump` writes.
template <auto Dump>
constexpr auto requestOf() {
    using Record = typename detail::Signature<decltype(Dump)>::Record;
    return ForRequest<AbilityRow::Request, Record>{{
        sizeof(Record),
        [](const void* request) { return checkProcParam(*static_cast<const Record*>(request)); },
        [](uint32_t id, JsonNode* parent, const void* request) {
            Dump(id, parent, *static_cast<const Record*>(request));
        },
    }};
}

/// Serves an ability by `RunStep`, with an algorithm that is given a pointer to `Section`.
template <auto Section, auto RunStep>
constexpr auto serve() {
    using Algo = typename detail::Signature<decltype(RunStep)>::Algo;
    using Record = typename detail::Signature<decltype(RunStep)>::Record;
    return ForRequest<AbilityRow::Service, Record>{{
        [](const PlatformConfig& config) { return (config.*Section).isValid != 0; },
        [](const PlatformConfig& config) -> std::unique_ptr<IAlgo> {
            return std::make_unique<Algo>(&(config.*Section));
        },
        [](uint32_t id, IAlgo& algo, const void* request, ResultSet& results) {
            return RunStep(id, static_cast<Algo&>(algo), *static_cast<const Record*>(request),
                           results);
        },
    }};
}

/// The request and the service must be for the same record.
template <typename Record>
constexpr AbilityRow row(uint32_t id, const char* name,
                         ForRequest<AbilityRow::Request, Record> request,
                         ForRequest<AbilityRow::Service, Record> service) {
    return {id, name, request.part, service.part};
}

}  // namespace zarn
