// SELECTCATEGORY, the "Select Default Category" list (a member of the browse family, browse.h).
// Call it with PendingRequest := Req:Select and a name in CAT:CATEGORY: it opens at that name, or
// the first after it, or on the last page. On Resp:Completed the picked name is in CAT:CATEGORY;
// on Resp:Cancelled the caller keeps its own value.
#pragma once

namespace linkary {

void select_category();

} // namespace linkary
