#include "app/summary_cache.h"

#include <system_error>

#include "core/folders.h"
#include "core/name_rule.h"
#include "core/utf8_path.h"
#include "platform/step_probe.h"

namespace app {

const core::SaveSummary& chosen_summary(SummaryCache& cache,
                                        const std::filesystem::path& save_store,
                                        std::string_view save_name) {
    const platform::probe::Timed timed("summary check");
    if (!core::check_name(save_name)) {
        cache = SummaryCache{};
        return cache.summary;  // not found: nothing is read for such a name
    }
    const std::filesystem::path path = save_store / core::path_from_utf8(save_name) /
                                       core::path_from_utf8(core::game_summary_file_name);
    std::error_code error;
    const std::filesystem::directory_entry entry(path, error);
    // No summary file is an outcome like any other, kept until one appears.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        error.clear();
    }
    const bool regular = !error && entry.is_regular_file(error);
    const std::uintmax_t size = regular ? entry.file_size(error) : 0;
    const std::filesystem::file_time_type time =
        regular ? entry.last_write_time(error) : std::filesystem::file_time_type{};
    if (error || !cache.filled || cache.path != path || cache.regular != regular ||
        cache.size != size || cache.time != time) {
        cache.filled = !error;
        cache.path = path;
        cache.regular = regular;
        cache.size = size;
        cache.time = time;
        const platform::probe::Timed reading("summary read");
        cache.summary = core::read_save_summary(save_store, save_name);
    }
    return cache.summary;
}

}  // namespace app
