// An install on a thread of its own. At most one should run at a time:
// there is one transfer file.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "core/install/install.h"

namespace core {

struct InstallJob {
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    // Last, so it goes first: destroying the job asks the install to stop
    // and waits for its thread; no callback runs after that.
    std::jthread thread;
};

// Starts install_version on a new thread; the report's callbacks run there.
// Fails, having reported nothing, when the thread cannot be made.
Result<InstallJob> start_install(Folders folders, InstallRequest request, InstallSettings settings,
                                 InstallReport report);

// Whether the job's install has not yet returned.
bool install_running(const InstallJob& job);

}  // namespace core
