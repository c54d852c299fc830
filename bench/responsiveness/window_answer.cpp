// Asks a top-level window a question only its thread's message loop can
// answer, about every 50 ms, and prints how long each answer took:
//
//   window_answer <window title> [interval ms]
//
// The question is WM_NULL through SendMessageTimeout, as Windows itself asks
// a window before it calls it "Not responding": the call returns once the
// window's thread has taken the message from its queue, so a thread busy
// elsewhere answers only when it gets back to its loop. Waits up to 60 s for
// the window to appear.
//
// Each answer is one line, "<ms since the first question> <ms to answer>",
// written and flushed as it comes; a question still unanswered after 30 s
// prints "<ms> timeout". Ends with status 0 once the window is gone, 1 when
// it never appeared.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT unanswered_ms = 30000;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::wstring wide(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    if (!result.empty()) {
        result.pop_back();
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: window_answer <window title> [interval ms]\n", stderr);
        return 2;
    }
    const std::wstring title = wide(argv[1]);
    const auto interval = std::chrono::milliseconds(argc == 3 ? std::atoi(argv[2]) : 50);

    HWND window = nullptr;
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while ((window = ::FindWindowW(nullptr, title.c_str())) == nullptr) {
        if (Clock::now() > give_up) {
            std::fputs("window_answer: no such window\n", stderr);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const Clock::time_point first = Clock::now();
    while (::IsWindow(window)) {
        const Clock::time_point asked = Clock::now();
        DWORD_PTR result = 0;
        // Without SMTO_ABORTIFHUNG: a hung window is waited for, so that
        // its whole stall is measured.
        const LRESULT answered =
            ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, unanswered_ms, &result);
        const Clock::time_point now = Clock::now();
        if (answered != 0) {
            std::printf("%.1f %.2f\n", ms_between(first, asked), ms_between(asked, now));
        } else if (!::IsWindow(window)) {
            break;
        } else {
            std::printf("%.1f timeout\n", ms_between(first, asked));
        }
        std::fflush(stdout);
        const Clock::time_point next = asked + interval;
        if (next > Clock::now()) {
            std::this_thread::sleep_for(next - Clock::now());
        }
    }
    return 0;
}
