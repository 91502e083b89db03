#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace nx {
namespace {

TEST(ErrorState, SetReadAndClear)
{
    TableDescriptor t{};
    set_error(33, &t);
    EXPECT_EQ(error_code(), 33);
    EXPECT_EQ(error_file(), &t);
    clear_error();
    EXPECT_EQ(error_code(), 0);
    EXPECT_EQ(error_file(), nullptr);
}

TEST(ErrorState, EveryCodeOfTheSystemHasItsOwnText)
{
    const int codes[] = {2, 3, 4, 5, 8, 17, 32, 33, 35, 36, 37, 39, 40, 43, 45, 46, 47, 52, 54, 56, 63, 75, 76, 79, 80, 81, 89};
    for (int code : codes) {
        std::string text = error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text, "Error " + std::to_string(code)) << code;
    }
    EXPECT_EQ(error_text(40), "Creates Duplicate Key");
    EXPECT_EQ(error_text(12345), "Error 12345");
}

TEST(ErrorState, Code90IsTheDriversOwn)
{
    set_driver_error(215, "Internal error : vrxbt line 215");
    EXPECT_EQ(driver_error_code(), 215);
    EXPECT_EQ(error_text(90), "Internal error : vrxbt line 215");
    set_driver_error(0, "");
    EXPECT_FALSE(error_text(90).empty());
}

TEST(ErrnoTable, MapsToTheSystemsNumbering)
{
    const std::pair<int, int> cases[] = {
        {0, 0},        {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},
        {ENFILE, 4},   {EACCES, 5},  {EPERM, 5},   {EROFS, 5},        {EISDIR, 5},  {EEXIST, 5},
        {EBADF, 6},    {ENOMEM, 8},  {EXDEV, 17},  {EBUSY, 32},       {EAGAIN, 33}, {ENOSPC, 39},
        {EDQUOT, 39},  {EIO, 5},     {EINVAL, 5},
    };
    for (auto [err, code] : cases)
        EXPECT_EQ(os::code_from_errno(err), code) << err;
}

TEST(Notifications, HooksAreCalledWhenSet)
{
    int completed = 0;
    notifications().operation_completed = [&] { ++completed; };
    notifications().operation_completed();
    EXPECT_EQ(completed, 1);
    notifications().operation_completed = nullptr;
}

TEST(Clock, CountsHundredthsMonotonically)
{
    uint32_t a = clock_centiseconds(), b = clock_centiseconds();
    EXPECT_LT(b - a, 0x80000000u); // not backwards: that would show as a huge difference
    EXPECT_NE(transaction_number(), transaction_number());
}

} // namespace
} // namespace nx

namespace nx {
namespace {

TEST(ScreenHooks, WithoutAUiStopGoesOnAndHaltEnds)
{
    testing::internal::CaptureStderr();
    stop("a message");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a message\n");
    EXPECT_EXIT(halt("Invalid File!"), testing::ExitedWithCode(1), "Invalid File!");
    EXPECT_EXIT(halt(""), testing::ExitedWithCode(0), "");
}

// A halt comes from a broken invariant deep down a call stack: the process ends there, without
// the exit routines and static destructors that would tear down what the broken code holds.
TEST(ScreenHooks, AHaltRunsNoExitRoutines)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::abort(); });
            std::printf("written before the halt");
            halt("Internal error : vrxbt line 1");
        },
        testing::ExitedWithCode(1), "Internal error : vrxbt line 1");
}

TEST(ScreenHooks, AStopAnsweredWithEndEndsTheProgram)
{
    EXPECT_EXIT(
        {
            screen().stop = [](std::string_view) { return false; };
            stop("end?");
        },
        testing::ExitedWithCode(1), "");
    bool asked = false;
    screen().stop = [&](std::string_view text) { return asked = text == "go on?"; };
    stop("go on?");
    EXPECT_TRUE(asked);
    screen().stop = nullptr;
}

} // namespace
} // namespace nx
