// The one boundary of every entry point the toolkit calls: a button, a
// dialog's button, a timer, a step of the poll pass. An exception ends that
// action alone, with its console line; the launcher carries on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace app {

// Runs `action`; an exception it throws becomes "<what> failed: <why>".
void run_guarded(std::string_view what, const std::function<void()>& action);

// `action` wrapped in that boundary, for handing to the frontend.
std::function<void()> guarded(std::string what, std::function<void()> action);

}  // namespace app
