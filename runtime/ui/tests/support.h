// Shared pieces of the UI tests.
#pragma once

#include "nxui/automation.h"

// Ends every runtime thread when it goes out of scope: declare it after the state the threads use.
struct EndThreads {
    ~EndThreads() {
        nx::ui::test::end_threads();
        nx::ui::test::settle(2000);
    }
};
