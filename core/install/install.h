// Installing a version: the download of its archive, the unpacking into the
// version store and the rename to the chosen name. Reports through
// callbacks and never touches a window; the caller decides what they show.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "core/error.h"
#include "core/folders.h"
#include "core/install/install_settings.h"
#include "core/install/progress.h"

namespace core {

struct InstallRequest {
    std::string tag;   // names the archive on the server and its top folder
    std::string name;  // the installed version's name
};

// Called on the thread that runs the install. Each may be left empty.
struct InstallReport {
    std::function<void(const DownloadProgress&)> progress;  // after a piece changed it
    std::function<void()> close_window;                     // "Fini" or "serveur down"
    // The install ended with the download window still open; the text says
    // why. Failures after close_window are only logged.
    std::function<void(const std::string& why)> failed;
    std::function<void()> refresh;  // the new version is in place
};

enum class InstallEnd {
    installed,    // unpacked, renamed, refresh asked for
    server_down,  // a status other than 200: nothing written
    failed,       // logged; see InstallReport::failed
    cancelled,    // stopped on request
};

// Both names must pass the name rule before anything is sent.
Result<void> check_install_request(const InstallRequest& request);

// The whole install, on the calling thread: GET of the tag's archive, the
// body into temp.zip in the launcher folder (emptied first), the unpacking
// into the version store, then the tag's folder renamed to the name, which
// must not be taken. Logs the install's lines and each failure.
InstallEnd install_version(const Folders& folders, const InstallRequest& request,
                           const InstallSettings& settings, const InstallReport& report,
                           std::stop_token stop = {});

}  // namespace core
