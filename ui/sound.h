// Sound cues. Every cue plays on a detached thread of its own through one
// shared audio device that mixes all cues playing at the moment, so cues
// overlap freely even where the audio driver opens only one device.
#pragma once

#include <filesystem>

namespace ui {

// Starts playing the WAV file at `path` and returns at once; the cue's
// thread plays it to its end and finishes. A missing or unplayable file, or
// no audio device, makes that thread write one error line to the log and
// nothing else happens. Never keeps the program alive; safe to call from
// any thread.
void sound_play(const std::filesystem::path& path);

// Waits until no cue is playing any more, then closes the shared device
// (the next cue opens it again). Lets tests read what the disk audio driver
// wrote; the launcher itself never needs it.
void close_sound_device();

}  // namespace ui
