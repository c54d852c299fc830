/*
 * Catches any exception from an action the toolkit calls and turns it into a failure line on the
 * console; guarded wraps an action so that every call goes through run_guarded.
 */
#include "app/guarded.h"

#include <exception>
#include <utility>

#include "core/log.h"

namespace app {

void run_guarded(std::string_view what, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        core::log_failure(what, core::Error{error.what(), {}});
    } catch (...) {
        core::log_failure(what, core::Error{"unknown exception", {}});
    }
}

std::function<void()> guarded(std::string what, std::function<void()> action) {
    return [what = std::move(what), action = std::move(action)] { run_guarded(what, action); };
}

}  // namespace app
