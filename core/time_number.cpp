#include "core/time_number.h"

std::optional<double> parse_time_number(std::string_view) { return std::nullopt; }

std::string format_time_number(double) { return {}; }
