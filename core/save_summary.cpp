#include "core/save_summary.h"

SaveSummary read_save_summary(const std::filesystem::path&, std::string_view) { return {}; }
