// The vrx tool's text backup against SQLite's command-line shell, in one run.
//
// The same LINKARY-shaped rows (215-byte record, a 500-byte memo, four case-insensitive keys) in
// the same order, for both:
//   load   vrx load of JSON lines into a new file, in one transaction; sqlite3 reading a script
//          of one transaction (the table, its four indexes, one INSERT a row), as a text backup
//          is restored; synchronous=FULL and a rollback journal, SQLite's defaults
//   dump   vrx dump (JSON lines, record order) to a file; sqlite3 -json of the whole table in
//          rowid order (the same order) to a file
// Each is run as a process, several times; the best time counts. Ratios: SQLite over vrx for the
// load (above 1 vrx is faster), vrx over SQLite for the dump (below 2 is the goal).
//
// Usage: vrx_tool_bench [records] [--runs N] [--dir DIR] [--keep]   (100,000 records, 3 runs, /tmp)
// --keep leaves the folder with the inputs and the files made (for profiling runs).
#include "linkary_rows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char *kSchema =
    R"({"table": "UNNAMED", "record_length": 215, "fields": [)"
    R"({"label": "URL:LOCATION", "type": "string", "offset": 0, "size": 128, "length": 128, "picture": "@S60"}, )"
    R"({"label": "URL:DESCRIPTION", "type": "string", "offset": 128, "size": 60, "length": 60, "picture": "@S60"}, )"
    R"({"label": "URL:CATEGORY", "type": "string", "offset": 188, "size": 15, "length": 15, "picture": "@S15"}, )"
    R"({"label": "URL:RATING", "type": "decimal", "offset": 203, "size": 2, "bytes": 2, "places": 0}, )"
    R"({"label": "URL:KEYWORD", "type": "string", "offset": 205, "size": 10, "length": 10, "picture": "@s10"}], )"
    R"("memos": [{"label": "URL:SITEINFO", "size": 500, "raw": false}], "keys": [)"
    R"({"label": "URL:K_LOCATION", "flags": 6, "components": [{"field": "URL:LOCATION", "descending": false}]}, )"
    R"({"label": "URL:K_CATEGORY", "flags": 5, "components": [{"field": "URL:CATEGORY", "descending": false}, )"
    R"({"field": "URL:LOCATION", "descending": false}]}, )"
    R"({"label": "URL:K_RATING", "flags": 5, "components": [{"field": "URL:RATING", "descending": false}, )"
    R"({"field": "URL:LOCATION", "descending": false}]}, )"
    R"({"label": "URL:K_KEYWORD", "flags": 5, "components": [{"field": "URL:KEYWORD", "descending": false}, )"
    R"({"field": "URL:LOCATION", "descending": false}]}]})";

constexpr const char *kSqliteTable =
    "PRAGMA journal_mode=DELETE;\nPRAGMA synchronous=FULL;\nBEGIN;\n"
    "CREATE TABLE linkary(location TEXT COLLATE NOCASE, description TEXT, category TEXT COLLATE NOCASE,"
    " rating INTEGER, keyword TEXT COLLATE NOCASE, siteinfo TEXT);\n"
    "CREATE UNIQUE INDEX k_location ON linkary(location);\n"
    "CREATE INDEX k_category ON linkary(category, location);\n"
    "CREATE INDEX k_rating ON linkary(rating, location);\n"
    "CREATE INDEX k_keyword ON linkary(keyword, location);\n";

// The rows hold letters, digits and URL punctuation only: no character needs an escape.
std::string json_line(const linkary_bench::Row &r, size_t recno)
{
    return "{\"recno\": " + std::to_string(recno) + ", \"URL:LOCATION\": \"" + r.location +
           "\", \"URL:DESCRIPTION\": \"" + r.description + "\", \"URL:CATEGORY\": \"" + r.category +
           "\", \"URL:RATING\": " + std::to_string(r.rating) + ", \"URL:KEYWORD\": \"" + r.keyword +
           "\", \"URL:SITEINFO\": \"" + r.memo + "\"}\n";
}

std::string sql_line(const linkary_bench::Row &r)
{
    return "INSERT INTO linkary VALUES('" + r.location + "','" + r.description + "','" + r.category + "'," +
           std::to_string(r.rating) + ",'" + r.keyword + "','" + r.memo + "');\n";
}

// Runs `argv` with standard input and output from and to the files given; its wall time in
// seconds, or a negative number when it failed.
double timed_run(const std::vector<std::string> &argv, const fs::path &in, const fs::path &out)
{
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0)
            ::_exit(120);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        return -1;
    }
    return s;
}

size_t lines_in(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    size_t n = 0;
    for (std::string l; std::getline(in, l);)
        n += l.find("URL:LOCATION") != std::string::npos || l.find("\"location\"") != std::string::npos;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    size_t records = 100000;
    int runs = 3;
    bool keep = false;
    fs::path base = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            base = argv[++i];
        else
            records = std::strtoul(argv[i], nullptr, 10);
    }
    char tmpl[] = "vrx-tool-bench-XXXXXX";
    const fs::path dir = base / tmpl;
    std::string dir_text = dir.string();
    if (!::mkdtemp(dir_text.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path work = dir_text;
    const fs::path schema = work / "linkary.json", jsonl = work / "records.jsonl", sql = work / "records.sql",
                   vrx_file = work / "LINKARY.VRX", db = work / "linkary.db", dumped = work / "dumped",
                   null_file = "/dev/null";
    {
        const auto rows = linkary_bench::make_rows(records, 7);
        std::ofstream(schema) << kSchema << "\n";
        std::ofstream j(jsonl, std::ios::binary), s(sql, std::ios::binary);
        s << kSqliteTable;
        for (size_t i = 0; i < rows.size(); ++i) {
            j << json_line(rows[i], i + 1);
            s << sql_line(rows[i]);
        }
        s << "COMMIT;\n";
    }
    std::printf("vrx tool against the sqlite3 shell: %zu LINKARY records, best of %d runs, in %s\n", records, runs,
                work.c_str());
    std::printf("input: %.1f MiB of JSON lines, %.1f MiB of SQL\n\n", double(fs::file_size(jsonl)) / (1 << 20),
                double(fs::file_size(sql)) / (1 << 20));

    const std::string vrx = VRX_PROGRAM;
    double load_vrx = 1e9, load_sql = 1e9, dump_vrx = 1e9, dump_sql = 1e9;
    bool ok = true;
    auto best = [&](double &into, double s) {
        ok = ok && s >= 0;
        if (s >= 0)
            into = std::min(into, s);
    };
    for (int r = 0; r < runs && ok; ++r) {
        fs::remove(vrx_file);
        fs::remove(db);
        best(load_vrx, timed_run({vrx, "load", vrx_file.string(), "--schema", schema.string()}, jsonl, null_file));
        best(load_sql, timed_run({"sqlite3", db.string()}, sql, null_file));
    }
    for (int r = 0; r < runs && ok; ++r) {
        best(dump_vrx, timed_run({vrx, "dump", vrx_file.string()}, null_file, dumped));
        best(dump_sql, timed_run({"sqlite3", "-json", db.string(), "SELECT * FROM linkary ORDER BY rowid"},
                                 null_file, work / "dumped.json"));
    }
    if (ok && (lines_in(dumped) != records || lines_in(work / "dumped.json") != records)) {
        std::fprintf(stderr, "a dump does not hold %zu records\n", records);
        ok = false;
    }
    if (ok) {
        std::printf("| %zu records | vrx | sqlite3 | ratio | target |\n|---|---|---|---|---|\n", records);
        std::printf("| load, one transaction | %.3f s | %.3f s | %.2f (sqlite3 / vrx) | >= 1.5 |\n", load_vrx, load_sql,
                    load_sql / load_vrx);
        std::printf("| dump, record order | %.3f s | %.3f s | %.2f (vrx / sqlite3) | <= 2 |\n", dump_vrx, dump_sql,
                    dump_vrx / dump_sql);
        std::printf("\nfile sizes: %.2f MiB (vrx), %.2f MiB (SQLite)\n", double(fs::file_size(vrx_file)) / (1 << 20),
                    double(fs::file_size(db)) / (1 << 20));
    }
    if (!keep)
        fs::remove_all(work);
    return ok ? 0 : 1;
}
