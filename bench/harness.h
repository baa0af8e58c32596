#pragma once

// A row of the benchmark is one piece of work, done by us and by its peers in the same run. Only
// the ratios mean anything beyond the machine at hand.

#include <functional>
#include <string>
#include <vector>

namespace zarn::bench {

/// Does the work once.
using Work = std::function<void()>;

/// Makes the inputs, untimed, and returns the work on them.
using Setup = std::function<Work()>;

/// For a peer that only puts a time in perspective.
constexpr double kNoTarget = 0;

struct Peer {
    std::string name;
    double target;  ///< the most that our time may be, as a multiple of this peer's
    Setup setup;
};

/// Adds a row; an object at namespace scope does so before main runs. The table is sorted by name.
/// A row without peers shows our time alone.
struct Row {
    Row(const std::string& name, const Setup& ours, const std::vector<Peer>& peers);
};

/// Measures a figure other than time, once.
using Measure = std::function<double()>;

/// Adds a row of a figure, such as a multiple of memory, beside the table of times. `target` is
/// the most that the figure may be.
struct Figure {
    Figure(const std::string& name, double target, const Measure& measure);
};

/// The most resident memory that `work` adds to a process, in bytes. It runs in a child process, so
/// that the peak is its own; a failure of the work ends the run.
double peakMemoryOf(const std::function<bool()>& work);

/// While one exists, the time that passes is not counted.
class Untimed {
public:
    Untimed();
    ~Untimed();
};

/// Ends the run when work has failed, whose time would mean nothing.
void require(bool succeeded, const char* what);

}  // namespace zarn::bench
