// A user at the message boxes: waits for each box the program shows, writes down its caption and
// text and answers it (the scripted answers in turn, then OK), until no box comes for a while.
#pragma once

#include <string>
#include <vector>

namespace linkary::testing {

struct SeenBox {
    std::string title, text;
};

struct MessageUser {
    std::vector<int> answers;   // button codes, one per box; OK once they run out
    std::vector<SeenBox> seen;
    void operator()();          // run it as the driving thread
};

} // namespace linkary::testing
