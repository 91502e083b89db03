// UPDATE_CAT, SAVECATEGORY, RENAMECATEGORY, DELETECATEGORY and CATEGORYINUSE.
#include "category_form.h"

#include "location_form.h"
#include "messages.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"
#include "nxui/window.h"

#include <algorithm>
#include <cstring>

namespace linkary {
namespace {

using nx::ui::Binding;
using nx::ui::Control;
using nx::ui::ControlKind;
using nx::ui::Event;

enum Kind { kReferencedDelete = 13, kInsertError = 14, kUpdateError = 15, kChangeAgain = 16, kDeleteError = 17,
            kDeleteAgain = 18, kDuplicateKey = 24, kConfirmDelete = 32, kSaveChanges = 33 };
constexpr int kDuplicate = 40;
constexpr uint16_t kTransactionSeconds = 2;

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
    KeepLinkaryBuffers() : record_(LinkaryRecord) {
        const std::span<char> memo = siteinfo_buffer();
        std::copy_n(memo.begin(), std::min(memo.size(), memo_.size()), memo_.begin());
    }
    ~KeepLinkaryBuffers() {
        LinkaryRecord = record_;
        const std::span<char> memo = siteinfo_buffer();
        std::copy_n(memo_.begin(), std::min(memo.size(), memo_.size()), memo.begin());
    }
    KeepLinkaryBuffers(const KeepLinkaryBuffers &) = delete;
    KeepLinkaryBuffers &operator=(const KeepLinkaryBuffers &) = delete;

private:
    LinkaryImage record_;
    SiteInfoImage memo_{};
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
    const CategoryImage edited = current_name();
    UseLinkary using_linkary;
    nx::Transaction tx;
    if (tx.begin(kTransactionSeconds, {&cats, &links}) != 0) {
        show_warning(kUpdateError, "Categories");
        return 1;
    }
    cats.reget(position);
    if (nx::Table::error() != 0) {
        show_warning(kUpdateError, "Record Changed/Deleted by Another Station");
        tx.rollback();
        std::copy(edited.begin(), edited.end(), CategoriesRecord.begin());
        return 1;
    }
    if (current_name() != saved) {
        show_warning(kUpdateError, "Record Changed by Another Station");
        tx.rollback();
        cats.reget(position);
        return 1;
    }
    std::copy(edited.begin(), edited.end(), CategoriesRecord.begin());
    if (edited != saved && rename_category(saved) != 0) {
        tx.rollback();
        std::copy(edited.begin(), edited.end(), CategoriesRecord.begin());
        return 1;
    }
    cats.put();
    if (nx::Table::error() == 0) {
        tx.commit();
        return 0;
    }
    show_warning(kUpdateError, "Categories");
    tx.rollback();
    std::copy(edited.begin(), edited.end(), CategoriesRecord.begin());
    return 1;
}

int delete_category(const std::string &position) {
    nx::Table cats(CATEGORIES), links(LINKARY);
    UseLinkary using_linkary;
    nx::Transaction tx;
    if (tx.begin(kTransactionSeconds, {&cats, &links}) == 0) {
        cats.reget(position);
        if (category_in_use()) {
            tx.rollback();
            return 1;
        }
        cats.erase();
        if (nx::Table::error() == 0) {
            tx.commit();
            return 0;
        }
    }
    show_warning(kDeleteError, "Categories");
    tx.rollback();
    return 1;
}

void update_cat() {
    const int32_t own_request = PendingRequest;
    const int32_t entry_request = own_request;
    int32_t own_response = resp::Cancelled;
    PendingRequest = 0;
    LastResponse = 0;
    use_table(CATEGORIES, CategoriesUseCount);
    nx::Table cats(CATEGORIES);
    // The form edits its own copy and hands it to the shared buffer around its file statements,
    // as the location form does (location_form.cpp): other lists stay live meanwhile.
    CategoryImage working = current_name();
    auto to_shared = [&] { std::copy(working.begin(), working.end(), CategoriesRecord.begin()); };
    const CategoryImage saved = working;
    const std::string position = own_request == req::Insert ? std::string() : cats.position();
    auto finish = [&] {
        to_shared();
        release_table(CATEGORIES, CategoriesUseCount);
        LastResponse = own_response ? own_response : resp::Cancelled;
    };

    if (own_request == req::Delete) {
        if (show_warning(kConfirmDelete) == button::Ok) {
            for (;;) {
                own_response = resp::Cancelled;
                nx::ui::busy(true);
                to_shared();
                const int failed = delete_category(position);
                nx::ui::busy(false);
                if (!failed) {
                    own_response = resp::Completed;
                    break;
                }
                if (show_warning(kDeleteAgain) != button::Yes)
                    break;
            }
        }
        return finish();
    }

    std::array<char, 40> action{};
    put_text(action, own_request == req::Insert ? "Record will be Added"
                     : own_request == req::Change ? "Record will be Changed"
                                                  : "");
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
    nx::ui::Window win(nx::ui::WindowDesc{.label = kCategoryFormLabel, .caption = "Categories Record Details",
                                          .kind = nx::ui::WindowKind::Separate, .w = 155, .h = 80, .centred = true,
                                          .controls = controls});

    auto save_insert = [&] {
        to_shared();
        cats.add();
        const int code = nx::Table::error();
        if (code == 0) {
            own_response = resp::Completed;
            return win.post(Event::CloseWindow);
        }
        if (code == kDuplicate) {
            if (cats.duplicate(cat::K_CATEGORY) == 1)
                show_warning(kDuplicateKey, "CAT:K_Category");
        } else {
            show_warning(kInsertError);
        }
        win.select(kCatFormName);
    };
    auto save_change = [&] {
        for (;;) {
            own_response = resp::Cancelled;
            nx::ui::busy(true);
            to_shared();
            const int failed = save_category(saved, position);
            working = current_name();  // after a conflict: the other station's version
            nx::ui::busy(false);
            if (!failed) {
                own_response = resp::Completed;
                return win.post(Event::CloseWindow);
            }
            win.display();
            const int answer = show_warning(kChangeAgain);
            if (answer == button::Yes)
                continue;
            if (answer == button::No)
                return win.post(Event::CloseWindow);
            return win.select(kCatFormName);
        }
    };

    while (win.accept()) {
        switch (win.event()) {
        case Event::OpenWindow:
            win.display();
            win.select(kCatFormName);
            break;
        case Event::GainFocus:
            win.display();
            break;
        case Event::Accepted:
            if (win.in_accept_all())
                break;
            if (win.control() == kCatFormOk) {
                if (entry_request == req::Insert || entry_request == req::Change)
                    win.accept_all();
                else
                    win.post(Event::Completed);
            } else if (win.control() == kCatFormCancel) {
                own_response = resp::Cancelled;
                win.post(Event::CloseWindow);
            }
            break;
        case Event::Completed:
            if (own_request == req::Change)
                save_change();
            else if (own_request == req::Insert)
                save_insert();
            break;
        case Event::CloseWindow:
            if (own_response == resp::Completed)
                break;
            if ((own_request == req::Insert || own_request == req::Change) && working != saved) {
                const int answer = show_warning(kSaveChanges);
                if (answer == button::Yes) {
                    win.post(Event::Accepted, kCatFormOk);
                    win.keep_open();
                } else if (answer == button::Cancel) {
                    win.select(kCatFormName);
                    win.keep_open();
                } else {
                    own_response = resp::Cancelled;
                }
            }
            break;
        default:
            break;
        }
    }
    finish();
}

} // namespace linkary
