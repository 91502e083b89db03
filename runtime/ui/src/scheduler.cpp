#include "scheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <boost/context/fixedsize_stack.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define NX_ASAN 1
#endif

namespace nx::ui::detail {

namespace {

constexpr size_t kMinimumStack = 512 * 1024;

// The scheduler's own stack, as the sanitizer last saw it (needed to annotate switches back).
const void *g_main_bottom = nullptr;
size_t g_main_size = 0;

// Remembers where the fiber's stack lies, for the sanitizer's switch annotations.
struct RecordingStack {
    boost::context::fixedsize_stack inner;
    Thread *thread;
    boost::context::stack_context allocate() {
        boost::context::stack_context sc = inner.allocate();
        thread->stack_bottom = static_cast<char *>(sc.sp) - sc.size;
        thread->stack_size = sc.size;
        return sc;
    }
    void deallocate(boost::context::stack_context &sc) noexcept { inner.deallocate(sc); }
};

inline void start_switch(void **fake, const void *bottom, size_t size) {
#ifdef NX_ASAN
    __sanitizer_start_switch_fiber(fake, bottom, size);
#else
    (void)fake; (void)bottom; (void)size;
#endif
}

inline void finish_switch(void *fake, const void **bottom_old, size_t *size_old) {
#ifdef NX_ASAN
    __sanitizer_finish_switch_fiber(fake, bottom_old, size_old);
#else
    (void)fake; (void)bottom_old; (void)size_old;
#endif
}

} // namespace

Scheduler &Scheduler::get() {
    static Scheduler s;
    return s;
}

// At process exit (a program ended through exit()), threads that still wait are left as they are:
// unwinding them now would run their windows' destructors after Qt is gone.
Scheduler::~Scheduler() {
    for (auto &p : threads_)
        if (!p->finished) (void)p.release();
}

Thread *Scheduler::start(std::function<void()> body, size_t stack_bytes) {
    auto owned = std::make_unique<Thread>();
    Thread *t = owned.get();
    t->number = next_number_++;
    t->body = std::move(body);
    RecordingStack stack{boost::context::fixedsize_stack(std::max(stack_bytes, kMinimumStack)), t};
    t->self = boost::context::fiber(std::allocator_arg, std::move(stack),
        [t](boost::context::fiber &&back) {
            finish_switch(nullptr, &g_main_bottom, &g_main_size);
            t->back = std::move(back);
            try {
                if (!t->cancel) t->body();
            } catch (const ThreadCancel &) {
                // wound up: its windows closed on the way out
            } catch (const std::exception &e) {
                std::fprintf(stderr, "runtime thread %d ended by an exception: %s\n", t->number, e.what());
            }
            t->body = nullptr;
            t->finished = true;
            start_switch(nullptr, g_main_bottom, g_main_size);
            return std::move(t->back);
        });
    threads_.push_back(std::move(owned));
    wake(t);
    return t;
}

void Scheduler::resume(Thread *t) {
    Thread *outer = current_;
    current_ = t;
    void *fake = nullptr;
    start_switch(&fake, t->stack_bottom, t->stack_size);
    t->self = std::move(t->self).resume();
    finish_switch(fake, nullptr, nullptr);
    current_ = outer;
    if (t->finished) {
        std::erase_if(ready_, [t](Thread *r) { return r == t; });
        std::erase_if(threads_, [t](const std::unique_ptr<Thread> &p) { return p.get() == t; });
    }
}

// The one switch from a thread back to the scheduler.
void Scheduler::wait() {
    Thread *t = current_;
    if (!t) return;
    if (t->cancel && t->no_cancel == 0) throw ThreadCancel{};
    void *fake = nullptr;
    start_switch(&fake, g_main_bottom, g_main_size);
    t->back = std::move(t->back).resume();
    finish_switch(fake, &g_main_bottom, &g_main_size);
    if (t->cancel && t->no_cancel == 0) throw ThreadCancel{};
}

void Scheduler::yield() {
    Thread *t = current_;
    if (!t) return;
    wake(t);
    wait();
}

void Scheduler::wake(Thread *t) {
    if (!t || t->finished || t->ready) return;
    t->ready = true;
    ready_.push_back(t);
    post_dispatch();
}

void Scheduler::post_dispatch() {
    if (posted_ || !QCoreApplication::instance()) return;
    posted_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { dispatch(); }, Qt::QueuedConnection);
}

void Scheduler::dispatch() {
    posted_ = false;
    if (current_) { post_dispatch(); return; }   // never from inside a thread
    std::deque<Thread *> round;
    round.swap(ready_);
    for (Thread *t : round) {
        t->ready = false;
        // A thread finished earlier in this round is no longer in threads_.
        bool alive = std::any_of(threads_.begin(), threads_.end(),
                                 [t](const std::unique_ptr<Thread> &p) { return p.get() == t; });
        if (alive && !t->finished) resume(t);
    }
    if (quit_requested && QCoreApplication::instance()) QCoreApplication::instance()->exit(exit_code);
}

void Scheduler::cancel_all() {
    // Wind up the threads one by one; a thread may start another while it ends, so loop.
    if (current_) {
        // From inside a thread: mark the others; they end when the scheduler next resumes them.
        for (auto &p : threads_)
            if (p.get() != current_ && !p->finished) { p->cancel = true; wake(p.get()); }
        return;
    }
    for (int guard = 0; guard < 1000; ++guard) {
        Thread *victim = nullptr;
        for (auto &p : threads_)
            if (p.get() != current_ && !p->finished) { victim = p.get(); break; }
        if (!victim) break;
        victim->cancel = true;
        std::erase_if(ready_, [victim](Thread *r) { return r == victim; });
        victim->ready = false;
        resume(victim);
    }
}

size_t Scheduler::live() const {
    return static_cast<size_t>(std::count_if(threads_.begin(), threads_.end(),
                                             [](const std::unique_ptr<Thread> &p) { return !p->finished; }));
}

bool Scheduler::idle() const { return ready_.empty(); }

} // namespace nx::ui::detail
