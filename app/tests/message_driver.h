// A user at the message boxes: waits for each box the program shows, writes down its caption and
// text and answers it (the scripted answers in turn, then OK), until no box comes for a while.
#pragma once

#include <string>
#include <vector>

class QMessageBox;

namespace linkary::testing {

struct SeenBox {
    std::string title, text;
};

struct MessageUser {
    std::vector<int> answers;   // button codes, one per box; OK once they run out
    std::vector<SeenBox> seen;
    void operator()();          // run it as the driving thread
};

// The next box not looked at yet (a box that follows another may take its place in memory, so
// boxes are told apart by a mark on the widget); null when none comes within the time. The box
// is marked as looked at.
QMessageBox *next_box(int timeout_ms);

} // namespace linkary::testing
