// A station for the multi-station tests: a separate process with its own registry of open files.
//
//   vrx_station                    reads commands on stdin, one per line, and answers each with
//                                  one line "<error> <text>" on stdout
//   vrx_station soak DIR ID SECONDS SEED
//                                  a soak worker on DIR/A.VRX and DIR/B.VRX (see shared_soak_test)
//
// Commands (S is a table slot 0..3; the slot's table is the catalogue's declaration):
//   decl S PATH            declare slot S over the file PATH        create S / open S MODE(hex)
//   add S LOC VALUE        fill and ADD           put S VALUE   PUT with a new value
//   get S LOC              GET by URL:K_LOCATION  next S / prev S / setfile S / setkey S
//   delete S  hold S  holdt S SECS  watch S  release S  lock S  lockt S SECS  unlock S
//   logout S  commit S  rollback S  stream S  flush S  close S  records S  send S TEXT
//   nolocks                every lock is granted (a file system without lock support)
//   die_at STAGE           _exit at that stage of a commit over several files
//   die_after_flushes N    _exit at the first write or flush after N more flushes
//   fail_writes SUFFIX CODE   writes to files whose path ends with SUFFIX fail with CODE (0: stop)
//   slot S N / slotof S    set / show the reader slot of slot S's file
//   txbegin SECS S...      the runtime's transaction over those tables   txcommit / txrollback
//   clock                  the runtime clock          exit  ends at once, closing nothing
//   cpu                    this process's processor time so far (user and system), microseconds
// Reads answer "<error> <location>|<value>|<intact 1/0>".
#include "shared_station.h"

#include "transactions.h"
#include "vorlex_driver.h"

#include "nxrun/faulty_fs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace vrx::test {
namespace {

// The real file system without the flushes (the tests kill processes, not machines), which
// can end the process at a chosen moment of a commit. With VRX_STATION_FLUSHES=1 the flushes are
// real: the client of a network mount may hold writes back until then.
class StationFileSystem : public UnflushedFileSystem {
public:
    int write_at(nx::os::Handle h, uint64_t o, std::span<const uint8_t> d) override
    {
        die_if_due();
        if (fail_code_) {
            const std::string &p = paths_[h];
            if (p.size() >= fail_suffix_.size() && p.ends_with(fail_suffix_))
                return fail_code_;
        }
        return UnflushedFileSystem::write_at(h, o, d);
    }
    int flush(nx::os::Handle h) override
    {
        die_if_due();
        if (flushes_left_ > 0)
            --flushes_left_;
        return real_flushes_ ? nx::os::posix().flush(h) : UnflushedFileSystem::flush(h);
    }
    void die_after_flushes(int n) { flushes_left_ = n; }
    int open(const std::string &p, nx::os::OpenMode m, nx::os::Handle &out) override
    {
        const int rc = UnflushedFileSystem::open(p, m, out);
        if (rc == 0)
            paths_[out] = p;
        return rc;
    }
    // Every later write to a file whose path ends with `suffix` fails with `code` (0: none).
    void fail_writes(std::string suffix, int code) { fail_suffix_ = std::move(suffix), fail_code_ = code; }

private:
    void die_if_due()
    {
        if (flushes_left_ == 0)
            _exit(0);
    }
    int flushes_left_ = -1;
    const bool real_flushes_ = [] {
        const char *e = std::getenv("VRX_STATION_FLUSHES");
        return e && std::string_view(e) == "1";
    }();
    std::map<nx::os::Handle, std::string> paths_;
    std::string fail_suffix_;
    int fail_code_ = 0;
};

StationFileSystem station_fs;
nx::os::FaultyFileSystem lockless_fs{station_fs};
std::string die_stage;

void die_at_stage(std::string_view stage)
{
    if (stage == die_stage)
        _exit(0);
}

std::string read_answer(Declaration &d)
{
    const int e = d.error();
    if (e)
        return std::to_string(e);
    return "0 " + d.get(linkary::kLocation, 128) + "|" + d.get(linkary::kDescription, 60) + "|" +
           (intact(d) ? "1" : "0");
}

int interactive()
{
    nx::os::ScopedFileSystem installed(station_fs);
    std::unique_ptr<nx::os::ScopedFileSystem> lockless;
    std::array<std::unique_ptr<Declaration>, 4> slot;
    std::array<std::unique_ptr<nx::Table>, 4> tables;
    nx::Transaction tx;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        unsigned s = 0;
        Declaration *d = nullptr;
        auto need_slot = [&] {
            in >> s;
            d = s < slot.size() ? slot[s].get() : nullptr;
            return d != nullptr;
        };
        std::string answer;
        auto simple = [&](uint16_t code) {
            d->call(code);
            answer = std::to_string(d->error());
        };
        if (cmd == "exit") {
            _exit(0);
        } else if (cmd == "decl") {
            std::string path;
            in >> s >> path;
            slot.at(s) = linkary::declare(path);
            tables.at(s) = std::make_unique<nx::Table>(*slot[s]->td());
            answer = "0";
        } else if (cmd == "nolocks") {
            lockless_fs.set_locks(nx::os::FaultyFileSystem::Locks::GrantAll);
            lockless = std::make_unique<nx::os::ScopedFileSystem>(lockless_fs);
            answer = "0";
        } else if (cmd == "die_at") {
            in >> die_stage;
            set_transaction_stage_hook(die_at_stage);
            answer = "0";
        } else if (cmd == "die_after_flushes") {
            int n = 0;
            in >> n;
            station_fs.die_after_flushes(n);
            answer = "0";
        } else if (cmd == "txbegin") {
            unsigned secs = 0;
            in >> secs;
            std::vector<nx::Table *> list;
            for (unsigned i; in >> i && i < tables.size() && tables[i];)
                list.push_back(tables[i].get());
            answer = std::to_string(tx.begin(uint16_t(secs), list));
        } else if (cmd == "txcommit") {
            answer = std::to_string(tx.commit());
        } else if (cmd == "txrollback") {
            answer = std::to_string(tx.rollback());
        } else if (cmd == "fail_writes") {
            std::string suffix;
            int code = 0;
            in >> suffix >> code;
            station_fs.fail_writes(suffix, code);
            answer = "0";
        } else if (cmd == "clock") {
            answer = "0 " + std::to_string(nx::clock_centiseconds());
        } else if (cmd == "cpu") {
            rusage use{};
            getrusage(RUSAGE_SELF, &use);
            const auto us = [](timeval t) { return long(t.tv_sec) * 1000000 + long(t.tv_usec); };
            answer = "0 " + std::to_string(us(use.ru_utime) + us(use.ru_stime));
        } else if (!need_slot()) {
            answer = "-1 no such slot";
        } else if (cmd == "create") {
            simple(NX_OP_CREATE);
        } else if (cmd == "open") {
            unsigned mode = 0x42;
            in >> std::hex >> mode;
            d->open(uint16_t(mode));
            answer = std::to_string(d->error());
        } else if (cmd == "add") {
            std::string loc, value;
            in >> loc >> value;
            fill(*d, loc, value);
            simple(NX_OP_ADD);
        } else if (cmd == "put") {
            std::string value;
            in >> value;
            fill(*d, d->get(linkary::kLocation, 128), value);
            simple(NX_OP_PUT);
        } else if (cmd == "get") {
            std::string loc;
            in >> loc;
            d->put(linkary::kLocation, 128, loc);
            d->with_key(NX_OP_GET_KEY, 0);
            answer = read_answer(*d);
        } else if (cmd == "next" || cmd == "prev") {
            d->call(cmd == "next" ? NX_OP_NEXT : NX_OP_PREVIOUS);
            answer = read_answer(*d);
        } else if (cmd == "setfile") {
            simple(NX_OP_SET_FILE);
        } else if (cmd == "setkey") {
            d->with_key(NX_OP_SET_KEY, 0);
            answer = std::to_string(d->error());
        } else if (cmd == "holdt" || cmd == "lockt") {
            unsigned secs = 0;
            in >> secs;
            d->call(cmd == "holdt" ? NX_OP_HOLD_TIMED : NX_OP_LOCK_TIMED, nx::kit::ArgWriter().u16(uint16_t(secs)));
            answer = std::to_string(d->error());
        } else if (cmd == "slot" || cmd == "slotof") {
            auto *t = static_cast<VrxTable *>(d->td()->driver_object);
            if (!t || !t->file) {
                answer = "-1 not open";
            } else {
                unsigned n = 0;
                if (cmd == "slot" && in >> n)
                    t->vf().set_reader_slot(n);
                answer = "0 " + std::to_string(t->vf().reader_slot());
            }
        } else if (cmd == "records") {
            const int32_t n = d->call(NX_OP_RECORDS);
            answer = std::to_string(d->error()) + " " + std::to_string(n);
        } else if (cmd == "send") {
            std::string text;
            std::getline(in >> std::ws, text);
            answer = "0 " + d->send(text);
        } else {
            static const std::map<std::string, uint16_t> codes = {
                {"delete", NX_OP_DELETE}, {"hold", NX_OP_HOLD},       {"watch", NX_OP_WATCH},
                {"release", NX_OP_RELEASE}, {"lock", NX_OP_LOCK},     {"unlock", NX_OP_UNLOCK},
                {"logout", NX_OP_LOGOUT}, {"commit", NX_OP_COMMIT},   {"rollback", NX_OP_ROLLBACK},
                {"stream", NX_OP_STREAM}, {"flush", NX_OP_FLUSH},     {"close", NX_OP_CLOSE},
            };
            auto it = codes.find(cmd);
            if (it == codes.end())
                answer = "-1 unknown command";
            else
                simple(it->second);
        }
        std::cout << answer << std::endl;
    }
    return 0;
}

// ---- The soak worker -------------------------------------------------------------------------
// Log lines (each one write, so a kill never leaves half a line):
//   B add KEY VALUE | B put KEY VALUE | B del KEY | B txn KEY VALUE     an operation begins
//   C                                                                 a transaction's COMMIT begins
//   D | F code                                                        it was committed / failed
//   R n t                                                             n records read, t torn
//   X KEY code                                                        a record it added is gone
//   E                                                                 the worker ended by itself
class Log {
public:
    explicit Log(const std::string &path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
    ~Log() { ::close(fd_); }
    void line(const std::string &s)
    {
        const std::string l = s + "\n";
        if (::write(fd_, l.data(), l.size()) != ssize_t(l.size()))
            _exit(3);
    }
    void result(int rc) { line(rc ? "F " + std::to_string(rc) : "D"); }

private:
    int fd_;
};

int soak(const std::string &dir, const std::string &id, int seconds, unsigned seed)
{
    nx::os::ScopedFileSystem installed(station_fs);
    auto a = linkary::declare(dir + "/A.VRX");
    auto b = linkary::declare(dir + "/B.VRX");
    a->send("TCF=" + dir + "/control.tcf");
    if (a->open(0x42) || a->error() || (b->open(0x42), b->error()))
        return 2;
    nx::Table ta{*a->td()}, tb{*b->td()};
    Log log(dir + "/log-" + id);
    std::mt19937 rng(seed);
    std::vector<std::string> live; // this worker's single records in A
    int serial = 0;
    const uint32_t end = nx::clock_centiseconds() + uint32_t(seconds) * 100;
    auto value = [&] { return "v" + std::to_string(rng() % 100000); };
    auto pick = [&]() -> std::string {
        return live.empty() ? std::string() : live[rng() % live.size()];
    };
    auto drop = [&](const std::string &k) { std::erase(live, k); };
    while (int32_t(nx::clock_centiseconds() - end) < 0) {
        const unsigned r = rng() % 100;
        if (r < 30) {
            const std::string k = id + "-a" + std::to_string(++serial), v = value();
            log.line("B add " + k + " " + v);
            fill(*a, k, v);
            a->call(NX_OP_ADD);
            log.result(a->error());
            if (!a->error())
                live.push_back(k);
        } else if (r < 55) {
            const std::string k = pick();
            if (k.empty())
                continue;
            a->put(linkary::kLocation, 128, k);
            a->with_key(NX_OP_GET_KEY, 0);
            if (a->error()) {
                log.line("X " + k + " " + std::to_string(a->error())); // a committed record is missing
                continue;
            }
            if (!intact(*a)) {
                log.line("R 1 1");
                continue;
            }
            if (r < 45) {
                const std::string v = value();
                log.line("B put " + k + " " + v);
                fill(*a, k, v);
                a->call(NX_OP_PUT);
            } else {
                log.line("B del " + k);
                a->call(NX_OP_DELETE);
                if (!a->error())
                    drop(k);
            }
            log.result(a->error());
        } else if (r < 80) {
            Declaration &d = rng() % 2 ? *a : *b;
            d.with_key(NX_OP_SET_KEY, 0);
            int n = 0, torn = 0;
            for (int i = 0; i < 40; ++i) {
                d.call(NX_OP_NEXT);
                if (d.error())
                    break;
                ++n;
                torn += !intact(d);
            }
            log.line("R " + std::to_string(n) + " " + std::to_string(torn));
        } else {
            const std::string k = id + "-t" + std::to_string(++serial), v = value();
            log.line("B txn " + k + " " + v);
            nx::Transaction tx;
            int rc = tx.begin(5, {&ta, &tb});
            if (rc == 0) {
                fill(*a, k, v);
                a->call(NX_OP_ADD);
                rc = a->error();
                if (rc == 0) {
                    fill(*b, k, v);
                    b->call(NX_OP_ADD);
                    rc = b->error();
                }
                if (rc) {
                    tx.rollback();
                } else {
                    log.line("C");
                    rc = tx.commit();
                }
            }
            log.result(rc);
        }
    }
    a->call(NX_OP_CLOSE);
    b->call(NX_OP_CLOSE);
    log.line("E");
    return 0;
}

} // namespace
} // namespace vrx::test

int main(int argc, char **argv)
{
    if (argc == 6 && std::string_view(argv[1]) == "soak")
        return vrx::test::soak(argv[2], argv[3], std::atoi(argv[4]), unsigned(std::strtoul(argv[5], nullptr, 10)));
    return vrx::test::interactive();
}
