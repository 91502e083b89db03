// The soak test: eight stations for a while (VRX_SOAK_SECONDS, 30 in the test command) on one
// catalogue of two files (in a fresh folder inside VRX_STATIONS_DIR, default /tmp) opened
// deny-none, doing random additions, changes, deletions, reads and transactions over both files,
// some killed and restarted at random moments. With VRX_STATIONS_DIR2 (the same share mounted a
// second time, as on another computer) the odd stations reach the folder through that mount.
// Each station logs what it began and what it committed (shared_station.cpp). Afterwards: the
// integrity checker passes on both files, every committed change is there and nothing
// uncommitted is, every key count matches its entries, and no station ever read a torn record.
#include "shared_station.h"

#include "engine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace vrx::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Op {
    std::string kind, key, value;
};

// What the logs say: the state every committed change leads to, and the one operation per
// killed station that may or may not have been committed.
struct Expected {
    std::map<std::string, std::string> a, b;
    std::vector<Op> uncertain;
    long operations = 0, reads = 0, torn = 0, transactions = 0;
    std::vector<std::string> missing; // X lines
};

void apply(Expected &e, const Op &op)
{
    if (op.kind == "add" || op.kind == "put")
        e.a[op.key] = op.value;
    else if (op.kind == "del")
        e.a.erase(op.key);
    else if (op.kind == "txn")
        e.a[op.key] = e.b[op.key] = op.value;
}

void read_log(const std::string &path, Expected &e)
{
    std::ifstream in(path);
    std::string line;
    std::optional<Op> begun;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        if (tag == "B") {
            Op op;
            l >> op.kind >> op.key >> op.value;
            begun = op;
            ++e.operations;
        } else if (tag == "D" && begun) {
            apply(e, *begun);
            e.transactions += begun->kind == "txn";
            begun.reset();
        } else if (tag == "F") {
            begun.reset();
        } else if (tag == "R") {
            long n = 0, t = 0;
            l >> n >> t;
            e.reads += n;
            e.torn += t;
            ++e.operations;
        } else if (tag == "X") {
            e.missing.push_back(line);
        }
    }
    if (begun)
        e.uncertain.push_back(*begun);
}

std::string log_tail(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::string out;
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i)
        out += "  " + lines[i] + "\n";
    return out;
}

// Every record of a table by location, walked in each key's order; the counts checked on the way.
std::map<std::string, std::string> walk(const std::string &path, long &torn)
{
    std::map<std::string, std::string> records;
    auto t = linkary::declare(path);
    EXPECT_EQ((t->open(0x42), t->error()), 0);
    const int32_t count = t->call(NX_OP_RECORDS);
    for (size_t k = 0; k < 4; ++k) {
        const int32_t entries = t->with_key(NX_OP_RECORDS_KEY, k);
        t->with_key(NX_OP_SET_KEY, k);
        int32_t seen = 0;
        for (; t->call(NX_OP_NEXT), t->error() == 0; ++seen) {
            torn += !intact(*t);
            if (k == 0)
                records[t->get(linkary::kLocation, 128)] = t->get(linkary::kDescription, 60);
        }
        EXPECT_EQ(t->error(), 33);
        EXPECT_EQ(seen, entries) << path << " key " << k;
        EXPECT_EQ(entries, count) << path << " key " << k; // no key of the catalogue omits records
    }
    t->call(NX_OP_SET_FILE);
    int32_t seen = 0;
    while (t->call(NX_OP_NEXT), t->error() == 0)
        ++seen;
    EXPECT_EQ(seen, count) << path << " in file order";
    EXPECT_EQ((t->call(NX_OP_CLOSE), t->error()), 0);
    return records;
}

void check_integrity(const std::string &path)
{
    FileUse f;
    ASSERT_EQ(f.open(path, {}, kShareDenyNone | kAccessReadWrite), 0);
    const CheckReport r = check_file(*f.get());
    f->end_operation();
    for (const std::string &p : r.problems)
        ADD_FAILURE() << path << ": " << p;
}

class Worker {
public:
    Worker(const std::string &dir, const std::string &id, int seconds, unsigned seed)
    {
        const std::string secs = std::to_string(std::max(seconds, 1)), s = std::to_string(seed);
        pid_ = fork();
        if (pid_ == 0) {
            execl(VRX_STATION, VRX_STATION, "soak", dir.c_str(), id.c_str(), secs.c_str(), s.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    void kill_now()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // The exit status once it ended by itself.
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

TEST(Soak, EightStationsWithKills)
{
    const char *env = std::getenv("VRX_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 30;
    constexpr int kStations = 8;
    ScratchDir dir(stations_folder());
    ASSERT_FALSE(dir.path().empty()) << "cannot make a folder in " << stations_folder();
    for (const char *name : {"A.VRX", "B.VRX"}) {
        auto t = linkary::declare(dir.file(name));
        ASSERT_EQ((t->call(NX_OP_CREATE), t->error()), 0);
    }
    const char *second = std::getenv("VRX_STATIONS_DIR2");
    const std::string other_way =
        second && *second ? std::string(second) + "/" + std::filesystem::path(dir.path()).filename().string() : dir.path();
    ASSERT_TRUE(std::filesystem::exists(other_way + "/A.VRX")) << other_way << " is not " << dir.path();
    auto folder = [&](int i) { return i % 2 ? other_way : dir.path(); };

    std::mt19937 rng(std::random_device{}());
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<int> generation(kStations, 0);
    auto id = [&](int i) { return "w" + std::to_string(i) + "g" + std::to_string(generation[size_t(i)]); };
    for (int i = 0; i < kStations; ++i)
        workers.push_back(std::make_unique<Worker>(folder(i), id(i), seconds, rng()));

    int kills = 0;
    while (Clock::now() + std::chrono::seconds(3) < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 1500));
        const int i = int(rng() % kStations);
        workers[size_t(i)]->kill_now();
        ++kills;
        ++generation[size_t(i)];
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - Clock::now()).count();
        workers[size_t(i)] = std::make_unique<Worker>(folder(i), id(i), int(left), rng());
    }
    for (auto &w : workers)
        EXPECT_EQ(w->wait(), 0);

    Expected e;
    for (int i = 0; i < kStations; ++i)
        for (int g = 0; g <= generation[size_t(i)]; ++g)
            read_log(dir.file("log-w" + std::to_string(i) + "g" + std::to_string(g)), e);
    std::printf("soak: %d stations, %d s, %ld operations (%ld records read, %ld transactions over both files "
                "committed), %d kills, %zu operations undecided at a kill\n",
                kStations, seconds, e.operations, e.reads, e.transactions, kills, e.uncertain.size());
    EXPECT_EQ(e.torn, 0) << "torn records read by the stations";
    for (const std::string &m : e.missing)
        ADD_FAILURE() << "a station missed its own committed record: " << m;
    EXPECT_GT(e.operations, 0);

    check_integrity(dir.file("A.VRX"));
    check_integrity(dir.file("B.VRX"));
    long torn = 0;
    auto a = walk(dir.file("A.VRX"), torn);
    auto b = walk(dir.file("B.VRX"), torn);
    EXPECT_EQ(torn, 0);

    // The operation a killed station had begun may have been committed or not, but whole.
    std::set<std::string> undecided;
    for (const Op &op : e.uncertain) {
        undecided.insert(op.key);
        Expected after = e;
        apply(after, op);
        auto state = [&](const std::map<std::string, std::string> &m) {
            auto it = m.find(op.key);
            return it == m.end() ? std::string("(none)") : it->second;
        };
        const bool before_a = state(a) == state(e.a), after_a = state(a) == state(after.a);
        EXPECT_TRUE(before_a || after_a) << op.kind << " " << op.key << ": " << state(a);
        if (op.kind == "txn") {
            const bool before_b = state(b) == state(e.b), after_b = state(b) == state(after.b);
            EXPECT_TRUE((before_a && before_b) || (after_a && after_b))
                << "a transaction half done: " << op.key << " A " << state(a) << " B " << state(b)
                << "; the end of its station's log:\n" << log_tail(dir.file("log-" + op.key.substr(0, op.key.find('-'))));
        }
    }
    for (auto *pair : {&a, &b}) {
        const auto &actual = *pair;
        const auto &expected = pair == &a ? e.a : e.b;
        for (const auto &[k, v] : expected)
            if (!undecided.count(k)) {
                auto it = actual.find(k);
                EXPECT_TRUE(it != actual.end() && it->second == v)
                    << "committed " << k << "=" << v << " is " << (it == actual.end() ? "gone" : it->second);
            }
        for (const auto &[k, v] : actual)
            if (!undecided.count(k) && !expected.count(k))
                ADD_FAILURE() << "uncommitted " << k << "=" << v << " is present";
    }
}

} // namespace
} // namespace vrx::test
