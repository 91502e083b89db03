// What the form tests start on the runtime thread: a record put in the shared buffers as a browse
// puts it before a button, the request in PendingRequest, then the form (UPDATE_URL, UPDATE_CAT).
#pragma once

#include <string_view>

namespace linkary::testing {

void update_url_to_insert();                           // blank LINKARY buffers, Req:Insert
void update_url_to_change(std::string_view location);  // the stored record, Req:Change
void update_cat_to_insert();                           // blank CAT:CATEGORY, Req:Insert
void update_cat_to_change(std::string_view name);      // the stored category, Req:Change
void update_cat_to_delete(std::string_view name);      // the stored category, Req:Delete

} // namespace linkary::testing
