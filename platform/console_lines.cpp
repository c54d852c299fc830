// The console's one writer: write_console_line queues the line and returns,
// and a thread of its own hands the lines to the system in the order they
// were queued. A console can stop taking output for as long as the user
// likes (a selection in Windows' classic console, Ctrl+S in a terminal, a
// pipe nobody reads); only this thread waits then, never the GUI thread, an
// install or a sound. The flush at the program's end waits for a console
// as long as it takes lines, but only about 2 s for one that takes none,
// so that the program still ends.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/text_primitives.h"

namespace platform {

namespace {

class ConsoleWriter {
public:
    void add(std::string_view line) {
        std::unique_lock lock(mutex_);
        if (!started_ && !start()) {
            // No thread to be had: the line is written here rather than lost.
            lock.unlock();
            native::write_console_text(line);
            return;
        }
        lines_.emplace_back(line);
        ++queued_;
        wake_.notify_one();
    }

    void flush() {
        std::unique_lock lock(mutex_);
        const unsigned long long last = queued_;
        const auto done = [&] { return !started_ || written_ >= last; };
        // A console that has taken nothing since an earlier flush gave up
        // on it is not waited for again: the program ends in one bound.
        if (gave_up_at_ && *gave_up_at_ == written_) {
            return;
        }
        while (!done()) {
            const unsigned long long before = written_;
            if (!written_changed_.wait_for(lock, flush_patience,
                                           [&] { return done() || written_ != before; })) {
                gave_up_at_ = written_;
                return;
            }
        }
    }

private:
    // Called with the lock held.
    bool start() {
        try {
            std::thread(&ConsoleWriter::run, this).detach();
        } catch (const std::system_error&) {
            return false;
        }
        started_ = true;
        // What is queued when the program ends normally is written before
        // it goes (exit() runs this while the thread still lives).
        std::atexit([] { flush_console_lines(); });
        return true;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !lines_.empty(); });
            std::deque<std::string> batch;
            batch.swap(lines_);
            for (const std::string& line : batch) {
                lock.unlock();
                native::write_console_text(line);
                lock.lock();
                ++written_;
                written_changed_.notify_all();
            }
        }
    }

    // How long the flush waits for a console that takes no line at all:
    // about as long as a reader notices the program waiting.
    static constexpr std::chrono::seconds flush_patience{2};

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_changed_;
    std::deque<std::string> lines_;
    unsigned long long queued_ = 0;
    unsigned long long written_ = 0;
    // How many lines were written when a flush last stopped waiting.
    std::optional<unsigned long long> gave_up_at_;
    bool started_ = false;
};

// Never destroyed: lines may come from any thread until the process ends,
// and the thread is detached on purpose.
ConsoleWriter& writer() {
    static ConsoleWriter* const instance = new ConsoleWriter;
    return *instance;
}

}  // namespace

void write_console_line(std::string_view utf8_line) { writer().add(utf8_line); }

void flush_console_lines() { writer().flush(); }

}  // namespace platform
