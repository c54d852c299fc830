// The order of the work that leaves the window's thread. Every action that
// touches the disk or waits for a child (a poll pass, a save-back, a launch,
// a store action) is a task of one queue: tasks run one at a time, in the
// order they were asked for, and a task's next one starts only once its
// last reply has run on the window's thread. So a Run pressed during a
// save-back swaps only after the save-back has landed and the window has
// heard of it, and what a task reads of the window's state when it begins
// is what every earlier task left there.
//
// A task begins on the window's thread, where it reads what it needs, and
// gives its first step: work, run by the frontend's worker on copies, and a
// reply, run on the window's thread with the work's result. A reply may
// give the task a further step (a pass that opens the toast before its
// save-back), which comes before any other task. Window's thread only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/frontend.h"

namespace app {

struct WorkStep {
    std::function<void()> work;   // on the worker; touches no window
    std::function<void()> reply;  // on the window's thread, after work
};

// Runs on the window's thread when the task's turn comes; nothing when the
// task finds nothing to do.
using TaskBegin = std::function<std::optional<WorkStep>()>;

struct WorkQueue {
    struct Task {
        std::string what;  // of the console line of its failure
        TaskBegin begin;
    };
    std::deque<Task> waiting;
    bool busy = false;             // a step is with the worker
    std::optional<WorkStep> next;  // the step the running reply gave
    bool closed = false;           // the program is ending
    // Replies that come back after the queue was forgotten find it expired.
    std::shared_ptr<int> life = std::make_shared<int>(0);
};

// Asks for a task. Once the queue is closed, a task is refused with the
// line "<what> refused: the program is closing".
void queue_task(WorkQueue& queue, Frontend& screen, std::string what, TaskBegin begin);

// From a step's reply: the task's next step.
void continue_task(WorkQueue& queue, WorkStep step);

// No task is running or waiting.
bool work_idle(const WorkQueue& queue);

}  // namespace app
