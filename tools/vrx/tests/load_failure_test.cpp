// vrx load --replace on a disk that fills up: the disk is full from the n-th write on, for every
// write of the load in turn (the load runs in this process, over the runtime's fault-injecting
// file layer). Whichever write meets the full disk, the table afterwards holds either all its old
// records (the load failed and said that they are kept) or all the new ones (the load succeeded),
// never a mixture and never an empty table, in a file the checker accepts. Both ways of a
// replace: the same definition (old records deleted in the load's transaction) and a new one
// (loaded beside the table, then put in its place).
#include "vrx_process.h"

#include "cli.h"

#include "nxrun/faulty_fs.h"
#include "nxrun/files.h"

#include <algorithm>
#include <fcntl.h>

using namespace vrxtest;

namespace {

constexpr const char *kSchema = R"({"table": "NAMES", "fields": [
    {"label": "N:NAME", "type": "string", "offset": 0, "length": 24},
    {"label": "N:N", "type": "long", "offset": 24}],
  "memos": [{"label": "N:NOTE", "size": 600}],
  "keys": [{"label": "N:K_NAME", "flags": 6, "components": [{"field": "N:NAME"}]},
           {"label": "N:K_N", "flags": 5, "components": [{"field": "N:N"}, {"field": "N:NAME"}]}]})";

// The same table with a longer name field: a replace with a new definition.
std::string wider_schema()
{
    std::string s = kSchema;
    s.replace(s.find("\"length\": 24"), 12, "\"length\": 30");
    s.replace(s.find("\"offset\": 24"), 12, "\"offset\": 30");
    return s;
}

// Records with memos long enough to fill several pages, in lines as vrx dump prints them
// (without the record number).
std::vector<std::string> records(const std::string &prefix, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string note;
        for (uint32_t x = uint32_t(i + 1) * 2654435761u; note.size() < 500; x = x * 1103515245 + 12345)
            note += char('a' + (x >> 16) % 26);
        out.push_back("\"N:NAME\": \"" + prefix + std::to_string(i) + "\", \"N:N\": " + std::to_string(i % 7) +
                      ", \"N:NOTE\": \"" + note + "\"}");
    }
    return out;
}

std::string input_of(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows)
        s += "{" + r + "\n";
    return s;
}

class LoadOnAFullDisk : public VrxTest {
protected:
    // vrx load into `table` run in this process with the disk full from the n-th write on; its
    // exit code and what it wrote to stderr.
    Outcome load_in_process(const std::string &table, const std::string &schema, const std::string &input,
                            uint64_t full_from)
    {
        write_file(path("input.jsonl"), input);
        const int in = ::open(path("input.jsonl").c_str(), O_RDONLY);
        const std::string err_file = path("stderr.txt").string();
        std::fflush(stderr);
        const int saved_err = ::dup(2), err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        Outcome r;
        {
            nx::os::FaultyFileSystem faulty(nx::os::posix());
            nx::os::ScopedFileSystem installed(faulty);
            faulty.disk_full_from_write(full_from);
            vrxtool::Invocation inv;
            inv.command = "load";
            inv.args = {path("DATA.VRX").string() + "\\!" + table};
            inv.schema = schema;
            inv.replace = true;
            inv.input = in;
            r.rc = vrxtool::run_load(inv);
            writes_ = faulty.writes();
        }
        std::fflush(stderr);
        ::dup2(saved_err, 2);
        ::close(saved_err);
        ::close(err);
        ::close(in);
        r.err = read_file(err_file);
        return r;
    }

    // A table's records as dump prints them, without their numbers, in name order.
    std::vector<std::string> stored(const std::string &table)
    {
        const Outcome r = vrx({"dump", "DATA.VRX\\!" + table});
        EXPECT_EQ(r.rc, 0) << r.err;
        std::vector<std::string> rows;
        for (const std::string &l : lines_of(r.out))
            rows.push_back(l.substr(l.find(", ") + 2));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // One load for every write in turn: the file holds 40 records in table NAMES (the first
    // schema); the load brings 12 others with `schema` into `table` (replacing it when it is
    // NAMES).
    void load_at_every_write(const std::string &table, const std::string &schema)
    {
        std::vector<std::string> old_rows = records("old", 40), new_rows = records("new", 12);
        std::sort(old_rows.begin(), old_rows.end());
        std::sort(new_rows.begin(), new_rows.end());
        write_file(path("schema.json"), kSchema);
        write_file(path("new.json"), schema);
        const bool replace = table == "NAMES";
        uint64_t n = 1;
        for (; !::testing::Test::HasFailure(); ++n) {
            SCOPED_TRACE("disk full from write " + std::to_string(n));
            std::filesystem::remove(path("DATA.VRX"));
            ASSERT_EQ(vrx({"load", "DATA.VRX", "--schema", "schema.json"}, input_of(old_rows)).rc, 0);
            const Outcome r = load_in_process(table, path("new.json").string(), input_of(new_rows), n);
            const bool loaded = r.rc == 0 || r.err.find("the records are loaded") != std::string::npos;
            const std::vector<std::string> tables = lines_of(vrx({"tables", "DATA.VRX"}).out);
            if (loaded) {
                EXPECT_EQ(stored(table), new_rows) << r.err;
            } else {
                EXPECT_NE(r.err.find("error 39: Disk Full"), std::string::npos) << r.err;
                if (replace) {
                    EXPECT_NE(r.err.find("the old records are kept"), std::string::npos) << r.err;
                }
            }
            if (!replace || !loaded) {
                EXPECT_EQ(stored("NAMES"), old_rows);
            }
            // A table besides NAMES and the loaded one is left only when the full disk kept it
            // from going, and then it is said; so is a new table left empty.
            if (tables.size() != (!replace && loaded ? 2u : 1u)) {
                EXPECT_NE(r.err.find("is left in the file"), std::string::npos) << r.err;
            }
            // A read-write open replays what a commit left pending (and cuts what lies beyond the
            // file's length); then the file is sound.
            ASSERT_EQ(vrx({"pack", "DATA.VRX"}).rc, 0);
            const Outcome check = vrx({"check", "DATA.VRX"});
            EXPECT_EQ(check.rc, 0) << check.out << check.err;
            if (writes_ < n) { // this load met no full disk: every write has had its turn
                EXPECT_EQ(r.rc, 0) << r.err;
                break;
            }
        }
        // (A commit writes neighbouring pages in one call: the protocol's own writes, the
        // journal's header, offset 0 twice and the header home, are most of them.)
        EXPECT_GT(n, 5u) << "the load made too few writes to cover its commits";
    }

    uint64_t writes_ = 0; // the writes the last load asked for
};

// The old records are deleted in the load's own transaction.
TEST_F(LoadOnAFullDisk, AReplaceOfTheSameDefinitionKeepsTheOldRecords) { load_at_every_write("NAMES", kSchema); }

// Loaded beside the table, then put in its place by one COPY: one commit deletes a table's items
// and inserts others.
TEST_F(LoadOnAFullDisk, AReplaceWithANewDefinitionKeepsTheOldRecords)
{
    load_at_every_write("NAMES", wider_schema());
}

// A new table beside others: created, loaded and closed, or gone again; the others untouched.
TEST_F(LoadOnAFullDisk, ANewTableInAFileIsLoadedWholeOrNotAtAll) { load_at_every_write("FRESH", kSchema); }

} // namespace
