// Fennowick: builds the application and hands over to the start-up sequence.
#include "core/folders.h"
#include "core/log.h"
#include "core/save_watch.h"
#include "core/verification.h"

int main() {
    auto folders = resolve_folders();
    if (!folders) {
        log_failure("start-up", folders.error());
        return 1;
    }
    if (auto checked = verification(*folders); !checked) {
        log_failure("start-up", checked.error());
        return 1;
    }
    log_line("end of verification");
    SaveWatch watch;
    record_last_time_save(watch, *folders);
    return 0;
}
