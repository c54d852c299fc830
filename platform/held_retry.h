// The one way the platform layer meets a file that another program holds
// open for a moment: a virus scanner opens every file as it is written and
// closed, and the search indexer, sync and backup clients open files as
// they change. Windows then refuses a rename over the file, of it or of its
// folder, a delete, or an open that the holder's sharing forbids. Each
// refused attempt is made again after a pause that grows each time, as
// SQLite's Windows layer does against virus scanners: ten attempts over
// about a second. Inside the platform layer only.
#pragma once

#include <thread>

#include "platform/file_faults.h"

namespace platform::held {

inline constexpr int tries = 10;

// What one attempt came to: the system's error code (zero: it succeeded)
// and whether the refusal was a held file's.
template <typename Code>
struct Attempt {
    Code code{};
    bool held = false;
};

// Makes `attempt` (a callable returning an Attempt) until it succeeds,
// fails for another reason than a held file, or has been refused `tries`
// times. The nth pause is n steps of faults::pause_step() (25 ms). Returns
// the last attempt's outcome.
template <typename Try>
auto retry_while_held(Try attempt) {
    for (int n = 1;; ++n) {
        const auto outcome = attempt();
        if (!outcome.held || n == tries) {
            return outcome;
        }
        std::this_thread::sleep_for(faults::pause_step() * n);
    }
}

}  // namespace platform::held
