// The console log: one plain line per event on the standard output,
// flushed, without time stamp, level or prefix. Safe from any thread.
#pragma once

#include <functional>
#include <string_view>

#include "core/error.h"

namespace core {

void log_line(std::string_view utf8_line);

// A failed step: "<action> failed: <why>".
void log_failure(std::string_view action, const Error& error);

// Tests capture the log by installing a sink; an empty sink restores the
// console. Returns the sink that was installed before.
using LogSink = std::function<void(std::string_view)>;
LogSink set_log_sink(LogSink sink);

}  // namespace core
