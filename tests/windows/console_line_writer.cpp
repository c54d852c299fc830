// Writes console lines through the platform layer to whatever the standard
// output is, for the console tests:
//   (none)        three lines the test knows, with characters of all kinds;
//   threads       four threads, 500 numbered lines each, "t<thread> <n>";
//   flood <file>  4000 lines of 100 characters, "<n> xxx...", then makes
//                 <file>: the calls returned, whether or not anything reads
//                 the output.
// Each ends by returning from main, which writes whatever is still queued.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "threads") {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int n = 0; n < 500; ++n) {
                    platform::write_console_line("t" + std::to_string(t) + " " + std::to_string(n));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return 0;
    }
    if (mode == "flood" && argc > 2) {
        for (int n = 0; n < 4000; ++n) {
            std::string line = std::to_string(n) + " ";
            line.resize(100, 'x');
            platform::write_console_line(line);
        }
        if (std::FILE* done = std::fopen(argv[2], "w")) {
            std::fclose(done);
        }
        return 0;
    }
    platform::write_console_line("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93");
    platform::write_console_line("bad \xFF byte");
    platform::write_console_line("");
    return 0;
}
