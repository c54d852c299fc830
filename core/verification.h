// The start-up check: makes sure the version store, the save store and the
// live save folder exist, logging each finding.
#pragma once

#include "core/error.h"
#include "core/folders.h"

namespace core {

// Fails when a folder cannot be created; start-up then ends.
Result<void> verification(const Folders& folders);

}  // namespace core
