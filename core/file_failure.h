// How a console line tells why a file operation of the platform layer
// failed, after the line has named the file.
#pragma once

#include <string>

#include "platform/platform.h"

namespace core {

// "held open by another program: <what the system said>": another program
// (a virus scanner, the search indexer, a sync client) held the file
// through every attempt.
std::string held_reason(const platform::FileError& error);

// held_reason for a held file; otherwise what the system said.
std::string failure_reason(const platform::FileError& error);

}  // namespace core
