// The peer of Fennowick.exe's idle figure: a Windows program that does
// nothing but the poll pass's game-state step, "tasklist" through the
// system shell with its output read through a pipe (the launcher's own
// platform::task_list), 700 ms after the last one ended, as the pass is
// scheduled. It runs until it is ended; idle_wine.py measures it.
#include <windows.h>

#include "platform/platform.h"

int main() {
    for (;;) {
        (void)platform::task_list();
        ::Sleep(700);
    }
}
