/*
 * Plays sound cues by mixing them in software into one shared SDL audio device. sound_play counts
 * a cue and starts a detached thread, which loads the WAV, opens the device on first use, converts
 * the whole file to the device's float format and adds it as a Voice. That thread then waits until
 * the audio callback has taken the voice's last sample. mix, SDL's callback, sums every voice into
 * each buffer, drops finished voices and wakes the waiting threads. Two mutexes split the shared
 * Mixer: one guards the device handle, the other guards the voices and the cue count.
 * close_sound_device closes the device only after every counted cue has finished.
 */
#include "ui/sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/log.h"
#include "core/utf8_path.h"

namespace ui {

namespace {

// These are what the device is asked for; convert and the latency sleep use the values SDL
// actually returns.
constexpr int mix_rate = 44100;
constexpr Uint8 mix_channels = 2;
constexpr Uint16 mix_buffer_frames = 1024;

// position counts floats rather than frames. finished is written only by mix, and it is what the
// cue's thread waits on.
struct Voice {
    std::vector<float> samples;  // interleaved, in the device's format
    std::size_t position = 0;
    bool finished = false;
};

// Lives until the process ends and is never destroyed: cue threads and SDL's
// audio thread may still run while static objects are torn down at exit.
struct Mixer {
    std::mutex device_mutex;  // opening and closing the device
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec format{};

    std::mutex voice_mutex;  // everything below; also taken by the callback
    std::condition_variable voice_changed;
    std::vector<std::shared_ptr<Voice>> voices;
    // Raised before the cue's thread exists and lowered after that thread is done.
    // close_sound_device therefore also waits for cues that are still loading or converting, not
    // only for those in voices.
    int cues = 0;  // cues started and not yet finished
};

// C++ initialises a function-local static only once, even across threads, so the first cue threads
// and the callback all get the same Mixer.
Mixer& mixer() {
    static Mixer* instance = new Mixer;
    return *instance;
}

// Runs on SDL's audio thread, and length is in bytes. At 1024 stereo frames of 4-byte floats,
// length is 8192 and count is 2048. The stream is zeroed first so a buffer with no voices plays
// silence.
void mix(void*, Uint8* stream, int length) {
    Mixer& state = mixer();
    auto* out = reinterpret_cast<float*>(stream);
    const auto count = static_cast<std::size_t>(length) / sizeof(float);
    std::fill(out, out + count, 0.0f);
    std::scoped_lock lock(state.voice_mutex);
    for (const auto& voice : state.voices) {
        // Takes what remains, up to one buffer. A voice with 500 samples left adds 500 and leaves
        // the rest of the buffer as it is.
        const std::size_t take = std::min(count, voice->samples.size() - voice->position);
        for (std::size_t i = 0; i < take; ++i) {
            out[i] += voice->samples[voice->position + i];
        }
        voice->position += take;
        // An empty voice is finished on its first callback.
        voice->finished = voice->position >= voice->samples.size();
    }
    // Overlapping cues can sum beyond the float range the device plays, so each output sample is
    // limited to [-1, 1].
    std::for_each(out, out + count,
                  [](float& sample) { sample = std::clamp(sample, -1.0f, 1.0f); });
    const auto before = state.voices.size();
    std::erase_if(state.voices, [](const auto& voice) { return voice->finished; });
    // Wakes the cue threads only when a voice was removed; each of them re-checks its own voice's
    // finished flag.
    if (state.voices.size() != before) {
        state.voice_changed.notify_all();
    }
}

std::string sdl_error() { return SDL_GetError(); }

// Opens the shared device on first use; it then stays open.
core::Result<SDL_AudioSpec> open_device() {
    Mixer& state = mixer();
    // Holding device_mutex keeps two cue threads from opening two devices at once; every later
    // call returns the stored format.
    std::scoped_lock lock(state.device_mutex);
    if (state.device != 0) {
        return state.format;
    }
    // Keeps SDL from installing its own SIGINT and SIGTERM handlers when it starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return core::fail("no audio: " + sdl_error());
    }
    SDL_AudioSpec wanted{};
    wanted.freq = mix_rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = mix_channels;
    wanted.samples = mix_buffer_frames;
    wanted.callback = mix;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        const std::string why = sdl_error();
        // Undoing the subsystem start means a later call starts over from SDL_InitSubSystem.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return core::fail("no audio device: " + why);
    }
    state.device = device;
    state.format = obtained;
    // Unpausing starts the callback; no voice advances before this.
    SDL_PauseAudioDevice(device, 0);
    return obtained;
}

// Owns SDL_LoadWAV's buffer, so every return path of play_to_end frees it.
struct WavData {
    SDL_AudioSpec format{};
    Uint8* bytes = nullptr;
    Uint32 length = 0;
    ~WavData() { SDL_FreeWAV(bytes); }
};

// The whole cue converted at once into the device's format. (SDL's
// streaming converter holds back part of the end of short sounds.)
core::Result<std::vector<float>> convert(const WavData& wav, const SDL_AudioSpec& device) {
    SDL_AudioCVT conversion{};
    if (SDL_BuildAudioCVT(&conversion, wav.format.format, wav.format.channels, wav.format.freq,
                          device.format, device.channels, device.freq) < 0) {
        return core::fail(sdl_error());
    }
    const auto length = static_cast<std::size_t>(wav.length);
    // SDL converts in place and may need more room than the input, so the buffer gets len_mult
    // times the input size, and at least the input size.
    std::vector<Uint8> buffer(length * static_cast<std::size_t>(std::max(conversion.len_mult, 1)));
    std::memcpy(buffer.data(), wav.bytes, length);
    conversion.buf = buffer.data();
    conversion.len = static_cast<int>(length);
    if (conversion.needed != 0 && SDL_ConvertAudio(&conversion) != 0) {
        return core::fail(sdl_error());
    }
    // When no conversion is needed, the loaded bytes are already in the device's format. A
    // trailing partial float is dropped: 10 bytes give 2 samples.
    const auto converted =
        conversion.needed != 0 ? static_cast<std::size_t>(conversion.len_cvt) : length;
    std::vector<float> samples(converted / sizeof(float));
    std::memcpy(samples.data(), buffer.data(), samples.size() * sizeof(float));
    return samples;
}

core::Result<void> play_to_end(const std::filesystem::path& path) {
    const std::string name = core::utf8_from_path(path);
    WavData wav;
    // The file is loaded before the device is opened, so a missing file never opens the device.
    if (SDL_LoadWAV(name.c_str(), &wav.format, &wav.bytes, &wav.length) == nullptr) {
        return core::fail("cannot play " + name + ": " + sdl_error());
    }
    auto device = open_device();
    if (!device) {
        return std::unexpected(device.error());
    }
    // mix reads the stream as floats, so any other device format is refused.
    if (device->format != AUDIO_F32SYS) {
        return core::fail("the audio device refused the mixing format");
    }
    auto samples = convert(wav, *device);
    if (!samples) {
        return core::fail("cannot play " + name + ": " + samples.error().message);
    }

    Mixer& state = mixer();
    auto voice = std::make_shared<Voice>();
    voice->samples = std::move(*samples);
    {
        std::unique_lock lock(state.voice_mutex);
        state.voices.push_back(voice);
        // Holds voice_mutex only while adding the voice and waiting. wait releases the mutex so
        // the callback can run; wakes from finish_cue just re-check the predicate.
        state.voice_changed.wait(lock, [&] { return voice->finished; });
    }
    // The last samples taken by the callback are still in the device's
    // buffers; the cue ends when they have been heard.
    const auto latency =
        std::chrono::milliseconds(2 * 1000 * static_cast<int>(device->samples) / device->freq);
    // Two device buffers: at 1024 frames and 44100 Hz, 2 × 1000 × 1024 / 44100 = 46 ms after
    // integer division.
    std::this_thread::sleep_for(latency);
    return {};
}

void finish_cue() {
    Mixer& state = mixer();
    std::scoped_lock lock(state.voice_mutex);
    --state.cues;
    // The notify is what lets close_sound_device see cues reach zero.
    state.voice_changed.notify_all();
}

}  // namespace

void sound_play(const std::filesystem::path& path) {
    Mixer& state = mixer();
    {
        std::scoped_lock lock(state.voice_mutex);
        // Counted before the thread starts, so a close_sound_device called right after cannot miss
        // this cue.
        ++state.cues;
    }
    try {
        // The path is copied into the lambda because the caller's reference may not outlive the
        // detached thread.
        std::thread([path] {
            if (auto played = play_to_end(path); !played) {
                core::log_line("sound_play: " + played.error().message);
            }
            finish_cue();
        }).detach();
    } catch (const std::system_error& error) {
        core::log_line(std::string("sound_play: no thread for the cue: ") + error.what());
        // Undoes the count taken above; without it, close_sound_device would wait forever.
        finish_cue();
    }
}

void close_sound_device() {
    Mixer& state = mixer();
    {
        std::unique_lock lock(state.voice_mutex);
        // Waiting on cues rather than on voices also covers cue threads that are still in their
        // latency sleep.
        state.voice_changed.wait(lock, [&] { return state.cues == 0; });
    }
    std::scoped_lock lock(state.device_mutex);
    if (state.device != 0) {
        // The callback takes voice_mutex, so it must not be held here.
        SDL_CloseAudioDevice(state.device);
        state.device = 0;
        // Pairs with the SDL_InitSubSystem in open_device, so the next cue starts the subsystem
        // again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

}  // namespace ui
