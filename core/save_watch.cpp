#include "core/save_watch.h"

#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace {

std::filesystem::path live_file0(const Folders& folders) {
    return folders.save_appdata_local / path_from_utf8(game_save_file_name);
}

}  // namespace

// Times come from the platform layer: some standard libraries keep only
// whole seconds, which would hide a save made within the same second.
void record_last_time_save(SaveWatch& watch, const Folders& folders) {
    const auto times = platform::read_file_times(live_file0(folders));
    if (times) {
        watch.last_time_save = times->modification;
    } else {
        watch.last_time_save.reset();
    }
}

bool check_save_due(SaveWatch& watch, const Folders& folders) {
    const std::filesystem::path file0 = live_file0(folders);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file0, error)) {
        return false;
    }
    const auto times = platform::read_file_times(file0);
    if (!times || watch.last_time_save == times->modification) {
        return false;
    }
    watch.last_time_save = times->modification;
    return true;
}

}  // namespace core
