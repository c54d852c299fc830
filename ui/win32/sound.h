// Sound cues on winmm's waveOut: every cue opens a stream of its own on a
// detached thread, so cues overlap freely.
#pragma once

#include <filesystem>

namespace ui::win32 {

// Starts playing the WAV file at `path` and returns at once; the cue's
// thread plays it to its end and finishes. A missing or unplayable file, or
// no audio device, makes that thread write one error line to the log and
// nothing else happens. Never keeps the program alive (the process ends
// with its main thread); safe to call from any thread.
void sound_play(const std::filesystem::path& path);

}  // namespace ui::win32
