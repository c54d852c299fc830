// One thread that runs work handed to it, one piece at a time and in the
// order handed, and hands each piece's reply to the thread that runs the
// window (through the frontend's post()). Both frontends' run_work() are
// this; the fake frontend of the tests steps its work by hand instead.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace app {

class SerialWorker {
public:
    // `post` hands a reply to the window's thread; it is called from the
    // worker thread.
    explicit SerialWorker(std::function<void(std::function<void()>)> post);
    // Lets the piece under way finish (a save-back half done is worse than a
    // late exit), drops those not started, and joins the thread; no reply
    // is posted from then on.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `work` on the worker after every piece handed before, then posts
    // `reply`. The thread starts with the first piece.
    void run(std::function<void()> work, std::function<void()> reply);

private:
    struct Piece {
        std::function<void()> work;
        std::function<void()> reply;
    };

    void serve();

    std::function<void(std::function<void()>)> post_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Piece> pieces_;
    bool stopping_ = false;
    // Last, so that it is joined before the queue it serves goes.
    std::thread thread_;
};

}  // namespace app
