/*
 * Parses a RIFF WAVE file held in memory into a PcmSound. After the 12-byte header check, it walks
 * the chunks in order. It takes the format from "fmt " and the samples from "data", and stops as
 * soon as it has both. read_u16 and read_u32 read little-endian fields without bounds checks, so
 * every use first makes sure enough bytes are there.
 */
#include "ui/win32/wav_file.h"

#include <optional>

namespace ui::win32 {

namespace {

// The format tags that decide whether the samples are plain PCM.
constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_extensible = 0xFFFE;

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Byte i goes to bits 8*i. For example, the bytes 10 00 00 00 read as 16.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

core::Result<PcmSound> parse_wav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        return core::fail("not a RIFF WAVE file");
    }
    std::optional<PcmSound> format;
    std::optional<std::string_view> data;
    std::size_t at = 12;
    // A chunk needs its whole 8-byte header. Fewer bytes left at the end are ignored.
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = read_u32(bytes, at + 4);
        const std::size_t body = at + 8;
        // A last chunk cut short (a common writer's fault) keeps what it has.
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
        if (id == "fmt ") {
            if (available < 16) {
                return core::fail("the format chunk is cut short");
            }
            std::uint16_t tag = read_u16(bytes, body);
            // An extensible format needs at least 26 bytes before the sub-format tag at body + 24
            // can be read. A shorter chunk keeps 0xFFFE, which then fails as not PCM.
            if (tag == format_extensible && available >= 26) {
                // The sub-format GUID starts with the plain format tag.
                tag = read_u16(bytes, body + 24);
            }
            if (tag != format_pcm) {
                return core::fail("not PCM samples (format " + std::to_string(tag) + ")");
            }
            PcmSound sound;
            sound.channels = read_u16(bytes, body + 2);
            sound.sample_rate = static_cast<int>(read_u32(bytes, body + 4));
            sound.block_align = read_u16(bytes, body + 12);
            sound.bits_per_sample = read_u16(bytes, body + 14);
            if (sound.bits_per_sample != 8 && sound.bits_per_sample != 16) {
                return core::fail(std::to_string(sound.bits_per_sample) +
                                  "-bit samples are not supported");
            }
            // For example, 2 channels of 16 bits must give a block_align of 4.
            if (sound.channels < 1 || sound.sample_rate < 1 ||
                sound.block_align != sound.channels * sound.bits_per_sample / 8) {
                return core::fail("a format chunk that does not add up");
            }
            format = std::move(sound);
        } else if (id == "data") {
            data = bytes.substr(body, available);
        }
        // Stops here, so that chunks after both are found are never walked.
        if (format && data) {
            break;
        }
        // Chunks are padded to an even length.
        at = body + static_cast<std::size_t>(size) + (size & 1U);
    }
    if (!format) {
        return core::fail("no format chunk");
    }
    if (!data) {
        return core::fail("no data chunk");
    }
    // Drops a trailing partial frame. For example, 10 data bytes with a block_align of 4 give 2
    // frames, and only 8 bytes are kept.
    const std::size_t frames = data->size() / static_cast<std::size_t>(format->block_align);
    format->samples =
        std::string(data->substr(0, frames * static_cast<std::size_t>(format->block_align)));
    return std::move(*format);
}

}  // namespace ui::win32
