// check passes on sound files and fails, naming the fault, on files damaged on purpose: through
// the storage engine (a key entry taken away, a counter changed, a record or memo chunk left
// alone) and on the disk (a page overwritten).
#include "vrx_process.h"

#include "engine.h"
#include "records.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using namespace vrxtest;

namespace {

constexpr const char *kSchema = R"({"table": "T", "fields": [
    {"label": "T:NAME", "type": "string", "offset": 0, "length": 12},
    {"label": "T:GROUP", "type": "string", "offset": 12, "length": 6}],
  "memos": [{"label": "T:NOTE", "size": 600}],
  "keys": [{"label": "T:K_NAME", "flags": 6, "components": [{"field": "T:NAME"}]},
           {"label": "T:K_GROUP", "flags": 5, "components": [{"field": "T:GROUP"}, {"field": "T:NAME"}]}]})";

const std::string kRecords =
    "{\"T:NAME\": \"one\", \"T:GROUP\": \"a\", \"T:NOTE\": \"short\"}\n"
    "{\"T:NAME\": \"two\", \"T:GROUP\": \"b\"}\n"
    "{\"T:NAME\": \"three\", \"T:GROUP\": \"a\", \"T:NOTE\": \"" + std::string(400, 'x') + "\"}\n";

using Tamper = std::function<void(vrx::VrxFile &f, const vrx::Stored4 &id)>;

struct Fault {
    const char *name;
    Tamper tamper;
    const char *finding;
};

std::vector<uint8_t> first_key_of(vrx::VrxFile &f, const vrx::Stored4 &id, uint8_t kind)
{
    const vrx::Item *it = vrx::first_of_kind(f, id, kind);
    EXPECT_NE(it, nullptr);
    return it ? std::vector<uint8_t>(it->key().begin(), it->key().end()) : std::vector<uint8_t>{};
}

const Fault kFaults[] = {
    {"missing unique entry",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) { f.remove(first_key_of(f, id, 0)); },
     "table T: key T:K_NAME: record 2 has no entry"},
    {"missing duplicate entry",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) { f.remove(first_key_of(f, id, 1)); },
     "table T: key T:K_GROUP: record 2 has no entry"},
    {"wrong record counter",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         vrx::write_counter(f, id, vrx::kRecordCounter, {4, 0});
     },
     "table T: the record counter says 4 records, the table has 3"},
    {"record counter with a second value",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) { vrx::write_counter(f, id, vrx::kRecordCounter, {3, 1}); },
     "table T: the record counter's second value is 1 instead of 0"},
    {"entry of a key with duplicates holding data",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         const std::vector<uint8_t> entry = first_key_of(f, id, 1);
         f.remove(entry);
         f.insert(entry, std::vector<uint8_t>(4, 0));
     },
     "table T: key T:K_GROUP: an entry of a key with duplicates holds 4 data bytes (it holds none)"},
    {"name item longer than a table id",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         f.remove(vrx::name_key("T"));
         std::vector<uint8_t> data(id.begin(), id.end());
         data.push_back(0);
         f.insert(vrx::name_key("T"), data);
     },
     "table T: the name item holds 5 bytes instead of the 4 of a table id"},
    {"wrong key counter",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) { vrx::write_counter(f, id, 1, {1, 0}); },
     "table T: key T:K_GROUP: the counter says 1 entries, the key has 3"},
    {"record without its entries",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         const std::vector<uint8_t> image(18, ' ');
         f.insert(vrx::data_key(id, vrx::stored_of(100)), image);
     },
     "table T: key T:K_GROUP: record 100 has no entry"},
    {"entry without its record",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) { f.remove(vrx::data_key(id, vrx::stored_of(3))); },
     "table T: key T:K_NAME: an entry names record 3, which does not exist"},
    {"items of a removed table",
     [](vrx::VrxFile &f, const vrx::Stored4 &) {
         const std::vector<uint8_t> image(18, ' ');
         f.insert(vrx::data_key(vrx::stored_of(99), vrx::stored_of(100)), image);
         f.insert(vrx::counter_key(vrx::stored_of(99), vrx::kRecordCounter), std::vector<uint8_t>(8, 0));
     },
     "table id 99 has 2 items but no name: what is left of a removed table"},
    {"memo chunk out of step",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         const std::vector<uint8_t> text(10, 'z');
         f.insert(vrx::memo_key(id, vrx::stored_of(3), 0, 256), text);
     },
     "table T: memo of record 3: chunk at 256 where 0 was due"},
    {"memo chunk of no record",
     [](vrx::VrxFile &f, const vrx::Stored4 &id) {
         const std::vector<uint8_t> text(10, 'z');
         f.insert(vrx::memo_key(id, vrx::stored_of(99), 0, 0), text);
     },
     "table T: memo of record 99: the record does not exist"},
};

// Shown by the test's name, not by its bytes.
void PrintTo(const Fault &c, std::ostream *os) { *os << c.name; }

class Check : public VrxTest, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        VrxTest::SetUp();
        write_file(path("schema.json"), kSchema);
        const Outcome r = vrx({"load", "DATA.VRX", "--schema", "schema.json"}, kRecords);
        ASSERT_EQ(r.rc, 0) << r.err;
    }
};

TEST_P(Check, NamesTheFault)
{
    {
        vrx::FileUse f;
        ASSERT_EQ(f.open(path("DATA.VRX").string(), {}, vrx::kAccessReadWrite | vrx::kShareDenyNone), 0);
        const vrx::Item *name = f->find(vrx::name_key("T"));
        ASSERT_NE(name, nullptr);
        const vrx::Stored4 id = vrx::stored_at(name->data());
        f->leave_read_mode();
        GetParam().tamper(*f.get(), id);
        ASSERT_EQ(f->end_operation(), 0);
    }
    const Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 1) << r.out;
    EXPECT_NE(r.out.find(path("DATA.VRX").string() + ": " + GetParam().finding), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": not sound: "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, Check, ::testing::ValuesIn(kFaults), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST_F(Check, SoundFileAndItsSummary)
{
    const Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(lines_of(r.out).back().rfind(path("DATA.VRX").string() + ": sound: 1 tables, 3 records, ", 0), 0u)
        << r.out;
}

TEST_F(Check, DamagedPageOnDisk)
{
    // Every byte of the page area after the header overwritten.
    std::string file = read_file(path("DATA.VRX"));
    ASSERT_GE(file.size(), 1024u);
    for (size_t i = 512 + 8; i < file.size(); ++i)
        file[i] = char(0xA5 ^ i);
    write_file(path("DATA.VRX"), file);
    const Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("page"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": not sound: "), std::string::npos) << r.out;
}

// Bytes the format fixes, changed on the disk where the engine's reading does not look.
TEST_F(Check, FixedBytesChangedOnDisk)
{
    const std::string good = read_file(path("DATA.VRX"));
    const uint32_t root = uint8_t(good[28]) | uint8_t(good[29]) << 8 | uint8_t(good[30]) << 16;
    const size_t page = 512 + 256 * size_t{root};
    const size_t stored = uint8_t(good[page + 4]) | uint8_t(good[page + 5]) << 8;
    ASSERT_LT(stored % 256, 255u) << "the root page has slack";
    const struct {
        const char *name;
        size_t at;
        char byte;
        std::string finding;
    } cases[] = {
        {"own address", 1, char(0x80), "header: own address 32768 instead of 0"},
        {"slack byte", page + stored + 1, 'x', "page " + std::to_string(root) + ": 1 slack byte is not 0xB0"},
    };
    for (const auto &c : cases) {
        std::string bad = good;
        bad[c.at] = c.byte;
        write_file(path("DATA.VRX"), bad);
        const Outcome r = vrx({"check", "DATA.VRX"});
        EXPECT_EQ(r.rc, 1) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(path("DATA.VRX").string() + ": " + c.finding), std::string::npos) << c.name << ": " << r.out;
    }
}

// What a station that stopped leaves is no damage: check names it, says who finishes it, and
// answers 3; a read-write open and close finishes it.
TEST_F(Check, LeftUnfinishedByAStoppedStation)
{
    const std::string file = path("DATA.VRX").string();
    auto finish = [&] {
        vrx::FileUse f;
        ASSERT_EQ(f.open(file, {}, vrx::kAccessReadWrite | vrx::kShareDenyNone), 0);
        f->end_operation();
    };
    // Bytes behind the end.
    write_file(path("DATA.VRX"), read_file(path("DATA.VRX")) + std::string(1024, '\0'));
    Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 3) << r.out;
    EXPECT_NE(r.out.find(file + ": left unfinished: 1024 bytes lie behind the end of the file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cuts them when it closes it"), std::string::npos) << r.out;
    EXPECT_EQ(lines_of(r.out).back().rfind(file + ": recovery due: 1 tables, 3 records, ", 0), 0u) << r.out;
    finish();
    EXPECT_EQ(vrx({"check", "DATA.VRX"}).rc, 0);

    // A commit stopped between its phases: the journal holds the new version.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        vrx::VrxFile *f = nullptr;
        if (vrx::VrxFile::open(file, {}, vrx::kAccessReadWrite | vrx::kShareDenyNone, f))
            ::_exit(1);
        const vrx::Stored4 id = vrx::stored_at(f->find(vrx::name_key("T"))->data());
        f->leave_read_mode();
        const vrx::Item *memo = vrx::first_of_kind(*f, id, vrx::kMemoKind); // record "one"'s "short"
        if (!memo)
            ::_exit(2);
        const std::vector<uint8_t> chunk(memo->key().begin(), memo->key().end());
        std::vector<uint8_t> text(memo->data().begin(), memo->data().end());
        std::copy_n("SHORT", 5, text.begin()); // "short" as it stands, in capitals
        if (!f->rewrite_data(chunk, text))
            ::_exit(3);
        ::_exit(f->commit_safe_phase()); // and stop there
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string pending = read_file(path("DATA.VRX"));
    r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 3) << r.out;
    EXPECT_NE(r.out.find(file + ": left unfinished: a commit is pending"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the next station to open the file for writing replays it"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(path("DATA.VRX")), pending) << "check changes nothing";
    EXPECT_NE(vrx({"dump", "DATA.VRX"}).out.find("\"T:NOTE\": \"SHORT\""), std::string::npos);
    finish();
    r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out.find("unfinished"), std::string::npos) << r.out;
}

TEST_F(Check, BuildMendsALostEntry)
{
    {
        vrx::FileUse f;
        ASSERT_EQ(f.open(path("DATA.VRX").string(), {}, vrx::kAccessReadWrite | vrx::kShareDenyNone), 0);
        const vrx::Stored4 id = vrx::stored_at(f->find(vrx::name_key("T"))->data());
        f->leave_read_mode();
        f->remove(first_key_of(*f.get(), id, 1));
        vrx::write_counter(*f.get(), id, 1, {2, 2}); // counted and marked as the driver would
        ASSERT_EQ(f->end_operation(), 0);
    }
    const Outcome noted = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(noted.rc, 0) << noted.out; // a marked key may lack entries: a note only
    EXPECT_NE(noted.out.find("table T: note: key T:K_GROUP needs building from record 2"), std::string::npos) << noted.out;
    const Outcome unbuilt = vrx({"dump", "DATA.VRX", "--key", "T:K_GROUP"});
    EXPECT_EQ(unbuilt.rc, 1); // an incomplete key would leave records out of a dump
    EXPECT_EQ(unbuilt.err, "vrx: " + path("DATA.VRX").string() +
                               "\\!T: error 46: Keys Need To Be Rebuilt (vrx build DATA.VRX completes the key)\n");
    EXPECT_EQ(unbuilt.out, "");
    const Outcome b = vrx({"build", "DATA.VRX"});
    ASSERT_EQ(b.rc, 0) << b.err;
    const Outcome r = vrx({"check", "DATA.VRX"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out.find("note"), std::string::npos) << r.out;
    EXPECT_EQ(lines_of(vrx({"dump", "DATA.VRX", "--key", "T:K_GROUP"}).out).size(), 3u);
}

TEST_F(Check, LoadRefusesAUniqueKeyThatNeedsBuilding)
{
    {
        vrx::FileUse f;
        ASSERT_EQ(f.open(path("DATA.VRX").string(), {}, vrx::kAccessReadWrite | vrx::kShareDenyNone), 0);
        const vrx::Stored4 id = vrx::stored_at(f->find(vrx::name_key("T"))->data());
        f->leave_read_mode();
        vrx::write_counter(*f.get(), id, 0, {3, 4}); // may lack entries from record 4 on
        ASSERT_EQ(f->end_operation(), 0);
    }
    const std::string before = read_file(path("DATA.VRX"));
    const std::string input = "{\"T:NAME\": \"four\"}\n";
    Outcome r = vrx({"load", "DATA.VRX", "--schema", "schema.json"}, input);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "vrx: " + path("DATA.VRX").string() +
                         "\\!T: error 46: Keys Need To Be Rebuilt (vrx build DATA.VRX completes the key)\n");
    EXPECT_EQ(read_file(path("DATA.VRX")), before);
    ASSERT_EQ(vrx({"build", "DATA.VRX"}).rc, 0);
    r = vrx({"load", "DATA.VRX", "--schema", "schema.json"}, input);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(vrx({"check", "DATA.VRX"}).rc, 0);
}

} // namespace
