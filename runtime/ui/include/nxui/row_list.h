// Row lists: the runtime's typed queues. A list control shows one through its cells function, which
// gives the raw text of one column of one row (the column's picture formats it). Positions are
// 1-based, as the procedures use them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nx::ui {

class RowListBase {
public:
    virtual ~RowListBase() = default;
    virtual size_t count() const = 0;
    // Raw text of column `column` (0-based) of row `row` (1-based).
    virtual std::string cell(size_t row, size_t column) const = 0;
    // Grows with every change, so that a list control knows when to load its rows again.
    uint64_t version() const { return version_; }

protected:
    void touch() { ++version_; }

private:
    uint64_t version_ = 0;
};

template <class Row> class RowList : public RowListBase {
public:
    using Cells = std::function<std::string(const Row &, size_t column)>;
    RowList() = default;
    explicit RowList(Cells cells) : cells_(std::move(cells)) {}

    void append(const Row &row) { rows_.push_back(row); touch(); }
    // Inserts before position `pos`; a position beyond the end appends.
    void insert(size_t pos, const Row &row) {
        size_t at = pos == 0 ? 0 : pos - 1;
        if (at > rows_.size()) at = rows_.size();
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
        touch();
    }
    // Copies row `pos` into `out`; false (and `out` unchanged) when there is no such row.
    bool get(size_t pos, Row &out) const {
        if (pos == 0 || pos > rows_.size()) return false;
        out = rows_[pos - 1];
        return true;
    }
    Row *at(size_t pos) { return pos == 0 || pos > rows_.size() ? nullptr : &rows_[pos - 1]; }
    const Row *at(size_t pos) const { return pos == 0 || pos > rows_.size() ? nullptr : &rows_[pos - 1]; }
    // Changes row `pos` in place (a list control shows the change at its next refresh).
    bool put(size_t pos, const Row &row) {
        if (pos == 0 || pos > rows_.size()) return false;
        rows_[pos - 1] = row;
        touch();
        return true;
    }
    bool remove(size_t pos) {
        if (pos == 0 || pos > rows_.size()) return false;
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(pos - 1));
        touch();
        return true;
    }
    size_t count() const override { return rows_.size(); }
    void free() { rows_.clear(); rows_.shrink_to_fit(); touch(); }

    std::string cell(size_t row, size_t column) const override {
        const Row *r = at(row);
        return r && cells_ ? cells_(*r, column) : std::string();
    }

private:
    std::vector<Row> rows_;
    Cells cells_;
};

} // namespace nx::ui
