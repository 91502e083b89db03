// IMPORTFILE for text files (see import_file.h).
#include "import_file.h"

#include "nxkit/dialogs.h"
#include "nxkit/file_name.h"

#include <array>

namespace nx::text {

namespace {

constexpr uint16_t kLineSize = 255;

} // namespace

int import_file(kit::Call &call) {
    kit::DriverTable &t = *call.table;
    if (t.name.empty()) {
        // Zero-filled, so a dialog that stores nothing reads as an empty choice below.
        std::array<char, 144> name{};
        kit::FileRequest r;
        r.title = "Open ASCII File";
        r.name = name.data();
        r.name_size = static_cast<uint16_t>(name.size());
        r.default_extension = "TXT";
        r.filter = "Text Files (*.txt,*.doc)|*.TXT;*.DOC|All Files (*.*)|*.*";
        if (int rc = kit::SelectFile(r))
            return rc;
        if (name[0] == '\0')
            return 0;
        t.name = kit::Text(std::string(name.data()));
    }
    std::string full;
    // The full name serves only as a check; the table keeps the name as it was given or chosen.
    if (int rc = kit::full_file_name(t.name.view(), ".TXT", false, full))
        return rc;
    // Reached only once the name has passed, so a failed call leaves the attributes and fields as
    // they were.
    t.attributes |= kit::TABLE_ATTR_CREATE;

    kit::FieldInfo line;
    line.type = NX_FL_STRING;
    line.offset = 0;
    line.label = "Line";
    line.second_text = kit::Text("Line");
    line.element_count = 1;
    line.size = kLineSize;
    line.number = 1;
    line.text_length = kLineSize;
    // Earlier fields go first, so importing again still leaves a single field.
    t.fields.clear();
    t.fields.push_back(std::move(line));
    return 0;
}

} // namespace nx::text
