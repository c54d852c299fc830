// Starts a long cue and ends the program while it plays; the sound test
// checks that this ends at once and cleanly.
#include <chrono>
#include <cstdio>
#include <thread>

#include "ui/sound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    ui::sound_play(argv[1]);
    // Long enough for the device to open and the cue to be mixed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::puts("cue started");
    return 0;
}
