// The update forms' writes under a transaction (the steps are pictured in the header).
#include "form_writes.h"

#include "show_warning.h"

namespace linkary {
namespace {

enum Kind { kUpdateError = 15, kDeleteError = 17 };
constexpr uint16_t kTransactionSeconds = 2;

} // namespace

int save_record(const RecordSave &save) {
    nx::Transaction tx;
    if (tx.begin(kTransactionSeconds, save.tables) != 0) {
        show_warning(kUpdateError, save.file);
        return 1;
    }
    save.table.reget(save.position);
    if (nx::Table::error() != 0) {
        show_warning(kUpdateError, "Record Changed/Deleted by Another Station");
        tx.rollback();
        save.restore_edited();  // the user's values stay on screen
        return 1;
    }
    if (save.changed()) {
        show_warning(kUpdateError, "Record Changed by Another Station");
        tx.rollback();
        save.table.reget(save.position);  // the buffer now holds the other station's version
        return 1;
    }
    save.restore_edited();
    if (save.more_writes() != 0) {
        tx.rollback();
        save.restore_edited();
        return 1;
    }
    save.table.put();
    if (nx::Table::error() == 0) {
        tx.commit();
        return 0;
    }
    show_warning(kUpdateError, save.file);
    tx.rollback();
    save.restore_edited();
    return 1;
}

int delete_record(nx::Table &table, std::span<nx::Table *const> tables, const char *file, const std::string &position,
                  const std::function<bool()> &refused) {
    nx::Transaction tx;
    if (tx.begin(kTransactionSeconds, tables) == 0) {
        table.reget(position);
        if (refused()) {
            tx.rollback();
            return 1;
        }
        table.erase();
        if (nx::Table::error() == 0) {
            tx.commit();
            return 0;
        }
    }
    show_warning(kDeleteError, file);
    tx.rollback();
    return 1;
}

} // namespace linkary
