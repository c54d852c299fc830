/*
 * Sends each log line to an installed sink, or to the platform console when none is set. One mutex
 * guards both the sink and every write, so lines from several threads do not interleave.
 */
#include "core/log.h"

#include <mutex>
#include <string>

#include "platform/platform.h"

namespace core {

namespace {

std::mutex log_mutex;
LogSink log_sink;

}  // namespace

void log_line(std::string_view utf8_line) {
    std::scoped_lock lock(log_mutex);
    if (log_sink) {
        // The sink runs under the lock, so it must not log through log_line itself.
        log_sink(utf8_line);
    } else {
        platform::write_console_line(utf8_line);
    }
}

void log_failure(std::string_view action, const Error& error) {
    log_line(std::string(action) + " failed: " + error.message);
}

LogSink set_log_sink(LogSink sink) {
    std::scoped_lock lock(log_mutex);
    // The swap hands the old sink back through the parameter.
    std::swap(log_sink, sink);
    return sink;
}

}  // namespace core
