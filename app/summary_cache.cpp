#include "app/summary_cache.h"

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
    // No summary file is an outcome like any other, kept until one appears.
    const auto facts = platform::look_at(path);
    if (!facts || !cache.filled || cache.path != path || cache.facts != *facts) {
        cache.filled = facts.has_value();
        cache.path = path;
        cache.facts = facts.value_or(platform::PathFacts{});
        const platform::probe::Timed reading("summary read");
        cache.summary = core::read_save_summary(save_store, save_name);
    }
    return cache.summary;
}

}  // namespace app
