#include "ui/sound.h"

#include "core/log.h"
#include "core/utf8_path.h"

void sound_play(const std::filesystem::path& path) {
    log_line("sound_play: not available yet (" + utf8_from_path(path) + ")");
}

void close_sound_device() {}
