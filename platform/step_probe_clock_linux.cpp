/*
 * Linux's clocks for the probe: CPU times of the calling thread and of the process from
 * clock_gettime, in nanoseconds, and the thread's minor plus major page faults from getrusage.
 */
#include <sys/resource.h>
#include <time.h>

#include "platform/step_probe_clock.h"

namespace platform::probe {

namespace {

long long read_clock(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Seconds are scaled before the nanoseconds are added: 2 s and 500 ns give 2'000'000'500.
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

long long thread_cpu_ns() { return read_clock(CLOCK_THREAD_CPUTIME_ID); }
long long process_cpu_ns() { return read_clock(CLOCK_PROCESS_CPUTIME_ID); }
long long thread_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

const char* cpu_clock_name() { return "clock_gettime"; }

}  // namespace platform::probe
