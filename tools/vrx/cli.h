// What every vrx command shares: its parsed command line, the owner, the way errors are told,
// and the table a FILE[\!TABLE] argument designates.
//
// Exit codes: 0 done (check: the file is sound), 1 the command failed (check: the file is not
// sound), 2 the command line was wrong or the file could not be checked at all.
#pragma once

#include "declaration.h"
#include "owner.h"
#include "stored_file.h"

#include "nxrun/files.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vrxtool {

inline constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;
// check: sound, but a stopped station left work for the next writer (a journal to replay,
// bytes behind the end to cut).
inline constexpr int kExitRecoveryDue = 3;

struct Invocation {
    std::string command;
    std::vector<std::string> args;   // positional arguments after the command
    std::optional<std::string> key, schema, owner_file;
    bool ask_owner = false, oem = false, jsonl = false, csv = false, replace = false, skip_duplicates = false;
    Secret owner;
    int input = 0; // where load reads its records (standard input)
};

// A file statement's error code: did(table.open(mode)) runs the statement, then reads the error
// it left (a statement answers its result, not its error).
inline int did(int32_t /*result*/) { return nx::Table::error(); }

// "vrx: NAME: error N: TEXT" on stderr (the text of nx::error_text); answers kExitFailed.
int report_error(const std::string &name, int code);
// "vrx: NAME: TEXT" on stderr; answers `exit`.
int report(const std::string &name, const std::string &text, int exit = kExitFailed);

// The table a FILE[\!TABLE] argument designates, with its stored definition.
struct StoredTable {
    TableName name;                  // full path; `table` filled in
    vrx::Definition definition;
    std::vector<uint32_t> build_marks; // per key: 0 complete, else the record it lacks entries from
    std::string descriptor_name() const; // "PATH\!TABLE", the name the driver is given
};
// Reads the stored definition through the engine; on failure reports and answers the exit code.
int find_table(const Invocation &inv, const std::string &arg, StoredTable &out);
// A declaration of the stored table, bound to the driver; null after reporting a failure.
std::unique_ptr<Declaration> declare(const Invocation &inv, const StoredTable &t);

int run_tables(Invocation &inv);
int run_schema(Invocation &inv);
int run_dump(Invocation &inv);
int run_load(Invocation &inv);
int run_check(Invocation &inv);
int run_build(Invocation &inv);
int run_pack(Invocation &inv);
int run_copy(Invocation &inv);
int run_rename(Invocation &inv);

// Help texts (help.cpp): the overview, and one per command (null for an unknown command).
const char *overview_help();
const char *command_help(const std::string &command);

} // namespace vrxtool
