// The browse procedures in the frame's procedure table. The program links this file whole, so the
// entries are filled in before main() runs; tests call register_form_procedures() themselves.
#include "form_procedures.h"

#include "browse.h"
#include "find_locations.h"
#include "procedures.h"
#include "row_actions.h"

namespace linkary {

void register_form_procedures() {
    struct Entry {
        const char *name;
        ProcedureFunction run;
    };
    for (const Entry e : {Entry{"BROWSEURLBYLOCATION", browse_url_by_location},
                          Entry{"BROWSEURLBYCATEGORY", browse_url_by_category},
                          Entry{"BROWSEURLBYRATING", browse_url_by_rating},
                          Entry{"BROWSEURLBYKEYWORD", browse_url_by_keyword},
                          Entry{"BROWSECATBYCATEGORY", browse_cat_by_category},
                          Entry{"FINDLOCATIONS", find_locations},
                          Entry{"OPENLOCATION", open_location_command},
                          Entry{"COPYITEM", copy_item_command},
                          Entry{"UNDODELETE", undo_delete}})
        if (Procedure *p = find_procedure(e.name))
            p->run = e.run;
}

namespace {
// The procedure table is constant-initialised data, so it is there before this runs.
const bool g_registered = (register_form_procedures(), true);
} // namespace

} // namespace linkary
