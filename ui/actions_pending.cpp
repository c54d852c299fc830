// Button actions whose windows are not built yet.
#include "core/log.h"
#include "ui/actions.h"
