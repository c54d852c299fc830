// RIFF WAVE files of PCM samples (8 or 16 bits, any rate and channel count),
// read into what waveOut plays. Nothing here touches the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace ui::win32 {

struct PcmSound {
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;
    int block_align = 0;  // bytes of one frame, all channels
    std::string samples;  // whole frames only
};

// Fails, saying why, for anything else: another format, a cut header, no
// "data" chunk.
core::Result<PcmSound> parse_wav(std::string_view bytes);

}  // namespace ui::win32
