// Button actions whose windows are not built yet.
#include "core/log.h"
#include "ui/actions.h"

void new_version() { log_line("new_version: not available yet"); }
