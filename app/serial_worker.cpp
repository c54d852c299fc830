#include "app/serial_worker.h"

#include "app/guarded.h"

namespace app {

SerialWorker::SerialWorker(std::function<void(std::function<void()>)> post)
    : post_(std::move(post)) {}

SerialWorker::~SerialWorker() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
        pieces_.clear();
    }
    ready_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SerialWorker::run(std::function<void()> work, std::function<void()> reply) {
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        pieces_.push_back(Piece{std::move(work), std::move(reply)});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { serve(); });
        }
    }
    ready_.notify_one();
}

void SerialWorker::serve() {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
            if (stopping_) {
                return;
            }
            piece = std::move(pieces_.front());
            pieces_.pop_front();
        }
        // The thread's one boundary: work that throws still sends its reply,
        // so that the window never waits for an answer that cannot come.
        run_guarded("work", piece.work);
        std::scoped_lock lock(mutex_);
        // Once the owner is going, the window it would answer is going too.
        if (!stopping_) {
            post_(std::move(piece.reply));
        }
    }
}

}  // namespace app
