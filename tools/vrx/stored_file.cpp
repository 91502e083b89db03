#include "stored_file.h"

#include "nxrun/shared_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vrxtool {

void warn_about_folder(const std::string &full_path)
{
    static bool warned = false; // once per run
    if (warned || nx::folder_warning_silenced())
        return;
    const std::string text = nx::shared_folder_warning(std::filesystem::path(full_path).parent_path().string());
    if (text.empty())
        return;
    warned = true;
    std::fprintf(stderr, "vrx: warning: %s\n", text.c_str());
}

int parse_table_name(const std::string &given, TableName &out)
{
    vrx::ResolvedName r;
    if (int e = vrx::resolve_name(given, r))
        return e;
    out.full_path = r.full_path;
    out.table = given.find(vrx::kTableSeparator) == std::string::npos ? std::string() : r.table;
    return 0;
}

StoredFile::~StoredFile()
{
    end();
    use_.reset();
}

int StoredFile::open(const std::string &full_path, std::string_view owner)
{
    warn_about_folder(full_path);
    // A file shorter than a header would read as a new, empty one; only an empty file is that.
    std::error_code ec;
    const auto size = std::filesystem::file_size(full_path, ec);
    if (!ec && size > 0 && size < vrx::kHeaderSize)
        return 36;
    try {
        if (int e = use_.open(full_path, owner, vrx::kAccessRead | vrx::kShareDenyNone))
            return e;
        // The header is first read by the first operation: a file that is no Vorlex file at all
        // is told apart here rather than looking like an empty one.
        if (!use_->validate_header()) {
            end();
            use_.reset();
            return 36;
        }
        return 0;
    } catch (const vrx::DamagedFile &) {
        use_.reset();
        return 90;
    }
}

int StoredFile::end()
{
    if (!use_)
        return 0;
    int rc = 0;
    try {
        rc = use_->end_operation();
    } catch (const vrx::DamagedFile &) {
        rc = 90;
    }
    return rc;
}

std::vector<std::string> StoredFile::tables() { return vrx::list_tables(file()); }

std::optional<vrx::Stored4> StoredFile::table_id(const std::string &table)
{
    const vrx::Item *it = file().find(vrx::name_key(table));
    if (!it || it->data().size() < 4)
        return std::nullopt;
    return vrx::stored_at(it->data());
}

vrx::Definition StoredFile::definition(const vrx::Stored4 &id)
{
    vrx::DefinitionReader reader([this, id](uint16_t c) -> std::optional<std::vector<uint8_t>> {
        const vrx::Item *it = file().find(vrx::definition_key(id, c));
        if (!it)
            return std::nullopt;
        return std::vector<uint8_t>(it->data().begin(), it->data().end());
    });
    return vrx::read_definition(reader);
}

std::string default_table(const std::vector<std::string> &tables)
{
    if (tables.size() == 1)
        return tables.front();
    if (std::find(tables.begin(), tables.end(), std::string(vrx::kDefaultTable)) != tables.end())
        return std::string(vrx::kDefaultTable);
    return {};
}

} // namespace vrxtool
