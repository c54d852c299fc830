// Button actions whose windows are not built yet.
#include "core/log.h"
#include "ui/actions.h"

void delete_version() { log_line("delete_version: not available yet"); }
void delete_save() { log_line("delete_save: not available yet"); }
void win_rename_version() { log_line("win_rename_version: not available yet"); }
void win_rename_save() { log_line("win_rename_save: not available yet"); }
void new_version() { log_line("new_version: not available yet"); }
void new_save() { log_line("new_save: not available yet"); }
