// UPDATE_URL, the form for one LINKARY record (run by the update forms' loop, form_design.h),
// and the two procedures that write under a transaction (form_writes.h). The calling browse puts
// the request in PendingRequest and the record in the LINKARY buffer (cleared for an insert); the
// answer comes back in LastResponse.
//
//   Req:Delete ─► DELETELOCATION at once (no window) ─┬─ 0 ─► Completed
//                                                    └─ 1 ─► kind 18: Yes again, else Cancelled
//   Req:Insert / Req:Change ─► window ─ OK ─► accept-all pass ─► Completed event
//        insert: ADD ─┬─ 0 ─► Completed, close
//                     ├─ 40 on URL:K_LOCATION ─► kind 24 "URL:K_Location", stays open
//                     └─ other ─► kind 14, stays open
//        change: SAVELOCATION ─┬─ 0 ─► Completed, close
//                              └─ 1 ─► kind 16: Yes again, No close, Cancel stay
//      Cancel / close command ─► unsaved changes? ─► kind 33: Yes save, No close, Cancel stay
#pragma once

#include "dictionary.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace linkary {

inline constexpr const char *kLocationFormLabel = "UPDATE_URL$FORMWINDOW";

enum LocationFormControl { kFormLocation = 2, kFormDescription = 4, kFormCategory = 6, kFormPickCategory = 7,
                           kFormRating = 9, kFormKeyword = 11, kFormSiteInfo = 13, kFormOk = 14, kFormCancel = 15,
                           kFormActionLine = 16 };

void update_url();

using LinkaryImage = std::array<uint8_t, url::kRecordLength>;
using SiteInfoImage = std::array<char, url::kSiteInfoSize>;

// A copy of the LINKARY buffers, the record and its memo, taken from the shared ones and handed
// back to them.
struct LinkaryCopy {
    LinkaryImage record{};
    SiteInfoImage memo{};
    void take();
    void give() const;
    bool operator==(const LinkaryCopy &) const = default;
};

// Both identify the record by `position`, the file-order position of the record the form opened
// with, and answer 0 on success, 1 after telling the user what failed (everything rolled back).
// SAVELOCATION writes the edited LINKARY buffers unless the stored record differs from `saved`.
int save_location(const LinkaryCopy &saved, const std::string &position);
int delete_location(const std::string &position);

} // namespace linkary
