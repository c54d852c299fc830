// Windows counts thread and process times in scheduler ticks (Wine: whole
// 10 ms ticks of /proc), too coarse for a step of a few microseconds. Under
// Wine the program's own code runs as a Linux process, so the probe asks the
// Linux kernel itself, by its system call, for the exact CPU times.
#include "platform/step_probe_clock.h"
#include "platform/win32_support.h"

namespace platform::probe {

namespace {

bool under_wine() {
    static const bool wine = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// clock_gettime(2) of x86-64 Linux: system call 228. Linux's long is 64
// bits, Windows' 32: long long throughout.
long long linux_clock_ns(long long clock) {
    struct {
        long long seconds;
        long long nanoseconds;
    } now{};
    long long result = 228;
    asm volatile("syscall" : "+a"(result) : "D"(clock), "S"(&now) : "rcx", "r11", "memory");
    return result == 0 ? now.seconds * 1'000'000'000LL + now.nanoseconds : 0;
}

// getrusage(2) of x86-64 Linux (system call 98) for the calling thread:
// after the two times (four longs) come maxrss, ixrss, idrss, isrss, and
// then the minor and the major faults.
long long linux_thread_faults() {
    long long usage[18] = {};
    long long result = 98;
    constexpr long long rusage_thread = 1;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(rusage_thread), "S"(usage)
                 : "rcx", "r11", "memory");
    return result == 0 ? usage[8] + usage[9] : 0;
}

// Linux's clock under Wine, else the kernel and user ticks `times` gives
// (GetThreadTimes or GetProcessTimes).
template <typename Times>
long long cpu_ns(long long linux_clock, Times times) {
    if (under_wine()) {
        return linux_clock_ns(linux_clock);
    }
    FILETIME created{}, ended{}, kernel{}, user{};
    times(&created, &ended, &kernel, &user);
    const auto value = [](const FILETIME& time) {
        return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return (value(kernel) + value(user)) * 100;
}

constexpr long long linux_process_clock = 2;  // CLOCK_PROCESS_CPUTIME_ID
constexpr long long linux_thread_clock = 3;   // CLOCK_THREAD_CPUTIME_ID

}  // namespace

long long thread_cpu_ns() {
    return cpu_ns(linux_thread_clock,
                  [](FILETIME* created, FILETIME* ended, FILETIME* kernel, FILETIME* user) {
                      ::GetThreadTimes(::GetCurrentThread(), created, ended, kernel, user);
                  });
}

long long process_cpu_ns() {
    return cpu_ns(linux_process_clock,
                  [](FILETIME* created, FILETIME* ended, FILETIME* kernel, FILETIME* user) {
                      ::GetProcessTimes(::GetCurrentProcess(), created, ended, kernel, user);
                  });
}

long long thread_page_faults() { return under_wine() ? linux_thread_faults() : 0; }

const char* cpu_clock_name() {
    return under_wine() ? "Linux clock_gettime under Wine" : "GetThreadTimes";
}

}  // namespace platform::probe
