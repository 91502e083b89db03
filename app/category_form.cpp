// UPDATE_CAT, SAVECATEGORY, RENAMECATEGORY, DELETECATEGORY and CATEGORYINUSE.
#include "category_form.h"

#include "form_design.h"
#include "form_writes.h"
#include "location_form.h"
#include "messages.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxui/window.h"

#include <algorithm>
#include <cstring>

namespace linkary {
namespace {

using nx::ui::Binding;
using nx::ui::Control;
using nx::ui::ControlKind;

enum Kind { kReferencedDelete = 13, kUpdateError = 15, kConfirmDelete = 32 };

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How a location's category stands to a name: the same bytes, the same but for letter case (the
// key cannot tell them apart), or another name (the key has gone past the name).
enum class Match { Exact, OtherCase, Past };
Match match(std::span<const uint8_t> record, const CategoryImage &name) {
    const auto *c = reinterpret_cast<const char *>(record.data()) + url::CATEGORY.offset;
    const auto *n = reinterpret_cast<const char *>(name.data());
    if (std::memcmp(c, n, name.size()) == 0)
        return Match::Exact;
    for (size_t i = 0; i < name.size(); ++i)
        if (fold(c[i]) != fold(n[i]))
            return Match::Past;
    return Match::OtherCase;
}

// CATEGORYINUSE and RENAMECATEGORY read locations through the LINKARY buffers; whoever called
// them (the location form, through the category list) finds its own values there again.
class KeepLinkaryBuffers {
public:
    KeepLinkaryBuffers() { kept_.take(); }
    ~KeepLinkaryBuffers() { kept_.give(); }
    KeepLinkaryBuffers(const KeepLinkaryBuffers &) = delete;
    KeepLinkaryBuffers &operator=(const KeepLinkaryBuffers &) = delete;

private:
    LinkaryCopy kept_;
};

// Sets LINKARY's category order at `name`; each call of next_user() then answers the next location
// filed exactly under it, skipping those in other letter case, until the key passes the name.
class UsersOf {
public:
    explicit UsersOf(const CategoryImage &name) : name_(name), links_(LINKARY) {
        clear_linkary(LinkaryRecord, siteinfo_buffer());
        std::copy(name.begin(), name.end(), LinkaryRecord.begin() + url::CATEGORY.offset);
        links_.set(url::K_CATEGORY, url::K_CATEGORY);
    }
    bool next_user() {
        for (;;) {
            links_.next();
            if (nx::Table::error() != 0)
                return false;
            switch (match(LinkaryRecord, name_)) {
            case Match::Exact: return true;
            case Match::OtherCase: continue;
            case Match::Past: return false;
            }
        }
    }
    nx::Table &table() { return links_; }

private:
    CategoryImage name_;
    nx::Table links_;
};

CategoryImage current_name() {
    CategoryImage name;
    std::copy_n(CategoriesRecord.begin(), name.size(), name.begin());
    return name;
}

// Holds LINKARY open for one procedure through its use count.
struct UseLinkary {
    UseLinkary() { use_table(LINKARY, LinkaryUseCount); }
    ~UseLinkary() { release_table(LINKARY, LinkaryUseCount); }
    UseLinkary(const UseLinkary &) = delete;
    UseLinkary &operator=(const UseLinkary &) = delete;
};

} // namespace

int category_in_use() {
    KeepLinkaryBuffers keep;
    UsersOf users(current_name());
    if (!users.next_user())
        return 0;
    show_warning(kReferencedDelete, "LINKARY");
    return 1;
}

int rename_category(const CategoryImage &old_name) {
    KeepLinkaryBuffers keep;
    const CategoryImage new_name = current_name();
    UsersOf users(old_name);
    while (users.next_user()) {
        std::copy(new_name.begin(), new_name.end(), LinkaryRecord.begin() + url::CATEGORY.offset);
        users.table().put();
        if (nx::Table::error() != 0) {
            show_warning(kUpdateError, "LINKARY");
            return 1;
        }
    }
    return 0;
}

int save_category(const CategoryImage &saved, const std::string &position) {
    nx::Table cats(CATEGORIES), links(LINKARY);
    nx::Table *const tables[] = {&cats, &links};
    const CategoryImage edited = current_name();
    UseLinkary using_linkary;
    return save_record({.table = cats, .tables = tables, .file = "Categories", .position = position,
                        .restore_edited = [&] { std::copy(edited.begin(), edited.end(), CategoriesRecord.begin()); },
                        .changed = [&] { return current_name() != saved; },
                        .more_writes = [&] { return edited != saved ? rename_category(saved) : 0; }});
}

int delete_category(const std::string &position) {
    nx::Table cats(CATEGORIES), links(LINKARY);
    nx::Table *const tables[] = {&cats, &links};
    UseLinkary using_linkary;
    return delete_record(cats, tables, "Categories", position, [] { return category_in_use() != 0; });
}

void update_cat() {
    const int32_t request = take_request();
    use_table(CATEGORIES, CategoriesUseCount);
    nx::Table cats(CATEGORIES);
    // The form edits its own copy and hands it to the shared buffer around its file statements,
    // as the location form does (location_form.cpp): other lists stay live meanwhile.
    CategoryImage working = current_name();
    auto to_shared = [&] { std::copy(working.begin(), working.end(), CategoriesRecord.begin()); };
    const CategoryImage saved = working;
    const std::string position = request == req::Insert ? std::string() : cats.position();

    int32_t response = resp::Cancelled;
    if (request == req::Delete) {
        if (show_warning(kConfirmDelete) == button::Ok)
            response = delete_with_retry(to_shared, [&] { return delete_category(position); });
    } else {
        std::array<char, 40> action{};
        put_action_line(action, request);
        const std::array<Control, 5> controls{{
            {.kind = ControlKind::Prompt, .text = "&Category:", .x = 14, .y = 16},
            {.id = kCatFormName, .kind = ControlKind::Entry, .x = 55, .y = 15, .picture = "@s15",
             .bind = Binding::to(std::span<uint8_t>(working))},
            {.id = kCatFormActionLine, .kind = ControlKind::Text, .x = 5, .y = 35, .picture = "@s40",
             .bind = Binding::to(action)},
            {.id = kCatFormOk, .kind = ControlKind::Button, .text = "OK", .x = 35, .y = 48, .w = 40, .h = 12,
             .flags = nx::ui::kDefault},
            {.id = kCatFormCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 80, .y = 48, .w = 40, .h = 12},
        }};
        const nx::ui::WindowDesc window{.label = kCategoryFormLabel, .caption = "Categories Record Details",
                                        .kind = nx::ui::WindowKind::Separate, .w = 155, .h = 80, .centred = true,
                                        .controls = controls};
        response = run_form(FormDesign{.window = window, .ok = kCatFormOk, .cancel = kCatFormCancel,
                                       .first_field = kCatFormName, .table = cats, .unique_key = cat::K_CATEGORY,
                                       .unique_key_name = "CAT:K_Category", .to_shared = to_shared,
                                       .from_shared = [&] { working = current_name(); },
                                       .save = [&] { return save_category(saved, position); },
                                       .unsaved = [&] { return working != saved; }},
                            request);
    }
    to_shared();
    release_table(CATEGORIES, CategoriesUseCount);
    give_response(response);
}

} // namespace linkary
