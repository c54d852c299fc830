// The chosen stored save's summary as the poll pass shows it, read again
// only when its file changed: another path, size or modification time. A
// summary read once is replayed otherwise, so a large undertale.ini costs
// one look at its file per pass instead of a parse.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/save_summary.h"
#include "platform/platform.h"

namespace app {

struct SummaryCache {
    bool filled = false;
    std::filesystem::path path;
    platform::PathFacts facts;
    core::SaveSummary summary;
};

// The summary of `save_name` in `save_store`, as core::read_save_summary
// gives it.
const core::SaveSummary& chosen_summary(SummaryCache& cache,
                                        const std::filesystem::path& save_store,
                                        std::string_view save_name);

}  // namespace app
