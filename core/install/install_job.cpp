/*
 * Starts install_version on a jthread that receives the job's stop token and raises the shared
 * finished flag once the install returns; install_running reads that flag.
 */
#include "core/install/install_job.h"

#include <string>
#include <system_error>

namespace core {

Result<InstallJob> start_install(Folders folders, InstallRequest request, InstallSettings settings,
                                 InstallReport report) {
    InstallJob job;
    try {
        // The lambda holds its own copy of the flag's shared pointer, so the flag stays valid
        // after the job is moved out on return.
        job.thread = std::jthread([finished = job.finished, folders = std::move(folders),
                                   request = std::move(request), settings = std::move(settings),
                                   report = std::move(report)](std::stop_token stop) {
            install_version(folders, request, settings, report, stop);
            finished->store(true);
        });
    } catch (const std::system_error& error) {
        return fail(std::string("no thread for the install: ") + error.what());
    }
    return job;
}

bool install_running(const InstallJob& job) {
    return job.thread.joinable() && !job.finished->load();
}

}  // namespace core
