#include "core/save_watch.h"

#include <system_error>

#include "core/utf8_path.h"

namespace {

std::filesystem::path live_file0(const Folders& folders) {
    return folders.save_appdata_local / path_from_utf8(game_save_file_name);
}

}  // namespace

void record_last_time_save(SaveWatch& watch, const Folders& folders) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(live_file0(folders), error);
    if (error) {
        watch.last_time_save.reset();
    } else {
        watch.last_time_save = time;
    }
}

bool check_save_due(SaveWatch& watch, const Folders& folders) {
    const std::filesystem::path file0 = live_file0(folders);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file0, error)) {
        return false;
    }
    const auto time = std::filesystem::last_write_time(file0, error);
    if (error) {
        return false;
    }
    if (watch.last_time_save == time) {
        return false;
    }
    watch.last_time_save = time;
    return true;
}
