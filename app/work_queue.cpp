/*
 * Keeps the window's tasks one at a time: queue_task appends a task and calls start_waiting, which
 * begins waiting tasks while no step is with the worker. send marks the queue busy and hands the
 * step's work and a wrapped reply to the frontend's run_work. The wrapped reply runs the step's
 * reply, clears busy, then sends any step that continue_task stored, ahead of waiting tasks, or
 * else resumes start_waiting.
 */
#include "app/work_queue.h"

#include <utility>

#include "app/guarded.h"
#include "core/log.h"

namespace app {

namespace {

// send and start_waiting call each other, so one is declared first.
void start_waiting(WorkQueue& queue, Frontend& screen);

void send(WorkQueue& queue, Frontend& screen, const std::string& what, WorkStep step) {
    queue.busy = true;
    // The reply holds the queue by reference; this weak copy of life lets it see that the queue is
    // gone before touching it.
    std::weak_ptr<int> life = queue.life;
    auto reply = [&queue, &screen, what, life = std::move(life), reply = std::move(step.reply)] {
        if (life.expired()) {
            return;
        }
        run_guarded(what, reply);
        queue.busy = false;
        if (queue.next) {
            WorkStep next = std::move(*queue.next);
            queue.next.reset();
            // A follow-up step is sent straight away under the same name, so no waiting task gets
            // in before it.
            send(queue, screen, what, std::move(next));
            return;
        }
        start_waiting(queue, screen);
    };
    screen.run_work(std::move(step.work), std::move(reply));
}

void start_waiting(WorkQueue& queue, Frontend& screen) {
    // A begin that gives no step leaves busy false, so the next waiting task begins in the same
    // loop.
    while (!queue.busy && !queue.waiting.empty()) {
        WorkQueue::Task task = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        std::optional<WorkStep> step;
        run_guarded(task.what, [&] { step = task.begin(); });
        if (step) {
            send(queue, screen, task.what, std::move(*step));
        }
    }
}

}  // namespace

void queue_task(WorkQueue& queue, Frontend& screen, std::string what, TaskBegin begin) {
    // Closing refuses only new tasks; those already waiting still run.
    if (queue.closed) {
        core::log_line(what + " refused: the program is closing");
        return;
    }
    queue.waiting.push_back(WorkQueue::Task{std::move(what), std::move(begin)});
    start_waiting(queue, screen);
}

// Only stores the step; the wrapped reply running now sends it once the step's reply returns.
void continue_task(WorkQueue& queue, WorkStep step) { queue.next = std::move(step); }

bool work_idle(const WorkQueue& queue) { return !queue.busy && queue.waiting.empty(); }

}  // namespace app
