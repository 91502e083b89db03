// The help texts. The man page vrx.1 says the same at more length.
#include "cli.h"

#include <cstring>

namespace vrxtool {
namespace {

struct Help {
    const char *command;
    const char *text;
};

constexpr Help kHelp[] = {
    {"tables", "usage: vrx tables FILE\n"
               "Prints the names of the tables in a Vorlex file, one a line.\n"
               "example: vrx tables LINKARY.VRX\n"},
    {"schema", "usage: vrx schema FILE[\\!TABLE]\n"
               "Prints the table's stored definition as one JSON object: record length, fields,\n"
               "memos and keys. The output is what `vrx load --schema` reads.\n"
               "example: vrx schema LINKARY.VRX > linkary.schema.json\n"},
    {"dump", "usage: vrx dump FILE[\\!TABLE] [--key LABEL] [--jsonl | --csv] [--oem]\n"
             "Prints every record, in file order or in the order of the key LABEL: one JSON\n"
             "object a line (--jsonl, the default) or CSV with a header line (--csv).\n"
             "--oem reads a table whose text is kept in the OEM character set.\n"
             "example: vrx dump LINKARY.VRX --key URL:K_CATEGORY > linkary.jsonl\n"},
    {"load", "usage: vrx load FILE[\\!TABLE] --schema SCHEMA.json [--replace] [--skip-duplicates] [--oem]\n"
             "Adds the records read as JSON lines from standard input to the table, creating the\n"
             "table from the schema when it is not there (an existing table must have the same\n"
             "definition). All records go in one transaction: a failure loads nothing, and a\n"
             "duplicate key is reported with its line number and loads nothing unless\n"
             "--skip-duplicates is given. --replace puts the records in place of the table's\n"
             "records, with the schema's definition, in the same transaction: when it fails the\n"
             "old records are kept. The table is the schema's \"table\" unless FILE names one.\n"
             "example: vrx load NEW.VRX --schema linkary.schema.json < linkary.jsonl\n"},
    {"check", "usage: vrx check FILE [--oem]\n"
              "Checks every byte the format fixes (header, journal, zones, pages, slack) and the\n"
              "tree, then every table: counters against records, key entries against the values\n"
              "built from the records, memo chunks, definitions. Prints each finding, what a\n"
              "stopped station left unfinished, and a summary line; exits 0 when the file is\n"
              "sound, 1 when it is not, 2 when it could not be checked, 3 when it is sound but a\n"
              "pending journal or bytes behind its end wait for the next read-write open.\n"
              "example: vrx check LINKARY.VRX\n"},
    {"build", "usage: vrx build FILE[\\!TABLE] [--oem]\n"
              "Rebuilds every key of the table (of every table when FILE names none).\n"
              "example: vrx build LINKARY.VRX\n"},
    {"pack", "usage: vrx pack FILE\n"
             "Gives the file's unused space back to the file system. Needs the file to itself.\n"
             "example: vrx pack LINKARY.VRX\n"},
    {"copy", "usage: vrx copy FILE[\\!TABLE] TARGET [--replace]\n"
             "Copies the table to TARGET: OTHER.VRX\\!NAME, \\!NAME (the same file) or OTHER.VRX\n"
             "(same table name). An existing target table is only overwritten with --replace.\n"
             "example: vrx copy LINKARY.VRX 'BACKUP.VRX\\!LINKS2025'\n"},
    {"rename", "usage: vrx rename FILE[\\!TABLE] TARGET\n"
               "Renames the table within its file (TARGET \\!NEWNAME) or moves it to another file.\n"
               "example: vrx rename 'ALL.VRX\\!OLD' '\\!ARCHIVE'\n"},
};

constexpr const char *kOverview =
    "usage: vrx COMMAND ARGUMENTS [OPTIONS]\n"
    "Inspect, check, repair, dump and load Vorlex files.\n"
    "\n"
    "commands:\n"
    "  tables FILE                         the table names\n"
    "  schema FILE[\\!TABLE]                the stored definition as JSON\n"
    "  dump FILE[\\!TABLE]                  every record as JSON lines or CSV\n"
    "  load FILE[\\!TABLE] --schema S.json  records from JSON lines on standard input\n"
    "  check FILE                          integrity check; exit 0 sound, 1 not sound,\n"
    "                                      3 recovery due\n"
    "  build FILE[\\!TABLE]                 rebuild every key\n"
    "  pack FILE                           return unused space\n"
    "  copy FILE[\\!TABLE] TARGET           copy a table within or between files\n"
    "  rename FILE[\\!TABLE] TARGET         rename or move a table\n"
    "\n"
    "options of every command:\n"
    "  --owner            ask for the owner of an enciphered file (typed without echo)\n"
    "  --owner-file PATH  read the owner from the first line of PATH\n"
    "  --help             help on the command\n"
    "  --version          the program's version\n"
    "\n"
    "FILE without \\!TABLE means the file's only table (or UNNAMED). Quote the \\! for the\n"
    "shell: 'LINKARY.VRX\\!UNNAMED'.\n"
    "\n"
    "examples:\n"
    "  vrx tables LINKARY.VRX\n"
    "  vrx check LINKARY.VRX\n"
    "  vrx schema LINKARY.VRX > links.schema.json && vrx dump LINKARY.VRX > links.jsonl\n"
    "  vrx load RESTORED.VRX --schema links.schema.json < links.jsonl\n"
    "\n"
    "Run vrx COMMAND --help for more, or see vrx(1).\n";

} // namespace

const char *overview_help() { return kOverview; }

const char *command_help(const std::string &command)
{
    for (const Help &h : kHelp)
        if (command == h.command)
            return h.text;
    return nullptr;
}

} // namespace vrxtool
