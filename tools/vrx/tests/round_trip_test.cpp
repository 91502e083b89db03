// load, then dump, gives the input back: per field type and per kind of table. Each case also
// checks the key order, that check finds the file sound, and that a backup (schema + dump)
// restores into a new file with the same records.
#include "vrx_process.h"

#include "engine.h"
#include "records.h"

using namespace vrxtest;

namespace {

struct Case {
    const char *name;
    const char *schema;
    std::vector<std::string> records; // as dump prints them, without "recno"
    const char *key;                  // key whose order is checked
    std::vector<int> key_order;       // record numbers in that key's order
    std::vector<std::string> extra;   // options for load and dump
};

const Case kCases[] = {
    {"numbers",
     R"({"table": "NUMBERS", "fields": [
        {"label": "N:BYTE", "type": "byte", "offset": 0},
        {"label": "N:SHORT", "type": "short", "offset": 1},
        {"label": "N:USHORT", "type": "ushort", "offset": 3},
        {"label": "N:LONG", "type": "long", "offset": 5},
        {"label": "N:ULONG", "type": "ulong", "offset": 9},
        {"label": "N:SREAL", "type": "sreal", "offset": 13},
        {"label": "N:REAL", "type": "real", "offset": 17},
        {"label": "N:AMOUNT", "type": "decimal", "offset": 25, "bytes": 4, "places": 2},
        {"label": "N:TRIPLE", "type": "long", "offset": 29, "elements": 3}],
       "keys": [{"label": "N:K_LONG", "flags": 0, "components": [{"field": "N:LONG"}]}]})",
     {R"({"N:BYTE": 255, "N:SHORT": -32768, "N:USHORT": 65535, "N:LONG": 7, "N:ULONG": 4294967295, "N:SREAL": 1.5, "N:REAL": 0.1, "N:AMOUNT": -12345.67, "N:TRIPLE": [1, -2, 3]})",
      R"({"N:BYTE": 0, "N:SHORT": 32767, "N:USHORT": 0, "N:LONG": -2147483648, "N:ULONG": 0, "N:SREAL": -0.25, "N:REAL": 1e+300, "N:AMOUNT": 0.05, "N:TRIPLE": [0, 0, 0]})",
      R"({"N:BYTE": 1, "N:SHORT": 0, "N:USHORT": 1, "N:LONG": 2147483647, "N:ULONG": 1, "N:SREAL": 0.0, "N:REAL": -2.5, "N:AMOUNT": 99999.99, "N:TRIPLE": [2147483647, 0, -1]})",
      R"({"N:BYTE": 2, "N:SHORT": -1, "N:USHORT": 2, "N:LONG": -1, "N:ULONG": 2, "N:SREAL": 0.1, "N:REAL": 0.0, "N:AMOUNT": 0.00, "N:TRIPLE": [5, 5, 5]})"},
     "N:K_LONG", {3, 5, 2, 4}, {}},
    {"texts, duplicates, case folded",
     R"({"table": "TEXTS", "fields": [
        {"label": "T:NAME", "type": "string", "offset": 0, "length": 20, "picture": "@s20"},
        {"label": "T:CODE", "type": "cstring", "offset": 20, "length": 12},
        {"label": "T:NOTE", "type": "pstring", "offset": 32, "length": 12}],
       "keys": [{"label": "T:K_NAME", "flags": 5,
                 "components": [{"field": "T:NAME"}, {"field": "T:CODE"}]}]})",
     {R"({"T:NAME": "beta", "T:CODE": "b1", "T:NOTE": "second"})",
      R"({"T:NAME": "Alpha", "T:CODE": "a", "T:NOTE": "Café €5"})",
      R"({"T:NAME": "BETA", "T:CODE": "b0", "T:NOTE": ""})",
      R"({"T:NAME": "  leading kept", "T:CODE": "", "T:NOTE": "x"})"},
     "T:K_NAME", {5, 3, 4, 2}, {}},
    {"optional unique key",
     R"({"table": "OPTIONAL", "fields": [
        {"label": "O:NAME", "type": "string", "offset": 0, "length": 8},
        {"label": "O:N", "type": "short", "offset": 8}],
       "keys": [{"label": "O:K_NAME", "flags": 6, "components": [{"field": "O:NAME"}]}]})",
     {R"({"O:NAME": "", "O:N": 1})", R"({"O:NAME": "b", "O:N": 2})", R"({"O:NAME": "", "O:N": 3})",
      R"({"O:NAME": "A", "O:N": 4})"},
     "O:K_NAME", {5, 3}, {}},
    {"descending component",
     R"({"table": "RATED", "fields": [
        {"label": "R:NAME", "type": "string", "offset": 0, "length": 10},
        {"label": "R:RATING", "type": "decimal", "offset": 10, "bytes": 2, "places": 0}],
       "keys": [{"label": "R:K_RATING", "flags": 1,
                 "components": [{"field": "R:RATING", "descending": true}, {"field": "R:NAME"}]}]})",
     {R"({"R:NAME": "low", "R:RATING": 1})", R"({"R:NAME": "top", "R:RATING": 99})",
      R"({"R:NAME": "below", "R:RATING": -5})", R"({"R:NAME": "also", "R:RATING": 99})"},
     "R:K_RATING", {5, 3, 2, 4}, {}},
    {"memos",
     R"({"table": "NOTES", "fields": [{"label": "M:TITLE", "type": "string", "offset": 0, "length": 10}],
       "memos": [{"label": "M:TEXT", "size": 700, "raw": false}, {"label": "M:BYTES", "size": 40, "raw": true}],
       "keys": [{"label": "M:K_TITLE", "flags": 4, "components": [{"field": "M:TITLE"}]}]})",
     {"{\"M:TITLE\": \"long\", \"M:TEXT\": \"" + std::string(300, 'a') + std::string(300, 'b') + "\", \"M:BYTES\": \"\\u0000\\u0001ÿ\"}",
      R"({"M:TITLE": "empty", "M:TEXT": "", "M:BYTES": ""})",
      R"({"M:TITLE": "lines", "M:TEXT": "one\ntwo\n\"three\" é", "M:BYTES": "raw é"})"},
     "M:K_TITLE", {3, 4, 2}, {}},
    {"group and overlay",
     R"({"table": "GROUPED", "fields": [
        {"label": "G:ID", "type": "long", "offset": 0},
        {"label": "G:ADDR", "type": "group", "offset": 4, "size": 30},
        {"label": "G:STREET", "type": "string", "offset": 4, "length": 20},
        {"label": "G:ZIP", "type": "string", "offset": 24, "length": 10},
        {"label": "G:WHOLE", "type": "string", "offset": 4, "length": 30, "overlay": true},
        {"label": "G:FLAG", "type": "byte", "offset": 34}],
       "keys": [{"label": "G:K_ID", "flags": 0, "components": [{"field": "G:ID", "descending": true}]}]})",
     {R"({"G:ID": 5, "G:STREET": "Main St", "G:ZIP": "12345", "G:FLAG": 1})",
      R"({"G:ID": 7, "G:STREET": "", "G:ZIP": "", "G:FLAG": 0})"},
     "G:K_ID", {3, 2}, {}},
    {"OEM text",
     R"({"table": "OEM", "oem": true, "fields": [{"label": "E:NAME", "type": "string", "offset": 0, "length": 10}],
       "keys": [{"label": "E:K_NAME", "flags": 0, "components": [{"field": "E:NAME"}]}]})",
     {R"({"E:NAME": "Zürich"})", R"({"E:NAME": "Ärger"})", R"({"E:NAME": "Bâle"})"},
     "E:K_NAME", {4, 2, 3}, {"--oem"}},
};

// Shown by the test's name, not by its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

std::vector<int> recnos(const std::string &dump)
{
    std::vector<int> out;
    for (const std::string &l : lines_of(dump))
        out.push_back(std::stoi(l.substr(l.find(':') + 1)));
    return out;
}

class RoundTrip : public VrxTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RoundTrip, LoadThenDumpGivesTheInputBack)
{
    const Case &c = GetParam();
    write_file(path("schema.json"), c.schema);
    std::vector<std::string> load{"load", "DATA.VRX", "--schema", "schema.json"};
    load.insert(load.end(), c.extra.begin(), c.extra.end());
    Outcome r = vrx(load, joined(c.records));
    ASSERT_EQ(r.rc, 0) << r.err;

    // The first table of a new file takes number 1, its records 2, 3, ...
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.records.size(); ++i)
        expected.push_back("{\"recno\": " + std::to_string(i + 2) + ", " + c.records[i].substr(1));
    std::vector<std::string> dump{"dump", "DATA.VRX"};
    dump.insert(dump.end(), c.extra.begin(), c.extra.end());
    r = vrx(dump);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), expected);

    std::vector<std::string> by_key = dump;
    by_key.insert(by_key.end(), {"--key", c.key});
    r = vrx(by_key);
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(recnos(r.out), c.key_order);

    r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find("DATA.VRX: sound: 1 tables, " + std::to_string(c.records.size()) + " records"),
              std::string::npos)
        << r.out;

    // Backup and restore: the printed schema and the dump make the same table again.
    r = vrx({"schema", "DATA.VRX"});
    ASSERT_EQ(r.rc, 0) << r.err;
    write_file(path("printed.json"), r.out);
    const std::string backup = vrx(dump).out;
    std::vector<std::string> restore{"load", "COPY.VRX", "--schema", "printed.json"};
    restore.insert(restore.end(), c.extra.begin(), c.extra.end());
    r = vrx(restore, backup);
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> dump_copy{"dump", "COPY.VRX"};
    dump_copy.insert(dump_copy.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(vrx(dump_copy).out, backup);
    EXPECT_EQ(vrx({"schema", "COPY.VRX"}).out, vrx({"schema", "DATA.VRX"}).out);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST_F(VrxTest, OemTableKeepsItsTextConvertedOnDisk)
{
    const Case *oem = nullptr;
    for (const Case &c : kCases)
        if (std::string_view(c.name) == "OEM text")
            oem = &c;
    ASSERT_NE(oem, nullptr);
    write_file(path("schema.json"), oem->schema);
    ASSERT_EQ(vrx({"load", "DATA.VRX", "--schema", "schema.json"}, "{\"E:NAME\": \"é\"}\n").rc, 0);
    // The record's text goes to the disk converted byte by byte (Windows-1252 to code page 850):
    // read without --oem, those bytes show; with it, the text comes back as it was.
    const std::string plain = vrx({"dump", "DATA.VRX"}).out;
    EXPECT_EQ(plain.find("é"), std::string::npos) << plain;
    EXPECT_EQ(vrx({"dump", "DATA.VRX", "--oem"}).out, "{\"recno\": 2, \"E:NAME\": \"é\"}\n");
    const Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
}

TEST_F(VrxTest, TextThatIsNotUtf8ShowsAsWindows1252)
{
    // Older data may hold Windows-1252 bytes: each byte that starts no UTF-8 sequence shows as
    // its Windows-1252 character; valid UTF-8 passes as it is.
    write_file(path("schema.json"), R"({"table": "T", "fields": [{"label": "T:S", "type": "string", "offset": 0, "length": 8}]})");
    ASSERT_EQ(vrx({"load", "DATA.VRX", "--schema", "schema.json"}, "{\"T:S\": \"x\"}\n").rc, 0);
    {
        vrx::FileUse f;
        ASSERT_EQ(f.open(path("DATA.VRX").string(), {}, vrx::kAccessReadWrite | vrx::kShareDenyNone), 0);
        const vrx::Stored4 id = vrx::stored_at(f->find(vrx::name_key("T"))->data());
        f->leave_read_mode();
        const std::vector<uint8_t> image{'C', 'a', 'f', 0xE9, 0x80, 0xC3, 0xA9, ' '};
        ASSERT_TRUE(f->rewrite_data(vrx::data_key(id, vrx::stored_of(2)), image));
        ASSERT_EQ(f->end_operation(), 0);
    }
    EXPECT_EQ(vrx({"dump", "DATA.VRX"}).out, "{\"recno\": 2, \"T:S\": \"Café€é\"}\n");
}

} // namespace
