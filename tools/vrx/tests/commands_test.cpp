// The commands besides the round trips and the checker: error messages, loads that fail and
// leave the file as it was, the owner of enciphered files, tables in one file, help.
#include "vrx_process.h"

#include <poll.h>
#include <pty.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace vrxtest;

namespace {

constexpr const char *kSchema = R"({"table": "NAMES", "fields": [
    {"label": "N:NAME", "type": "string", "offset": 0, "length": 8},
    {"label": "N:N", "type": "long", "offset": 8}],
  "keys": [{"label": "N:K_NAME", "flags": 6, "components": [{"field": "N:NAME"}]}]})";

constexpr const char *kRecords = "{\"N:NAME\": \"ann\", \"N:N\": 1}\n{\"N:NAME\": \"bob\", \"N:N\": 2}\n";

class Commands : public VrxTest {
protected:
    void SetUp() override
    {
        VrxTest::SetUp();
        write_file(path("schema.json"), kSchema);
    }
    void load(const std::string &file, const std::string &records = kRecords)
    {
        const Outcome r = vrx({"load", file, "--schema", "schema.json"}, records);
        ASSERT_EQ(r.rc, 0) << r.err;
    }
    std::string full(const std::string &name) const { return path(name).string(); }
};

TEST_F(Commands, ErrorsNameTheFileTheCodeAndItsText)
{
    load("DATA.VRX");
    std::string junk;
    for (int i = 0; i < 200; ++i)
        junk += "not a keyed file at all\n";
    write_file(path("JUNK.TXT"), junk);
    write_file(path("SHORT.TXT"), "hello\n");
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"dump", "MISSING.VRX"}, "vrx: " + full("MISSING.VRX") + ": error 2: File Not Found\n"},
        {{"tables", "MISSING.VRX"}, "vrx: " + full("MISSING.VRX") + ": error 2: File Not Found\n"},
        {{"schema", "JUNK.TXT"}, "vrx: " + full("JUNK.TXT") + ": error 36: Invalid Data File\n"},
        {{"dump", "SHORT.TXT"}, "vrx: " + full("SHORT.TXT") + ": error 36: Invalid Data File\n"},
        {{"check", "JUNK.TXT"}, "vrx: " + full("JUNK.TXT") + ": error 36: Invalid Data File\n"},
        {{"dump", "DATA.VRX\\!OTHER"}, "vrx: " + full("DATA.VRX") + "\\!OTHER: error 2: File Not Found\n"},
        {{"dump", "DATA.VRX", "--key", "N:K_NONE"}, "vrx: " + full("DATA.VRX") + "\\!NAMES: the table has no key N:K_NONE\n"},
    };
    for (const auto &c : cases) {
        const Outcome r = vrx(c.args);
        EXPECT_NE(r.rc, 0) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Commands, FailedLoadLeavesTheFileAsItWas)
{
    load("DATA.VRX");
    const std::string before = read_file(path("DATA.VRX"));
    write_file(path("other.json"), R"({"table": "NAMES", "fields": [
        {"label": "N:NAME", "type": "string", "offset": 0, "length": 9},
        {"label": "N:N", "type": "long", "offset": 9}],
      "keys": [{"label": "N:K_NAME", "flags": 6, "components": [{"field": "N:NAME"}]}]})");
    struct {
        const char *name;
        std::string input;
        std::string schema;
        std::string message;
    } cases[] = {
        {"duplicate of a stored record", "{\"N:NAME\": \"cy\"}\n{\"N:NAME\": \"ANN\"}\n", "schema.json",
         "vrx: stdin: line 2: error 40: Creates Duplicate Key N:K_NAME; nothing loaded\n"},
        {"not JSON", "{\"N:NAME\": \"cy\"}\n\n{\"N:NAME\": \n", "schema.json",
         "vrx: stdin: line 3: a value is missing at column 12\n"},
        {"unknown field", "{\"N:NAME\": \"cy\", \"N:AGE\": 3}\n", "schema.json",
         "vrx: stdin: line 1: \"N:AGE\" is not a field of the table\n"},
        {"text too long", "{\"N:NAME\": \"cyrillus\"}\n{\"N:NAME\": \"dorotheas\"}\n", "schema.json",
         "vrx: stdin: line 2: \"N:NAME\" is 9 bytes long; the field holds 8\n"},
        {"number out of range", "{\"N:N\": 2147483648}\n", "schema.json",
         "vrx: stdin: line 1: \"N:N\" must be a whole number from -2147483648 to 2147483647\n"},
        {"another definition", "{\"N:NAME\": \"cy\"}\n", "other.json",
         "vrx: " + full("DATA.VRX") + "\\!NAMES: error 47: Invalid Record Declaration\n"},
    };
    for (const auto &c : cases) {
        const Outcome r = vrx({"load", "DATA.VRX", "--schema", c.schema}, c.input);
        EXPECT_EQ(r.rc, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_EQ(read_file(path("DATA.VRX")), before) << c.name;
    }
    EXPECT_EQ(vrx({"check", "DATA.VRX"}).rc, 0);
}

TEST_F(Commands, FailedLoadCreatesNoFile)
{
    const Outcome r = vrx({"load", "NEW.VRX", "--schema", "schema.json"},
                          "{\"N:NAME\": \"a\"}\n{\"N:NAME\": \"b\"}\n{\"N:NAME\": \"A\"}\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: stdin: line 3: creates a duplicate key N:K_NAME (line 1); nothing loaded\n");
    EXPECT_FALSE(std::filesystem::exists(path("NEW.VRX")));
}

// A folder on a file system that keeps byte-range locks on each computer (a mountinfo file says
// the scratch folder is on sshfs): every command warns once on stderr, unless silenced.
TEST_F(Commands, WarnOnceAboutAFolderWithoutSharedLocks)
{
    struct stat st{};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    write_file(path("mountinfo"), "61 29 " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
                                      " / " + dir_.string() + " rw - fuse.sshfs me@host:/srv rw\n");
    setenv("NXRUN_MOUNTINFO", path("mountinfo").c_str(), 1);
    const std::string warning = "vrx: warning: The folder " + dir_.string() +
                                " is on a file system that does not pass byte-range locks between computers: sshfs";
    const Outcome loaded = vrx({"load", "NEW.VRX", "--schema", "schema.json"}, kRecords);
    const Outcome dumped = vrx({"dump", "NEW.VRX"});
    setenv("LINKARY_NO_FOLDER_WARNING", "1", 1);
    const Outcome quiet = vrx({"dump", "NEW.VRX"});
    unsetenv("LINKARY_NO_FOLDER_WARNING");
    unsetenv("NXRUN_MOUNTINFO");
    for (const Outcome *r : {&loaded, &dumped}) {
        EXPECT_EQ(r->rc, 0) << r->err;
        EXPECT_EQ(r->err.find(warning), 0u) << r->err;
        EXPECT_EQ(r->err.find("warning", warning.size()), std::string::npos) << r->err; // once
    }
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, dumped.out);
}

// The descriptor and the items keep the key and memo counts in bytes: the last count that fits
// loads, with every key and memo kept; the first that does not is refused before the file exists.
TEST_F(Commands, SchemaCountsAtTheirBounds)
{
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    const struct {
        size_t keys, memos;
        bool loads;
    } cases[] = {{240, 0, true}, {241, 0, false}, {256, 0, false}, {300, 0, false},
                 {0, 255, true}, {0, 256, false}, {1, 511, false}};
    for (const auto &c : cases) {
        const std::string what = std::to_string(c.keys) + " keys, " + std::to_string(c.memos) + " memos";
        std::string schema = R"({"table": "T", "fields": [{"label": "T:NAME", "type": "string", "offset": 0, "length": 8}], "keys": [)";
        for (size_t k = 0; k < c.keys; ++k)
            schema += std::string(k ? ", " : "") + R"({"label": "T:K)" + std::to_string(k + 1) +
                      R"(", "flags": 1, "components": [{"field": "T:NAME"}]})";
        schema += R"(], "memos": [)";
        for (size_t m = 0; m < c.memos; ++m)
            schema += std::string(m ? ", " : "") + R"({"label": "T:M)" + std::to_string(m + 1) + R"(", "size": 10})";
        schema += "]}";
        write_file(path("many.json"), schema);
        const std::string last_memo = c.memos ? ", \"T:M" + std::to_string(c.memos) + "\": \"last\"" : "";
        const Outcome r = vrx({"load", "MANY.VRX", "--schema", "many.json"}, "{\"T:NAME\": \"one\"" + last_memo + "}\n");
        if (!c.loads) {
            EXPECT_EQ(r.rc, 1) << what;
            EXPECT_EQ(r.err, "vrx: " + full("MANY.VRX") + "\\!T: error 47: Invalid Record Declaration\n") << what;
            EXPECT_FALSE(std::filesystem::exists(path("MANY.VRX"))) << what;
            continue;
        }
        ASSERT_EQ(r.rc, 0) << what << ": " << r.err;
        const std::string stored = vrx({"schema", "MANY.VRX"}).out;
        EXPECT_EQ(count(stored, "\"T:K"), c.keys) << what;
        EXPECT_EQ(count(stored, "\"T:M"), c.memos) << what;
        const std::string records = vrx({"dump", "MANY.VRX"}).out;
        if (c.memos) {
            EXPECT_NE(records.find("\"T:M" + std::to_string(c.memos) + "\": \"last\""), std::string::npos) << records;
        }
        EXPECT_EQ(vrx({"check", "MANY.VRX"}).rc, 0) << what;
        std::filesystem::remove(path("MANY.VRX"));
    }
}

TEST_F(Commands, SkipDuplicatesAndReplace)
{
    load("DATA.VRX");
    Outcome r = vrx({"load", "DATA.VRX", "--schema", "schema.json", "--skip-duplicates"},
                    "{\"N:NAME\": \"Bob\", \"N:N\": 3}\n{\"N:NAME\": \"cy\", \"N:N\": 4}\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "vrx: stdin: line 1: error 40: Creates Duplicate Key N:K_NAME; skipped\n");
    EXPECT_EQ(lines_of(vrx({"dump", "DATA.VRX"}).out).size(), 3u);

    r = vrx({"load", "DATA.VRX", "--schema", "schema.json", "--replace"}, "{\"N:NAME\": \"dee\", \"N:N\": 5}\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::vector<std::string> rows = lines_of(vrx({"dump", "DATA.VRX", "--csv"}).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "recno,N:NAME,N:N");
    EXPECT_EQ(rows[1].substr(rows[1].find(',')), ",dee,5");
}

TEST_F(Commands, OwnerOfAnEncipheredFile)
{
    write_file(path("owner.txt"), "open sesame\n");
    write_file(path("wrong.txt"), "open barley\n");
    Outcome r = vrx({"load", "SAFE.VRX", "--schema", "schema.json", "--owner-file", "owner.txt"},
                    "{\"N:NAME\": \"hidden\", \"N:N\": 1}\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    // Enciphered: the record is not on the disk in clear.
    EXPECT_EQ(read_file(path("SAFE.VRX")).find("hidden"), std::string::npos);
    r = vrx({"dump", "SAFE.VRX", "--owner-file", "owner.txt"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("hidden"), std::string::npos);

    const std::vector<std::vector<std::string>> refused{
        {"dump", "SAFE.VRX", "--owner-file", "wrong.txt"},
        {"dump", "SAFE.VRX"},
        {"check", "SAFE.VRX", "--owner-file", "wrong.txt"},
    };
    for (const auto &args : refused) {
        r = vrx(args);
        EXPECT_NE(r.rc, 0);
        EXPECT_EQ(r.err, "vrx: " + full("SAFE.VRX") + ": error 36: Invalid Data File\n");
        EXPECT_EQ(r.out.find("sesame") + r.out.find("barley"), 2 * std::string::npos);
    }
    // Never from the visible arguments, and never echoed back.
    r = vrx({"dump", "SAFE.VRX", "--owner=open sesame"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err.find("sesame"), std::string::npos);
    EXPECT_NE(r.err.find("never taken from the command line"), std::string::npos);
    // Without a terminal there is nobody to ask.
    r = vrx({"dump", "SAFE.VRX", "--owner"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: dump: no terminal to ask for the owner on; use --owner-file\n");
}

// Reads what the terminal shows until `until` appears or the program ends.
std::string read_terminal(int master, std::string_view until = {})
{
    std::string seen;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, size_t(n));
        if (!until.empty() && seen.find(until) != std::string::npos)
            break;
    }
    return seen;
}

TEST_F(Commands, OwnerAskedOnTheTerminalWithoutEcho)
{
    write_file(path("owner.txt"), "open sesame\n");
    ASSERT_EQ(vrx({"load", "SAFE.VRX", "--schema", "schema.json", "--owner-file", "owner.txt"},
                  "{\"N:NAME\": \"hidden\", \"N:N\": 1}\n").rc, 0);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0)
            ::_exit(120);
        char *argv[] = {const_cast<char *>(VRX_PROGRAM), const_cast<char *>("dump"), const_cast<char *>("SAFE.VRX"),
                        const_cast<char *>("--owner"), nullptr};
        ::execv(VRX_PROGRAM, argv);
        ::_exit(122);
    }
    const std::string prompt = read_terminal(master, ": ");
    EXPECT_NE(prompt.find("Owner of SAFE.VRX: "), std::string::npos) << prompt;
    ASSERT_EQ(::write(master, "open sesame\n", 12), 12);
    const std::string shown = read_terminal(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("\"N:NAME\": \"hidden\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find("sesame"), std::string::npos) << shown;
}

TEST_F(Commands, TablesCopyRenameBuildPack)
{
    load("ALL.VRX\\!FIRST");
    load("ALL.VRX\\!SECOND", "{\"N:NAME\": \"zed\", \"N:N\": 9}\n");
    EXPECT_EQ(vrx({"tables", "ALL.VRX"}).out, "FIRST\nSECOND\n");
    EXPECT_EQ(vrx({"pack", "ALL.VRX"}).rc, 0); // a whole-file command: any table will do
    Outcome r = vrx({"dump", "ALL.VRX"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: " + full("ALL.VRX") + ": the file holds several tables: name one as FILE\\!TABLE\n");

    const std::string first = vrx({"dump", "ALL.VRX\\!FIRST"}).out;
    r = vrx({"copy", "ALL.VRX\\!FIRST", "OTHER.VRX"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(vrx({"tables", "OTHER.VRX"}).out, "FIRST\n");
    const auto strip = [](const std::string &dump) { // record numbers differ between files
        std::string s;
        for (const std::string &l : lines_of(dump))
            s += l.substr(l.find(',')) + "\n";
        return s;
    };
    EXPECT_EQ(strip(vrx({"dump", "OTHER.VRX"}).out), strip(first));
    r = vrx({"copy", "ALL.VRX\\!SECOND", "OTHER.VRX\\!FIRST"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: " + full("OTHER.VRX") + "\\!FIRST: the table exists already (--replace overwrites it)\n");
    EXPECT_EQ(vrx({"copy", "ALL.VRX\\!SECOND", "OTHER.VRX\\!FIRST", "--replace"}).rc, 0);
    EXPECT_EQ(strip(vrx({"dump", "OTHER.VRX"}).out), ", \"N:NAME\": \"zed\", \"N:N\": 9}\n");

    r = vrx({"rename", "ALL.VRX\\!SECOND", "\\!THIRD"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(vrx({"tables", "ALL.VRX"}).out, "FIRST\nTHIRD\n");
    r = vrx({"rename", "ALL.VRX\\!THIRD", "MOVED.VRX"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(vrx({"tables", "ALL.VRX"}).out, "FIRST\n");
    EXPECT_EQ(vrx({"tables", "MOVED.VRX"}).out, "THIRD\n");

    EXPECT_EQ(vrx({"build", "ALL.VRX"}).rc, 0);
    EXPECT_EQ(vrx({"pack", "ALL.VRX"}).rc, 0);
    for (const char *f : {"ALL.VRX", "OTHER.VRX", "MOVED.VRX"}) {
        r = vrx({"check", f});
        EXPECT_EQ(r.rc, 0) << r.out;
    }
    EXPECT_EQ(vrx({"dump", "ALL.VRX"}).out, first);
}

TEST_F(Commands, HelpShowsEveryCommandWithAnExample)
{
    const Outcome all = vrx({"--help"});
    EXPECT_EQ(all.rc, 0);
    for (const char *c : {"tables", "schema", "dump", "load", "check", "build", "pack", "copy", "rename"}) {
        EXPECT_NE(all.out.find(std::string("  ") + c + " "), std::string::npos) << c;
        const Outcome one = vrx({c, "--help"});
        EXPECT_EQ(one.rc, 0) << c;
        EXPECT_EQ(one.out.rfind(std::string("usage: vrx ") + c, 0), 0u) << one.out;
        EXPECT_NE(one.out.find(std::string("example: vrx ") + c), std::string::npos) << one.out;
    }
    // The man page has the same examples.
    const std::string man = read_file(VRX_MAN_PAGE);
    for (const char *c : {"tables", "schema", "dump", "load", "check", "build", "pack", "copy", "rename"})
        EXPECT_NE(man.find(std::string("Example:\n.B vrx ") + c + " "), std::string::npos) << c;
    EXPECT_EQ(vrx({"--version"}).out.rfind("vrx ", 0), 0u);
    const Outcome bad = vrx({"frobnicate"});
    EXPECT_EQ(bad.rc, 2);
    EXPECT_EQ(bad.err, "vrx: unknown command frobnicate\nRun vrx --help for help.\n");
    EXPECT_EQ(vrx({"dump"}).rc, 2);
    EXPECT_EQ(vrx({"dump", "A.VRX", "--schema", "x"}).rc, 2);
}

} // namespace
