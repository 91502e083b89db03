// The built library as the runtime sees it: loaded by the runtime's loader, its registration
// record read, a declaration bound to its entry and driven through the file statements.
#include "nxrun/files.h"
#include "nxrun/loader.h"
#include "nxrun/runtime.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace nx::text {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Loads the driver by name through the runtime's loader and checks it from outside. One test
// compares the registration record field by field; the other binds a table declaration to the
// library and runs a whole export and import through Table. Both get the library from library(),
// which records the loader's reason as a test failure when nothing was loaded.
const DriverLibrary &library() {
    std::string why;
    const DriverLibrary *lib = load_driver("ASCII", &why);
    if (!lib)
        ADD_FAILURE() << why;
    return *lib;
}

TEST(TextLibrary, RegistrationRecord) {
    const DriverRegistration &r = library().registration();
    EXPECT_STREQ(r.name, "ASCII");
    EXPECT_STREQ(r.library, "NXASC.DLL");
    EXPECT_STREQ(r.description, "Ascii File Driver 1.0");
    // The record is packed: its fields are copied out before they are compared.
    const DriverDispatch entry = r.dispatch;
    // The expectation macros take their arguments by reference, which cannot bind to a field of a
    // packed record.
    const uint32_t features = r.features;
    const uint16_t key_info_size = r.key_info_size, memo_info_size = r.memo_info_size;
    const uint8_t *const capabilities = r.capabilities;
    EXPECT_EQ(entry, library().dispatch());
    EXPECT_EQ(features, 0x00800001u);
    const uint8_t more[12] = {0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(r.more_features, more, 12), 0);
    EXPECT_EQ(key_info_size, 23);
    EXPECT_EQ(memo_info_size, 20);
    const std::vector<uint8_t> codes = {1,  51, 4,  59, 52, 14, 7,  9,  10, 13, 29, 53, 16, 20, 21, 23,
                                        24, 25, 27, 61, 30, 54, 55, 66, 37, 38, 63, 60, 41, 43, 48, 50};
    // The table is a run of counted lists: byte 0 holds 32, bytes 1 to 32 the operation codes,
    // byte 33 the count 2, and bytes 34 and 35 the two field types.
    ASSERT_EQ(capabilities[0], codes.size());
    EXPECT_EQ(std::vector<uint8_t>(capabilities + 1, capabilities + 33), codes);
    EXPECT_EQ(capabilities[33], 2);
    EXPECT_EQ(capabilities[34], NX_FL_STRING);
    EXPECT_EQ(capabilities[35], NX_FL_GROUP);
}

TEST(TextLibrary, ExportWritesAndImportReadsThroughTheFileStatements) {
    TempDir dir;
    std::string name = dir.file("export.htm");
    // The string's length is stored low byte first: 0x00, 0x02 is 512, equal to record_length and
    // to the size of the record buffer.
    const uint8_t fields[] = {NX_FL_GROUP, NX_FL_FIELD, 0, 0, 'A', 'S', 'C', ':', 'L', 'I', 'N', 'E', 0,
                              NX_FL_STRING, 0x00, 0x02, '@', 's', '5', '1', '2', 0, NX_FL_END};
    // The declaration keeps a raw pointer to this buffer, so later code fills it in place and must
    // not resize it.
    std::vector<uint8_t> record(512, ' ');
    TableDescriptor td{};
    td.name = name.data();
    td.name_length = uint16_t(name.size());
    td.attributes = 0x14;
    td.record_length = 512;
    td.field_list = fields;
    td.record = record.data();
    bind(td, library());
    Table file(td);
    // The argument is evaluated before the body runs, so ok(file.add()) executes the statement
    // first and then reads its error.
    auto ok = [](int) { return Table::error(); };  // statements answer results; errors are read back
    auto put_line = [&](std::string_view text) {
        // Without the refill a short line would keep the tail of the longer one before it.
        std::fill(record.begin(), record.end(), ' ');
        std::memcpy(record.data(), text.data(), text.size());
        return ok(file.add());
    };

    // The export: remove, create, open, add lines, close.
    file.remove();
    ASSERT_EQ(ok(file.create()), 0);
    ASSERT_EQ(ok(file.open(0x42)), 0);
    ASSERT_EQ(put_line("<html>"), 0);
    ASSERT_EQ(put_line("<a href=\"http://example.org/\">example</a>"), 0);
    ASSERT_EQ(put_line("</html>"), 0);
    ASSERT_EQ(ok(file.close()), 0);
    // The 512-byte records reach the file without their trailing blanks, each closed by CR LF.
    EXPECT_EQ(read_file(name), "<html>\r\n<a href=\"http://example.org/\">example</a>\r\n</html>\r\n");

    // The import: open, quick scan on, set, next until the end.
    ASSERT_EQ(ok(file.open(0x42)), 0);
    EXPECT_EQ(file.send("QUICKSCAN=on"), "OFF");
    ASSERT_EQ(ok(file.set()), 0);
    std::vector<std::string> lines;
    // Three lines are expected; the guard stops the loop if the end is never reported, and the
    // error check below then fails.
    for (int guard = 0; guard < 10; ++guard) {
        file.next();
        if (Table::error())
            break;
        std::string line(record.begin(), record.end());
        // On an all-blank record find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    EXPECT_EQ(Table::error(), 33);
    EXPECT_TRUE(file.eof());
    EXPECT_EQ(lines, (std::vector<std::string>{"<html>", "<a href=\"http://example.org/\">example</a>", "</html>"}));
    EXPECT_EQ(file.name(), name);
    EXPECT_EQ(ok(file.close()), 0);
    EXPECT_EQ(td.driver_object, nullptr);
}

} // namespace
} // namespace nx::text
