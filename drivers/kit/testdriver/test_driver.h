// A driver for the kit's tests: every handler records what it was called with and answers what
// the test scripted. The same driver runs in process (tests link test_driver_core) and as a
// library loaded by the runtime (libnxtestdrv.so, exports TST_DRVREG and TESTDRV), where a test
// steers it with SEND commands:
//   "ANSWER=<code>,<error>,<error>..."  the next calls of <code> answer these errors in turn;
//                                         the last one stays (an empty list answers 0 again)
//   "LOG"                                 reply: the calls recorded so far (format of log_text)
//   "RESET"                               forget the log and every scripted answer
// Every other command reaches the kit's text option parser, wired to the table's settings.
#pragma once

#include "nxkit/driver_definition.h"
#include "nxkit/text_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nx::kit::testdriver {

struct Recorded {
    uint16_t code;
    uint16_t state;          // the table's state bits when the handler ran
    std::string args;        // the arguments as read: "k<hex> p<n> c<n> w<n>" separated by blanks
    std::string string_arg;
};

// The test driver's own key object; its size is what KEY_NUMBER divides by.
struct TestKey {
    const KeyDescriptor *descriptor = nullptr;
    uint16_t number = 0;
    char padding[13] = {};   // an odd size on purpose: the kit must not assume a power of two
};

struct TestMemo {
    MemoDescriptor *descriptor = nullptr;
    std::vector<char> buffer;
};

// The settings the text options change, kept in the table like a real driver keeps them.
struct TestSettings : TextOptionSettings {
    uint32_t buffer = 512;
    bool quick = false;
    std::string eor = "\r\n";
    bool clipping = true;
    int32_t tab_value = 8;

    uint32_t buffer_size() const override { return buffer; }
    bool set_buffer_blocks(int64_t blocks) override;
    bool quick_scan() const override { return quick; }
    bool set_quick_scan(bool on) override { quick = on; return true; }
    std::string end_of_record() const override { return eor; }
    bool set_end_of_record(int64_t count, std::span<const int64_t> codes) override;
    bool clip() const override { return clipping; }
    bool set_clip(bool on) override { clipping = on; return true; }
    int32_t tab() const override { return tab_value; }
    bool set_tab(int64_t t) override;
};

struct TestTable : DriverTable {
    std::vector<TestKey> keys;
    std::vector<TestMemo> memos;
    TestSettings settings;
};

const DriverDefinition &definition();
const DriverRegistration &registration();

// Scripted answers that are not operation codes.
inline constexpr uint16_t kKeyBuild = 0x200;    // the build of the key objects at creation
inline constexpr uint16_t kImportFile = 0x201;  // IMPORTFILE and VALIDATEFILE
inline constexpr int kThrows = -999;            // the scripted step throws instead of answering

// In-process control (the library's copy is reached with SEND instead).
void reset();
void script(uint16_t code, std::vector<int> errors);
const std::vector<Recorded> &log();
// "<code>" or "<code>(<args>)" for each call, separated by blanks; string arguments in quotes.
std::string log_text();
// Memo buffers handed out and not yet taken back.
int live_memo_buffers();

} // namespace nx::kit::testdriver
