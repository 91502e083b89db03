// Shared pieces of the browse and form tests: catalogues written to real table files before the
// program runs, and short ways to read what a browse window shows.
#pragma once

#include "browse.h"
#include "dictionary.h"
#include "program_support.h"

#include "nxui/automation.h"

#include <functional>
#include <string>
#include <vector>

namespace linkary::testing {

// Adds the records to LINKARY (created when missing) and closes it again.
void write_links(const std::vector<LinkRecord> &links);
void write_categories(const std::vector<std::string> &names);
// "http://site001.example/" ... in key order, rating i % 100, category "C" + i / 10.
std::vector<LinkRecord> numbered_links(int n);
// Every location of LINKARY in location order, read straight from the file.
std::vector<LinkRecord> stored_links();
std::vector<std::string> stored_categories();

// Runs `procedure` as the program's body with both tables held open as the frame holds them,
// and `driver` beside it. Registers the browse procedures first.
int run_with_tables(const std::function<void()> &procedure, const std::function<void()> &driver);

// The first column of every row a browse shows.
std::vector<std::string> first_column(std::string_view label);
int highlighted(std::string_view label);  // the highlighted row, 1-based
int page_size(std::string_view label);
// Waits for the window and lets it settle.
bool open_settled(std::string_view label);

} // namespace linkary::testing

namespace linkary::testing {
// The message box on screen: waits for it, notes its title and text, and answers it.
struct Box {
    std::string title, text;
};
Box answer_box(int button_code);
// Reads the record with this location into the LINKARY buffers, as a browse does before a button.
bool read_link(std::string_view location);
bool read_category(std::string_view name);
// Fills the frame's procedure table with the browses, as the program does when it starts.
void register_form_procedures_for_tests();
} // namespace linkary::testing
