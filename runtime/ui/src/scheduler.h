// The cooperative scheduler: runtime threads are Boost.Context fibers on the Qt thread.
//
// States of a thread:
//   Ready    -> queued to run at the next dispatch round
//   Running  -> the one thread on the CPU; it leaves only in yield() or wait()
//   Waiting  -> suspended in wait() until its window gets an event (wake)
//   Finished -> its procedure returned (or it was wound up); freed by the scheduler
// dispatch() runs from Qt's event loop (a queued call), never inside a fiber; it resumes the
// threads that were ready when the round began, so Qt gets to process input between rounds.
// A thread that must end (end_program, tear-down) is resumed with `cancel` set; its wait throws
// ThreadCancel, which unwinds the thread's procedure and its windows.
#pragma once

#include <boost/context/fiber.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace nx::ui::detail {

class WindowImpl;

struct ThreadCancel {};

struct Thread {
    int number = 0;
    std::function<void()> body;
    boost::context::fiber self;   // the suspended thread
    boost::context::fiber back;   // the scheduler, while the thread runs
    std::vector<WindowImpl *> windows; // open windows, oldest first
    bool ready = false;
    bool finished = false;
    bool cancel = false;
    int no_cancel = 0;             // inside a screen hook: waits must not throw
    const void *stack_bottom = nullptr;
    size_t stack_size = 0;
};

class Scheduler {
public:
    static Scheduler &get();
    ~Scheduler();

    Thread *current() const { return current_; }
    Thread *start(std::function<void()> body, size_t stack_bytes);
    // In a thread: give way once and come back at the next round.
    void yield();
    // In a thread: suspend until wake(). Throws ThreadCancel when the thread must end.
    void wait();
    void wake(Thread *t);
    void dispatch();
    // Winds up every thread (or every thread but the caller's).
    void cancel_all();
    size_t live() const;
    bool idle() const;             // no thread ready
    bool quit_requested = false;
    int exit_code = 0;

private:
    void resume(Thread *t);
    void post_dispatch();
    Thread *current_ = nullptr;
    std::deque<Thread *> ready_;
    std::vector<std::unique_ptr<Thread>> threads_;
    bool posted_ = false;
    int next_number_ = 1;
};

} // namespace nx::ui::detail
