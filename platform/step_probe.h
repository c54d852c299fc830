// Where the launcher's time goes, step by step: a build configured with
// -DFENNOWICK_STEP_PROBE=ON counts each named step (how often, the calling
// thread's CPU time, the wall time and the page faults it took) and writes
// the table to the standard error. Every other build, the shipped one
// included, compiles these calls to nothing and reads none of the settings
// below.
//
// Settings of a probe build, from the environment:
//   FENNOWICK_PROBE_WINDOW=<start>,<length>  count from <start> seconds after
//       start-up for <length> seconds, then write the table (an idle minute
//       after the splash); without it the table is written at exit.
//   FENNOWICK_PROBE_OFF=<name>,<name>...     steps switched off: a step that
//       asks skipped() with one of these names does not run, so that what it
//       costs the whole process (and Wine's server) shows by its absence.
#pragma once

#include <string_view>

namespace platform::probe {

#if FENNOWICK_STEP_PROBE

// Adds `amount` to the count of `name`, without times.
void count(std::string_view name, long long amount = 1);

// Whether FENNOWICK_PROBE_OFF names `name`.
bool skipped(std::string_view name);

// Times the scope it lives in as one call of `name`. `name` must outlive it.
class Timed {
public:
    explicit Timed(std::string_view name);
    ~Timed();
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    std::string_view name_;
    long long thread_start_;
    long long wall_start_;
    long long faults_start_;
};

#else

inline void count(std::string_view, long long = 1) {}
constexpr bool skipped(std::string_view) { return false; }
class Timed {
public:
    explicit Timed(std::string_view) {}
};

#endif

}  // namespace platform::probe
