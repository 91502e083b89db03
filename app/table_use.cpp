#include "table_use.h"

#include "dictionary.h"
#include "open_with_checks.h"

#include "nxrun/files.h"

namespace linkary {

void use_table(TableDescriptor &table, int32_t &count) {
    if (count == 0)
        open_with_checks(table);
    ++count;
}

void release_table(TableDescriptor &table, int32_t &count) {
    if (count <= 0)
        return;
    if (--count == 0)
        nx::Table(table).close();
}

void close_tables_in_use() {
    struct InUse {
        TableDescriptor &table;
        int32_t &count;
    };
    for (InUse t : {InUse{TEXTFILE, TextFileUseCount}, InUse{LINKARY, LinkaryUseCount},
                    InUse{CATEGORIES, CategoriesUseCount}}) {
        if (t.count > 0)
            nx::Table(t.table).close();
        t.count = 0;
    }
}

} // namespace linkary
