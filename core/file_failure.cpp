/*
 * Builds the console reason for a failed file operation and prefixes it for held files.
 */
#include "core/file_failure.h"

namespace core {

namespace {

std::string system_reason(const platform::FileError& error) {
    // Uses the system's cause, or the error's text when no cause was recorded.
    return error.cause.empty() ? error.text : error.cause;
}

}  // namespace

std::string held_reason(const platform::FileError& error) {
    return "held open by another program: " + system_reason(error);
}

std::string failure_reason(const platform::FileError& error) {
    return error.held ? held_reason(error) : system_reason(error);
}

}  // namespace core
