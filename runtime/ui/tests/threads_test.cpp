// Cooperative threads: one runs at a time, switches happen only at event waits, each thread's
// newest window is the usable one while other threads' windows stay live.
#include "nxui/program.h"
#include "nxui/window.h"
#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace nx::ui;

namespace {

constexpr int kOpenForm = 1, kOk = 2;

const std::array<Control, 1> kBrowseControls = {{
    {.id = kOpenForm, .kind = ControlKind::Button, .text = "&Change", .x = 5, .y = 5, .w = 45, .h = 12},
}};
const std::array<Control, 1> kFormControls = {{
    {.id = kOk, .kind = ControlKind::Button, .text = "&OK", .x = 5, .y = 5, .w = 40, .h = 12, .flags = kDefault},
}};

struct Trace {
    std::vector<std::string> lines;
    int running = 0;      // threads between two waits; never more than one
    int overlaps = 0;
};

// A browse that opens its form on its own thread; between waits it does a stretch of work that
// would show an overlap if another thread could run in the middle of it.
void browse(Trace &trace, std::string name) {
    std::string browse_label = name + "$BROWSE", form_label = name + "$FORM";
    Window win(WindowDesc{.label = browse_label, .caption = name, .kind = WindowKind::Separate, .w = 120, .h = 40,
                          .controls = kBrowseControls});
    while (win.accept()) {
        if (++trace.running > 1) ++trace.overlaps;
        if (win.event() == Event::Accepted && win.control() == kOpenForm) {
            --trace.running;
            Window form(WindowDesc{.label = form_label, .caption = name + " form", .kind = WindowKind::Separate,
                                   .w = 100, .h = 30, .controls = kFormControls});
            while (form.accept()) {
                if (++trace.running > 1) ++trace.overlaps;
                if (form.event() == Event::Accepted && form.control() == kOk) {
                    trace.lines.push_back(name + " ok");
                    form.close();
                }
                --trace.running;
            }
            ++trace.running;
        }
        if (win.event() == Event::CloseWindow) trace.lines.push_back(name + " closed");
        --trace.running;
    }
}

} // namespace

TEST(Threads, TwoThreadsWithModalFormsStayUsable) {
    Trace trace;
    EndThreads ending;
    start([&] { browse(trace, "A"); }, 25000);
    start([&] { browse(trace, "B"); }, 25000);
    ASSERT_TRUE(test::wait_window("A$BROWSE"));
    ASSERT_TRUE(test::wait_window("B$BROWSE"));
    test::settle();

    test::press("A$BROWSE", kOpenForm);
    ASSERT_TRUE(test::wait_window("A$FORM"));
    test::press("B$BROWSE", kOpenForm);
    ASSERT_TRUE(test::wait_window("B$FORM"));
    test::settle();
    // Each thread's older window waits for its form; the forms of both threads are live.
    EXPECT_FALSE(test::is_usable("A$BROWSE"));
    EXPECT_FALSE(test::is_usable("B$BROWSE"));
    EXPECT_TRUE(test::is_usable("A$FORM"));
    EXPECT_TRUE(test::is_usable("B$FORM"));

    test::press("B$FORM", kOk);
    ASSERT_TRUE(test::wait_closed("B$FORM"));
    test::settle();
    EXPECT_TRUE(test::is_usable("B$BROWSE"));
    EXPECT_FALSE(test::is_usable("A$BROWSE")) << "A still waits for its own form";
    test::press("A$FORM", kOk);
    ASSERT_TRUE(test::wait_closed("A$FORM"));
    test::close("A$BROWSE");
    test::close("B$BROWSE");
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    EXPECT_EQ(trace.overlaps, 0);
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"B ok", "A ok", "A closed", "B closed"}));
}

TEST(Threads, NewThreadRunsOnlyWhenTheStarterWaits) {
    std::vector<std::string> order;
    EndThreads ending;
    start([&] {
        order.push_back("first begins");
        start([&] { order.push_back("second runs"); });
        order.push_back("first still running");
        Window w(WindowDesc{.label = "FIRST$WINDOW", .w = 50, .h = 20});
        while (w.accept()) {
            if (w.event() == Event::OpenWindow) order.push_back("first waits");
            w.close();
        }
    });
    ASSERT_TRUE(test::wait_until([] { return thread_count() == 0; }));
    // The starter keeps the processor until its first wait (the window's first accept).
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "first begins");
    EXPECT_EQ(order[1], "first still running");
    EXPECT_EQ(order[2], "second runs");
}

TEST(Threads, SmallStackRequestStillGetsRoomForDeepWork) {
    bool done = false;
    EndThreads ending;
    // 25000 bytes are asked; the work needs far more than that (the runtime gives at least 512 KiB).
    start([&] {
        volatile char big[300 * 1024];
        for (size_t i = 0; i < sizeof big; i += 4096) big[i] = static_cast<char>(i);
        done = big[4096] == static_cast<char>(4096);
    }, 25000);
    ASSERT_TRUE(test::wait_until([&] { return thread_count() == 0; }));
    EXPECT_TRUE(done);
}
