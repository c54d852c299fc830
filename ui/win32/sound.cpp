/*
 * Plays a WAV file without making the caller wait. sound_play starts a detached thread per cue. On
 * that thread, play_to_end reads the file whole, parses it to PCM with parse_wav, and opens a
 * waveOut stream that signals an auto-reset event. It then writes the samples as one buffer and
 * waits until the device marks that buffer done or a deadline passes. Every failure on that thread
 * becomes one log line. wave_error turns waveOut result codes into text for those lines.
 */
#include "ui/win32/sound.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <string>
#include <system_error>
#include <thread>

#include "core/error.h"
#include "core/log.h"
#include "core/utf8_path.h"
#include "core/whole_file.h"
#include "ui/win32/wav_file.h"

namespace ui::win32 {

namespace {

// The system's UTF-16 text is narrowed one unit at a time, and anything outside ASCII becomes '?'.
// When the system has no text for the code, the bare number is given instead.
std::string wave_error(MMRESULT code) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (::waveOutGetErrorTextW(code, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
        return "waveOut error " + std::to_string(code);
    }
    std::string utf8;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        utf8 += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    return utf8;
}

// An auto-reset, initially unsignalled event, passed to waveOutOpen with CALLBACK_EVENT. The
// handle stays null if creation fails, and play_to_end checks for that before opening the stream.
struct EventHandle {
    HANDLE handle = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~EventHandle() {
        if (handle != nullptr) {
            ::CloseHandle(handle);
        }
    }
};

core::Result<void> play_to_end(const std::filesystem::path& path) {
    const std::string name = core::utf8_from_path(path);
    auto bytes = core::read_whole_file(path);
    if (!bytes) {
        return core::fail("cannot play " + name + ": " + bytes.error().message);
    }
    auto sound = parse_wav(*bytes);
    if (!sound) {
        return core::fail("cannot play " + name + ": " + sound.error().message);
    }
    // A data chunk too short for one whole frame plays nothing and still counts as success.
    if (sound->samples.empty()) {
        return {};
    }

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(sound->channels);
    format.nSamplesPerSec = static_cast<DWORD>(sound->sample_rate);
    format.wBitsPerSample = static_cast<WORD>(sound->bits_per_sample);
    format.nBlockAlign = static_cast<WORD>(sound->block_align);
    // For example, 44100 Hz with 2 channels of 16 bits gives a block_align of 4, so 176400 bytes
    // per second; the deadline below divides by this.
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    EventHandle done;
    if (done.handle == nullptr) {
        return core::fail("cannot play " + name + ": no event for the stream");
    }
    HWAVEOUT stream = nullptr;
    MMRESULT code = ::waveOutOpen(&stream, WAVE_MAPPER, &format,
                                  reinterpret_cast<DWORD_PTR>(done.handle), 0, CALLBACK_EVENT);
    if (code != MMSYSERR_NOERROR) {
        return core::fail("cannot play " + name + ": " + wave_error(code));
    }
    // The open itself signals the event once.
    ::WaitForSingleObject(done.handle, 1000);

    WAVEHDR header{};
    header.lpData = sound->samples.data();
    header.dwBufferLength = static_cast<DWORD>(sound->samples.size());
    code = ::waveOutPrepareHeader(stream, &header, sizeof header);
    if (code == MMSYSERR_NOERROR) {
        code = ::waveOutWrite(stream, &header, sizeof header);
        if (code == MMSYSERR_NOERROR) {
            // A device that stops taking samples must not hold the thread
            // for ever: the sound's own length and a few seconds more.
            const ULONGLONG give_up = ::GetTickCount64() + 5000 +
                                      1000ULL * header.dwBufferLength / format.nAvgBytesPerSec;
            // The flag, not the event alone, decides when to stop. Short waits let the loop look
            // again even if a signal was consumed earlier. For example, 352800 bytes at 176400
            // bytes per second gives 2000 ms of sound plus 5000 ms, so the loop gives up after 7
            // seconds.
            while ((header.dwFlags & WHDR_DONE) == 0 && ::GetTickCount64() < give_up) {
                ::WaitForSingleObject(done.handle, 200);
            }
            // Reset hands the unfinished buffer back, so that the unprepare below can release it.
            if ((header.dwFlags & WHDR_DONE) == 0) {
                ::waveOutReset(stream);
            }
        } else {
            ::waveOutReset(stream);
        }
        ::waveOutUnprepareHeader(stream, &header, sizeof header);
    }
    ::waveOutClose(stream);
    // code still holds the result of the first step that failed. The results of reset, unprepare
    // and close are not looked at.
    if (code != MMSYSERR_NOERROR) {
        return core::fail("cannot play " + name + ": " + wave_error(code));
    }
    return {};
}

}  // namespace

// The lambda captures its own copy of the path, because the caller's may be gone before the thread
// runs. Constructing std::thread throws std::system_error when no thread can be started, and that
// is only logged.
void sound_play(const std::filesystem::path& path) {
    try {
        std::thread([path] {
            if (auto played = play_to_end(path); !played) {
                core::log_line("sound_play: " + played.error().message);
            }
        }).detach();
    } catch (const std::system_error& error) {
        core::log_line(std::string("sound_play: no thread for the cue: ") + error.what());
    }
}

}  // namespace ui::win32
