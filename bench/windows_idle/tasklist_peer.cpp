// The peer of Fennowick.exe's idle figure: a Windows program that does
// nothing but the poll pass's game-state step, "tasklist" through the
// system shell with its output read through a pipe (the launcher's own
// platform::task_list), 700 ms after the last one ended, as the pass is
// scheduled. It runs until it is ended; idle_wine.py measures it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

int main() {
    long long seen = 0;
    for (;;) {
        if (platform::task_list().find("UNDERTALE.exe") != std::string::npos) {
            ++seen;
        }
        ::Sleep(700);
        if (seen < 0) {
            std::printf("never\n");
        }
    }
}
