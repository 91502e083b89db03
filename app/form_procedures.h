// Puts the browses of the frame's menu into the procedure table (procedures.h).
#pragma once

namespace linkary {

void register_form_procedures();

} // namespace linkary
