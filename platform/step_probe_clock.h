// The probe's clocks, one file per system: nanoseconds of CPU time of the
// calling thread and of the whole process, to the nanosecond also under
// Wine. Built into every build, for the benchmarks too.
#pragma once

namespace platform::probe {

long long thread_cpu_ns();
long long process_cpu_ns();
// Page faults the calling thread has taken (minor ones included); 0 where
// the system does not tell.
long long thread_page_faults();
// Where the CPU times come from, for the table's heading.
const char* cpu_clock_name();

}  // namespace platform::probe
