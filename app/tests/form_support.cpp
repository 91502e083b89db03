#include "form_support.h"

#include "browse_support.h"
#include "category_form.h"
#include "location_form.h"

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

} // namespace linkary::testing
