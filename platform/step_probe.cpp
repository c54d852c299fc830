/*
 * Gathers per-step counts and timings into one process-wide table, guarded by a mutex, and prints
 * it to standard error. Timed reads the thread's CPU time, wall time and page faults when it is
 * built, and passes the differences to the table when it is destroyed; count adds calls without
 * times. The table is built during static initialisation, so its start time lies close to process
 * start. With a window set, the table ignores steps until the window opens and writes once the
 * window closes; otherwise it writes when it is destroyed. The table is written at most once,
 * because written_ blocks both later paths.
 */
#include "platform/step_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/step_probe_clock.h"

namespace platform::probe {

namespace {

// Totals for one step name. timed is set if any contribution came from Timed, and it decides
// whether the row prints times or only calls.
struct Entry {
    long long calls = 0;
    long long thread_ns = 0;
    long long wall_ns = 0;
    long long faults = 0;
    bool timed = false;
};

// The steady clock is monotonic, so the window arithmetic does not move if the system clock is
// changed.
long long wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A null text, such as an unset variable, gives an empty vector. Inner empty fields are kept but a
// trailing one is not: "a,,b," gives "a", "", "b".
std::vector<std::string> split(const char* text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* at = text; at != nullptr && *at != '\0'; ++at) {
        if (*at == ',') {
            parts.push_back(part);
            part.clear();
        } else {
            part += *at;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

class Table {
public:
    Table() : started_(wall_ns()) {
        const std::vector<std::string> window = split(std::getenv("FENNOWICK_PROBE_WINDOW"));
        // The window applies only with exactly two fields. "60,30" counts from 60 s to 90 s after
        // start-up. Anything else counts from start-up until exit.
        if (window.size() == 2) {
            window_start_ = started_ + static_cast<long long>(std::atof(window[0].c_str()) * 1e9);
            window_end_ =
                window_start_ + static_cast<long long>(std::atof(window[1].c_str()) * 1e9);
            counting_ = false;
        }
        off_ = split(std::getenv("FENNOWICK_PROBE_OFF"));
        counted_from_ = started_;
        process_from_ = process_cpu_ns();
    }
    ~Table() {
        const std::scoped_lock lock(mutex_);
        if (!written_) {
            write(wall_ns());
        }
    }

    void add(std::string_view name, long long calls, long long thread, long long wall,
             long long faults, bool timed, long long now) {
        const std::scoped_lock lock(mutex_);
        // The window opens on the first add at or after window_start_, and the counted time starts
        // from that call's now. It closes only on an add at or after window_end_, and that add is
        // included in the table.
        if (window_start_ != 0 && !counting_ && !written_ && now >= window_start_) {
            entries_.clear();
            counting_ = true;
            counted_from_ = now;
            process_from_ = process_cpu_ns();
        }
        if (!counting_) {
            return;
        }
        // operator[] needs a std::string key, so the name is copied even though the map also
        // allows transparent lookup.
        Entry& entry = entries_[std::string(name)];
        entry.calls += calls;
        entry.thread_ns += thread;
        entry.wall_ns += wall;
        entry.faults += faults;
        entry.timed = entry.timed || timed;
        if (window_end_ != 0 && now >= window_end_) {
            write(now);
            counting_ = false;
        }
    }

    bool skipped(std::string_view name) const {
        for (const std::string& off : off_) {
            if (off == name) {
                return true;
            }
        }
        return false;
    }

private:
    // Callers hold mutex_. The core share is ms per second divided by 10: 500 ms over 10 s gives 5
    // %.
    void write(long long now) {
        written_ = true;
        const double seconds = static_cast<double>(now - counted_from_) / 1e9;
        const double process_ms = static_cast<double>(process_cpu_ns() - process_from_) / 1e6;
        std::fprintf(
            stderr, "probe: %.1f s counted, process CPU %.1f ms (%.3f %% of one core), %s\n",
            seconds, process_ms, seconds > 0 ? process_ms / seconds / 10 : 0.0, cpu_clock_name());
        for (const std::string& off : off_) {
            std::fprintf(stderr, "probe: switched off: %s\n", off.c_str());
        }
        std::fprintf(stderr, "probe: %-44s %9s %11s %11s %11s %11s\n", "step", "calls", "CPU ms",
                     "CPU us/call", "wall ms", "faults/call");
        for (const auto& [name, entry] : entries_) {
            if (!entry.timed) {
                std::fprintf(stderr, "probe: %-44s %9lld\n", name.c_str(), entry.calls);
                continue;
            }
            const double cpu_ms = static_cast<double>(entry.thread_ns) / 1e6;
            // A count of zero is divided as one, so a timed row never divides by zero.
            const double calls = entry.calls > 0 ? static_cast<double>(entry.calls) : 1.0;
            std::fprintf(stderr, "probe: %-44s %9lld %11.2f %11.1f %11.2f %11.1f\n", name.c_str(),
                         entry.calls, cpu_ms, cpu_ms * 1000 / calls,
                         static_cast<double>(entry.wall_ns) / 1e6,
                         static_cast<double>(entry.faults) / calls);
        }
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::vector<std::string> off_;
    long long started_;
    long long window_start_ = 0;
    long long window_end_ = 0;
    bool counting_ = true;
    bool written_ = false;
    long long counted_from_;
    long long process_from_;
};

// The function-local static is built once, even with concurrent first calls.
Table& table() {
    static Table instance;
    return instance;
}

// Made at start-up, so that the window's start counts from there.
[[maybe_unused]] const Table& made_at_start = table();

}  // namespace

void count(std::string_view name, long long amount) {
    table().add(name, amount, 0, 0, 0, false, wall_ns());
}

bool skipped(std::string_view name) { return table().skipped(name); }

Timed::Timed(std::string_view name)
    : name_(name),
      thread_start_(thread_cpu_ns()),
      wall_start_(wall_ns()),
      faults_start_(thread_page_faults()) {}

// The same now serves as both the end of the wall time and the time add checks against the window.
Timed::~Timed() {
    const long long now = wall_ns();
    table().add(name_, 1, thread_cpu_ns() - thread_start_, now - wall_start_,
                thread_page_faults() - faults_start_, true, now);
}

}  // namespace platform::probe
