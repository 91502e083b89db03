#include "form_support.h"

#include "category_form.h"
#include "location_form.h"

#include "nxui/dialogs.h"

namespace linkary::testing {
namespace {

void open_with(void (*form)(), int32_t request) {
    PendingRequest = request;
    form();
}

} // namespace

void update_url_to_insert() {
    clear_linkary(LinkaryRecord, siteinfo_buffer());
    open_with(update_url, req::Insert);
}

void update_url_to_change(std::string_view location) {
    read_link(location);
    open_with(update_url, req::Change);
}

void update_cat_to_insert() {
    put_string(CategoriesRecord, cat::CATEGORY, "");
    open_with(update_cat, req::Insert);
}

void update_cat_to_change(std::string_view name) {
    read_category(name);
    open_with(update_cat, req::Change);
}

void update_cat_to_delete(std::string_view name) {
    read_category(name);
    open_with(update_cat, req::Delete);
}

Box typed_then_ok(std::string_view label, int field, std::string_view text, int ok) {
    open_settled(label);
    nx::ui::test::set_text(label, field, text);
    nx::ui::test::press(label, ok);
    Box box = answer_box(nx::ui::kOk);
    nx::ui::test::settle();
    return box;
}

} // namespace linkary::testing
