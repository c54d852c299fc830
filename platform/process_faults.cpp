/*
 * Keeps the two test refusals as process-wide flags: each setter stores one, its getter reads it,
 * and it stays so until set again.
 */
#include "platform/process_faults.h"

#include <atomic>

namespace platform::faults {

namespace {

// Atomic, so a flag set on one thread is read without a data race on another.
std::atomic<bool> list_fails{false};
std::atomic<bool> termination_refused{false};

}  // namespace

void fail_system_process_list(bool fail) { list_fails = fail; }
bool system_process_list_fails() { return list_fails; }

void refuse_game_termination(bool refuse) { termination_refused = refuse; }
bool game_termination_refused() { return termination_refused; }

}  // namespace platform::faults
