// What the form tests start on the runtime thread: a record put in the shared buffers as a browse
// puts it before a button, the request in PendingRequest, then the form (UPDATE_URL, UPDATE_CAT).
#pragma once

#include "browse_support.h"

#include <string_view>

namespace linkary::testing {

void update_url_to_insert();                           // blank LINKARY buffers, Req:Insert
void update_url_to_change(std::string_view location);  // the stored record, Req:Change
void update_cat_to_insert();                           // blank CAT:CATEGORY, Req:Insert
void update_cat_to_change(std::string_view name);      // the stored category, Req:Change
void update_cat_to_delete(std::string_view name);      // the stored category, Req:Delete

// Waits for the form `label`, types `text` into `field`, presses `ok` and answers the message the
// save then shows with OK: that message.
Box typed_then_ok(std::string_view label, int field, std::string_view text, int ok);

} // namespace linkary::testing
