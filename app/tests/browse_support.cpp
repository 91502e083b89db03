#include "browse_support.h"

#include "form_procedures.h"
#include "table_use.h"

#include "nxrun/files.h"

#include <cstdio>

namespace linkary::testing {
namespace t = nx::ui::test;

namespace {
void open_or_create(nx::Table &table) {
    table.open(0x42);
    if (nx::Table::error() == 2) {
        table.create();
        table.open(0x42);
    }
}
} // namespace

void write_links(const std::vector<LinkRecord> &links) {
    nx::Table table(LINKARY);
    open_or_create(table);
    table.stream(); // one commit for all: catalogues of thousands are written in a moment
    for (const LinkRecord &l : links) {
        store(l, LinkaryRecord, siteinfo_buffer());
        table.add();
    }
    table.flush();
    table.close();
}

void write_categories(const std::vector<std::string> &names) {
    nx::Table table(CATEGORIES);
    open_or_create(table);
    for (const std::string &n : names) {
        put_string(CategoriesRecord, cat::CATEGORY, n);
        table.add();
    }
    table.close();
}

std::vector<LinkRecord> numbered_links(int n) {
    std::vector<LinkRecord> out;
    for (int i = 1; i <= n; ++i) {
        char location[64];
        std::snprintf(location, sizeof location, "http://site%04d.example/", i);
        out.push_back(LinkRecord{.location = location, .description = "Site " + std::to_string(i),
                                 .category = "C" + std::to_string(i / 10), .keyword = "http", .siteinfo = {},
                                 .rating = i % 100});
    }
    return out;
}

std::vector<LinkRecord> stored_links() {
    nx::Table table(LINKARY);
    const bool was_open = LinkaryUseCount > 0;
    if (!was_open)
        open_or_create(table);
    std::vector<LinkRecord> out;
    table.set(url::K_CATEGORY);  // every record, blank locations too
    while (table.next() == 0 && nx::Table::error() == 0)
        out.push_back(load(LinkaryRecord, siteinfo_buffer()));
    if (!was_open)
        table.close();
    return out;
}

std::vector<std::string> stored_categories() {
    nx::Table table(CATEGORIES);
    const bool was_open = CategoriesUseCount > 0;
    if (!was_open)
        open_or_create(table);
    std::vector<std::string> out;
    table.set(cat::K_CATEGORY);
    while (table.next() == 0 && nx::Table::error() == 0)
        out.emplace_back(get_string(CategoriesRecord, cat::CATEGORY));
    if (!was_open)
        table.close();
    return out;
}

int run_with_tables(const std::function<void()> &procedure, const std::function<void()> &driver) {
    register_form_procedures();
    return run_program(
        [&] {
            use_table(CATEGORIES, CategoriesUseCount);
            use_table(LINKARY, LinkaryUseCount);
            procedure();
            release_table(CATEGORIES, CategoriesUseCount);
            release_table(LINKARY, LinkaryUseCount);
        },
        driver);
}

std::vector<std::string> first_column(std::string_view label) {
    std::vector<std::string> out;
    for (const std::string &row : t::rows(label, kBrowseList))
        out.push_back(row.substr(0, row.find('|')));
    return out;
}

int highlighted(std::string_view label) {
    nx::ui::Window *w = t::find(label);
    return w ? w->current_row(kBrowseList) : -1;
}

int page_size(std::string_view label) {
    nx::ui::Window *w = t::find(label);
    return w ? w->page_size(kBrowseList) : -1;
}

bool open_settled(std::string_view label) {
    const bool open = t::wait_window(label);
    t::settle();
    return open;
}

} // namespace linkary::testing

namespace linkary::testing {

Box answer_box(int button_code) {
    Box box;
    // The box's window is listed before its text is in it.
    if (!t::wait_until([] { return !t::message_text().empty(); }))
        return box;
    if (nx::ui::Window *w = t::find("MESSAGE$BOX"))
        box.title = w->caption();
    box.text = t::message_text();
    // No wait after the answer: when it ends the program, this thread ends at its next wait.
    t::answer_message(button_code);
    return box;
}

bool read_link(std::string_view location) {
    clear_linkary(LinkaryRecord, siteinfo_buffer());
    put_string(LinkaryRecord, url::LOCATION, location);
    nx::Table(LINKARY).get(url::K_LOCATION);
    return nx::Table::error() == 0;
}

void register_form_procedures_for_tests() { register_form_procedures(); }

bool read_category(std::string_view name) {
    put_string(CategoriesRecord, cat::CATEGORY, name);
    nx::Table(CATEGORIES).get(cat::K_CATEGORY);
    return nx::Table::error() == 0;
}

} // namespace linkary::testing
