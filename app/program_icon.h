// The program's icon, painted (the same picture as resources/linkary.svg, which the desktop uses).
#pragma once

class QIcon;

namespace linkary {

QIcon program_icon();

} // namespace linkary
