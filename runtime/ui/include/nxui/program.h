// The program and its threads.
//
// Every runtime thread, the program's first too, is a fiber on the one OS thread that runs Qt.
// One thread runs at a time and a switch happens only while a thread waits for its next event,
// so the program takes no locks of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QApplication;

namespace nx::ui {

class Program {
public:
    // Initialises for this instance: the Qt application, the start-up directory and the runtime
    // core's screen hooks. ok() is false when there is no screen to show windows on.
    Program(int &argc, char **argv);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool ok() const { return ok_; }
    // Runs `body` on the program's first thread until it returns (or the program is ended), then
    // ends every other thread, runs the termination routines and gives the exit code.
    int run(std::function<void()> body);

private:
    bool ok_ = false;
    // Owned here, not by a static: a program that ends through exit() must not tear Qt down
    // from static destructors.
    std::unique_ptr<QApplication> app_;
};

// Registers a routine that runs once when the program ends.
void on_termination(std::function<void()> routine);
// Ends the program with `code`: the calling thread and every other thread are wound up (their
// windows close) and run() returns `code`. Outside run() the process exits.
[[noreturn]] void end_program(int code);
// The directory that was current when the program started.
const std::string &startup_directory();

// Starts `procedure` on a new thread. The stack is at least 512 KiB whatever is asked. The new
// thread first runs when the calling thread next waits.
void start(std::function<void()> procedure, size_t stack_bytes = 0);
// True on a runtime thread (false on the scheduler's own stack, e.g. in tests' driving code).
bool on_thread();
// Number of runtime threads that have not finished.
size_t thread_count();

// Stop with a message: true when the user chooses to go on, false to end.
bool stop_message(std::string_view text);
void halt_message(std::string_view text);

} // namespace nx::ui
