// UPDATE_CAT, the form for one category, and the rules that link the two tables by name: a
// rename renames the category of every location filed under the old name (in the same
// transaction), and a category that a location uses cannot be deleted.
//
//   Req:Delete ─► kind 32 "Confirm Delete" ─ OK ─► DELETECATEGORY ─┬─ 0 ─► Completed
//                                         └ other ─► Cancelled     └─ 1 ─► kind 18: Yes again
//   Req:Insert / Req:Change: the update forms' loop (form_design.h), on the one field CAT:CATEGORY;
//   a duplicate name gives kind 24 "CAT:K_Category".
//
// Names are linked by exact comparison: a location whose category differs from the name only in
// letter case is neither renamed nor counted as a user, although the case-blind key finds it.
#pragma once

#include "dictionary.h"

#include <array>
#include <cstdint>
#include <string>

namespace linkary {

inline constexpr const char *kCategoryFormLabel = "UPDATE_CAT$FORMWINDOW";

enum CategoryFormControl { kCatFormName = 2, kCatFormActionLine = 3, kCatFormOk = 4, kCatFormCancel = 5 };

using CategoryImage = std::array<uint8_t, cat::kRecordLength>;

void update_cat();

// All answer 0 on success and 1 after telling the user (kinds 13, 15, 17); `position` is the
// file-order position of the category the form opened with.
int save_category(const CategoryImage &saved, const std::string &position);
int rename_category(const CategoryImage &old_name);   // the new name is in CAT:CATEGORY
int delete_category(const std::string &position);
int category_in_use();                                // uses CAT:CATEGORY

} // namespace linkary
