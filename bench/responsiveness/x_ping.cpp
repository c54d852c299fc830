// Asks an X window a question only its event loop can answer, about every
// 50 ms, and prints how long each answer took:
//
//   x_ping <window id> [interval ms]
//
// The question is the window manager's _NET_WM_PING: a WM_PROTOCOLS client
// message sent to the window, which the toolkit's event loop sends back to
// the root window (Qt answers it whether or not a window manager runs). A
// window whose thread is busy answers only once that thread gets back to its
// event loop. Qt sends its answer to the root window for the clients that
// select StructureNotify (or SubstructureRedirect, which a window manager
// holds) there; the probe selects the first, so it runs beside a window
// manager or without one.
//
// Each answer is one line, "<ms since the first question> <ms to answer>",
// written and flushed as it comes; a question still unanswered after 30 s
// prints "<ms> timeout" and the probe carries on. The probe ends with status
// 0 when it is sent SIGTERM, with 1 when the window is gone or the display
// cannot be opened.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto unanswered = std::chrono::seconds(30);

volatile std::sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

bool window_gone = false;

// A BadWindow from a window that closed ends the probe instead of the
// default handler's exit in the middle of a line.
int note_error(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) {
        window_gone = true;
    }
    return 0;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Waits for the answer to question `number`, as long as `deadline` allows.
bool wait_for_answer(Display* display, Window root, Atom protocols, Atom ping, long number,
                     Clock::time_point deadline) {
    const int connection = ConnectionNumber(display);
    while (!stopping && !window_gone) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.window == root &&
                event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[3] == number) {
                return true;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{connection, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: x_ping <window id> [interval ms]\n", stderr);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const auto interval = std::chrono::milliseconds(argc == 3 ? std::atoi(argv[2]) : 50);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("x_ping: cannot open the display\n", stderr);
        return 1;
    }
    XSetErrorHandler(note_error);
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XSelectInput(display, root, StructureNotifyMask);

    const Clock::time_point first = Clock::now();
    for (long number = 1; !stopping && !window_gone; ++number) {
        XEvent question{};
        question.xclient.type = ClientMessage;
        question.xclient.window = window;
        question.xclient.message_type = protocols;
        question.xclient.format = 32;
        question.xclient.data.l[0] = static_cast<long>(ping);
        // CurrentTime: the toolkit takes a ping's time as the latest X
        // time it has seen, and a made-up one would move that.
        question.xclient.data.l[1] = CurrentTime;
        question.xclient.data.l[2] = static_cast<long>(window);
        question.xclient.data.l[3] = number;
        const Clock::time_point asked = Clock::now();
        XSendEvent(display, window, False, NoEventMask, &question);
        XSync(display, False);
        const bool answered =
            wait_for_answer(display, root, protocols, ping, number, asked + unanswered);
        const Clock::time_point now = Clock::now();
        if (stopping || window_gone) {
            break;
        }
        if (answered) {
            std::printf("%.1f %.2f\n", ms_between(first, asked), ms_between(asked, now));
        } else {
            std::printf("%.1f timeout\n", ms_between(first, asked));
        }
        std::fflush(stdout);
        const Clock::time_point next = asked + interval;
        if (next > Clock::now()) {
            ::usleep(static_cast<useconds_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(next - Clock::now())
                    .count()));
        }
    }
    XCloseDisplay(display);
    if (window_gone) {
        std::fputs("x_ping: the window is gone\n", stderr);
        return 1;
    }
    return 0;
}
