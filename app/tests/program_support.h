// Shared pieces of the program's UI tests: the program object of the test run, a fresh current
// folder per test and a way to run a procedure as the program's body and read its exit code.
#pragma once

#include "dictionary.h"

#include "nxui/automation.h"
#include "nxui/program.h"

#include <QTemporaryDir>

#include <functional>
#include <string>

namespace linkary::testing {

nx::ui::Program &program();

// Runs `body` as the program's first thread and `driver` as a thread beside it (it drives the
// windows as a user would); answers the exit code the program ends with.
int run_program(const std::function<void()> &body, const std::function<void()> &driver);

// Every test starts in an empty folder of its own, with the globals as the program starts.
class FreshFolder {
public:
    FreshFolder();
    ~FreshFolder();
    std::string path(const std::string &name = {}) const;
    bool exists(const std::string &name) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Reset the globals and close any table left open.
void reset_program_state();

} // namespace linkary::testing
