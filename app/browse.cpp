// The browse design, once, and its six members as data.
//
// The page is the only part of the table the browse holds: at most one page of rows, each the
// record image (the shown fields make up the whole record of both tables) and the record's
// position in the browse's key. Every move starts from a row's position:
//
//   reset to row 1 ─ read previous (row 1 again) ─ fill backward n ─► the page moves down
//   reset to row N ─ read next     (row N again) ─ fill forward n  ─► the page moves up
//
// A fill reads at most the rows asked for, dropping a row at the far end whenever the page is
// full, and brackets reads of several rows with "QUICKSCAN=on" / "QUICKSCAN=off" and, inside
// those, with STREAM / FLUSH, so that they are one operation on the file. A read that fails is
// the end of the table in that direction.
#include "browse.h"
#include "procedures.h"

#include "category_form.h"
#include "location_form.h"
#include "row_actions.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"
#include "nxui/field_text.h"
#include "nxui/keys.h"
#include "nxui/window.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace linkary {
namespace {

using nx::ui::Control;
using nx::ui::ControlKind;
using nx::ui::Event;

// clang-format off
constexpr std::array<std::string_view, kSteps> kAlphaSteps{
    "  ", "AF", "AN", "AT", "B ", "BF", "BN", "BT", "C ", "CF", "CN", "CT", "D ", "DF", "DN", "DT",
    "E ", "EF", "EN", "ET", "F ", "FF", "FN", "FT", "G ", "GF", "GN", "GT", "H ", "HF", "HN", "HT",
    "I ", "IF", "IN", "IT", "J ", "JF", "JN", "JT", "K ", "KF", "KN", "KT", "L ", "LF", "LN", "LT",
    "M ", "MF", "MN", "MT", "N ", "NF", "NN", "NT", "O ", "OF", "ON", "OT", "P ", "PF", "PN", "PT",
    "Q ", "QN", "R ", "RF", "RN", "RT", "S ", "SF", "SN", "ST", "T ", "TF", "TN", "TT", "U ", "UF",
    "UN", "UT", "V ", "VF", "VN", "VT", "W ", "WF", "WN", "WT", "X ", "XF", "XN", "XT", "Y ", "YF",
    "YN", "YT", "Z ", "ZN"};

constexpr const char *kUrlColumnsByLocation =
    "80L~Location~@S60@80L~Description~@S60@80L~Category~@S15@80L~Rating~@N2@80L~Keyword~@s10@";
constexpr const char *kUrlColumnsByCategory =
    "80L~Category~@S15@80L~Location~@S60@80L~Description~@S60@80L~Rating~@N2@80L~Keyword~@s10@";
constexpr const char *kUrlColumnsByRating =
    "80L~Rating~@N2@80L~Location~@S60@80L~Description~@S60@80L~Category~@S15@80L~Keyword~@s10@";
constexpr const char *kUrlColumnsByKeyword =
    "80L~Keyword~@s10@80L~Location~@S60@80L~Description~@S60@80L~Category~@S15@80L~Rating~@N2@";
constexpr const char *kCategoryColumns = "80L~Category~@s15@";

const std::array<BrowseMember, 6> kMembers{{
    {"BROWSEURLBYLOCATION", "BROWSEURLBYLOCATION$BROWSEWINDOW", "Browse LINKARY Records By Location",
     "Browsing LINKARY Records In Location Order", kUrlColumnsByLocation, &LINKARY, &url::K_LOCATION,
     &LinkaryUseCount, url::LOCATION, {&url::LOCATION, &url::DESCRIPTION, &url::CATEGORY, &url::RATING, &url::KEYWORD},
     "Locate URL:", 50, 100, ThumbMethod::Scanning, update_url, true, true, false, 247, 129, 235, 90, 115,
     ButtonSet::Browse},
    {"BROWSEURLBYCATEGORY", "BROWSEURLBYCATEGORY$BROWSEWINDOW", "Browse LINKARY Records By Category",
     "Browsing LINKARY Records In Category Order", kUrlColumnsByCategory, &LINKARY, &url::K_CATEGORY,
     &LinkaryUseCount, url::CATEGORY, {&url::CATEGORY, &url::LOCATION, &url::DESCRIPTION, &url::RATING, &url::KEYWORD},
     "Locate Category:", 66, 99, ThumbMethod::Alpha, update_url, true, true, false, 247, 129, 235, 90, 115,
     ButtonSet::Browse},
    {"BROWSEURLBYRATING", "BROWSEURLBYRATING$BROWSEWINDOW", "Browse LINKARY Records By Rating",
     "Browsing LINKARY Records In Rating Order", kUrlColumnsByRating, &LINKARY, &url::K_RATING,
     &LinkaryUseCount, url::RATING, {&url::RATING, &url::LOCATION, &url::DESCRIPTION, &url::CATEGORY, &url::KEYWORD},
     {}, 0, 0, ThumbMethod::AlphaNumeric, update_url, true, true, false, 247, 129, 235, 100, 110, ButtonSet::Browse},
    {"BROWSEURLBYKEYWORD", "BROWSEURLBYKEYWORD$BROWSEWINDOW", "Browse LINKARY Records By Keyword",
     "Browsing LINKARY Records In Keyword Order", kUrlColumnsByKeyword, &LINKARY, &url::K_KEYWORD,
     &LinkaryUseCount, url::KEYWORD, {&url::KEYWORD, &url::LOCATION, &url::DESCRIPTION, &url::CATEGORY, &url::RATING},
     {}, 0, 0, ThumbMethod::Alpha, update_url, true, true, false, 247, 129, 235, 100, 110, ButtonSet::Browse},
    {"BROWSECATBYCATEGORY", "BROWSECATBYCATEGORY$BROWSEWINDOW", "Browse Categories Records By Category",
     "Browsing Categories Records In Category Order", kCategoryColumns, &CATEGORIES, &cat::K_CATEGORY,
     &CategoriesUseCount, cat::CATEGORY, {&cat::CATEGORY, nullptr, nullptr, nullptr, nullptr},
     {}, 0, 0, ThumbMethod::Alpha, update_cat, false, false, false, 247, 129, 235, 100, 110, ButtonSet::Browse},
    {"SELECTCATEGORY", "SELECTCATEGORY$BROWSEWINDOW", "Select Default Category",
     "Browsing Categories Records In Category Order", kCategoryColumns, &CATEGORIES, &cat::K_CATEGORY,
     &CategoriesUseCount, cat::CATEGORY, {&cat::CATEGORY, nullptr, nullptr, nullptr, nullptr},
     {}, 0, 0, ThumbMethod::Scanning, update_cat, false, false, true, 136, 129, 125, 100, 110, ButtonSet::Picker},
}};
// clang-format on

// The buttons of each set: id, text, x, width.
struct ButtonPlace {
    int id;
    std::string_view text;
    int x, w;
};
constexpr std::array<ButtonPlace, 5> kBrowseButtons{{{kBrowseInsert, "&Insert", 5, 45},
                                                     {kBrowseChange, "&Change", 50, 45},
                                                     {kBrowseDelete, "&Delete", 95, 45},
                                                     {kBrowseSelect, "&Select", 145, 40},
                                                     {kBrowseClose, "Close", 200, 40}}};
constexpr std::array<ButtonPlace, 5> kPickerButtons{{{kBrowseInsert, "&Add", 5, 15},
                                                     {kBrowseChange, "&Edit", 20, 15},
                                                     {kBrowseDelete, "&Del", 35, 15},
                                                     {kBrowseSelect, "&Select", 55, 35},
                                                     {kBrowseClose, "Close", 93, 35}}};
constexpr int kButtonHeight = 12;

// Character by character, the shorter one extended with blanks.
int compare_padded(std::string_view a, std::string_view b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

template <class Steps> int thumb_of(const Steps &steps, std::string_view key) {
    const std::string k = upper_ascii(key);
    for (size_t i = 1; i <= steps.size(); ++i) {
        if (compare_padded(upper_ascii(steps[i - 1]), k) >= 0)
            return i == 1 ? 0 : i == kSteps ? 100 : static_cast<int>(i);
    }
    return 100;
}

// A digit gives that number, any other text 0: how a typed character or a step becomes a rating.
int32_t numeric_value(std::string_view text) {
    int32_t v = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100; ++i)
        v = v * 10 + (text[i] - '0');
    return std::min<int32_t>(v, 99);
}

// ---- one row of the page ----------------------------------------------------------------------
struct PageRow {
    std::vector<uint8_t> record;  // the record image: the shown fields
    std::string position;         // the record's position in the browse's key
};

class Browse {
public:
    explicit Browse(const BrowseMember &m)
        : m_(m), table_(*m.table), page_([this](const PageRow &r, size_t c) { return cell(r, c); }),
          steps_(build_step_table({})) {}

    void run();

private:
    // ---- buffers ------------------------------------------------------------------------------
    std::span<uint8_t> buffer() const {
        return m_.table == &LINKARY ? std::span<uint8_t>(LinkaryRecord) : std::span<uint8_t>(CategoriesRecord);
    }
    std::string cell(const PageRow &r, size_t column) const {
        const Field *f = column < m_.shown.size() ? m_.shown[column] : nullptr;
        if (!f)
            return {};
        if (f->type == NX_FL_DECIMAL)
            return std::to_string(get_decimal(r.record, *f));
        return nx::ui::field_to_text(
            std::span<const char>(reinterpret_cast<const char *>(r.record.data()) + f->offset, f->width));
    }
    std::string key_text() const {
        if (m_.key_field.type == NX_FL_DECIMAL)
            return std::to_string(get_decimal(buffer(), m_.key_field));
        return std::string(reinterpret_cast<const char *>(buffer().data()) + m_.key_field.offset, m_.key_field.width);
    }
    // Puts a locate value into the key field: a text for the string keys, its number for the rating.
    // The rest of the buffer is cleared so that the later key components start from blank.
    void put_key_value(std::string_view value) {
        std::fill(buffer().begin(), buffer().end(), ' ');
        if (m_.table == &LINKARY)
            put_decimal(buffer(), url::RATING, 0);
        if (m_.key_field.type == NX_FL_DECIMAL)
            put_decimal(buffer(), m_.key_field, numeric_value(value));
        else
            put_string(buffer(), m_.key_field, value);
    }
    void clear_buffers() {
        if (m_.table == &LINKARY)
            clear_linkary(LinkaryRecord, siteinfo_buffer());
        else
            std::fill(CategoriesRecord.begin(), CategoriesRecord.end(), ' ');
    }

    // ---- reading ------------------------------------------------------------------------------
    bool read(bool forward) {
        if (m_.has_memo)
            table_.nomemo();
        forward ? table_.next() : table_.previous();
        return nx::Table::error() == 0;
    }
    PageRow row_from_buffer() {
        return PageRow{std::vector<uint8_t>(buffer().begin(), buffer().end()), table_.position(*m_.key)};
    }
    size_t page_size() const { return static_cast<size_t>(std::max(1, win_->page_size(kBrowseList))); }

    // The reads of one multi-row fill as one driver operation, from STREAM to FLUSH: on a shared
    // file that is one look at the file's lock and header for the page instead of one per row,
    // and other stations' writes wait only for that page. A table already streaming (its STREAM
    // is skipped) is left to whoever started it.
    class OneOperation {
    public:
        explicit OneOperation(nx::Table &t) : t_(t), streaming_(t.stream() == 0) {}
        ~OneOperation() {
            if (streaming_)
                t_.flush();
        }
        OneOperation(const OneOperation &) = delete;
        OneOperation &operator=(const OneOperation &) = delete;

    private:
        nx::Table &t_;
        bool streaming_;
    };

    // Fills in one direction; answers how many of the n rows were not read.
    size_t fill(size_t n, bool forward) {
        bool quick = false;
        if (n > 1) {
            table_.send("QUICKSCAN=on");
            quick = true;
        }
        std::optional<OneOperation> one;
        if (quick)
            one.emplace(table_);
        while (n > 0) {
            if (!read(forward))
                break;
            while (page_.count() >= page_size())  // also after the window was made smaller
                page_.remove(forward ? 1 : page_.count());
            --n;
            if (forward)
                page_.append(row_from_buffer());
            else
                page_.insert(1, row_from_buffer());
        }
        one.reset();
        if (quick)
            table_.send("QUICKSCAN=off");
        return n;
    }
    size_t fill_forward(size_t n) { return fill(n, true); }
    size_t fill_backward(size_t n) { return fill(n, false); }

    // Reset to a row's position and read it once, so that the next read goes beyond it.
    void step_past(size_t row, bool forward) {
        table_.reset(*m_.key, page_.at(row)->position);
        read(forward);
    }

    // ---- the highlight ------------------------------------------------------------------------
    size_t highlight() const { return static_cast<size_t>(std::max(0, win_->current_row(kBrowseList))); }
    void set_highlight(size_t row) {
        row = std::clamp<size_t>(row, page_.count() ? 1 : 0, page_.count());
        win_->set_current_row(kBrowseList, static_cast<int>(row));
    }
    void copy_highlighted_row() {
        if (const PageRow *r = page_.at(highlight()))
            std::copy(r->record.begin(), r->record.end(), buffer().begin());
    }
    void post_new_selection() {
        if (selection_posted_)
            return;
        selection_posted_ = true;
        win_->post(Event::NewSelection, kBrowseList);
    }
    void set_available(bool on) {
        for (int id : {int(kBrowseList), int(kBrowseChange), int(kBrowseDelete)})
            win_->set_enabled(id, on);
    }
    void show_page_or_clear(std::optional<size_t> row) {
        if (page_.count() == 0) {
            clear_buffers();
            set_available(false);
            return;
        }
        set_available(true);
        set_highlight(row ? *row : page_.count());
        copy_highlighted_row();
    }

    // ---- the steps ----------------------------------------------------------------------------
    void scroll_line(bool down);
    void scroll_page(bool down);
    void scroll_top();
    void scroll_bottom();
    enum class LocateOn { CurrentRecord, KeyValue };
    void locate(LocateOn on);
    void reset();
    void refresh_page();
    void redraw();
    void new_selection();
    void thumb_drag(int p);
    void key_event();
    void typed_character();
    void button(int id);
    void row_command(int command);
    void call_form(int32_t request);
    void forget_current_record() { table_.get(uint32_t{0}); }  // record 0 never exists: no current record

    const BrowseMember &m_;
    nx::Table table_;
    nx::ui::RowList<PageRow> page_;
    std::optional<nx::ui::Window> win_;
    StepTable steps_;
    int32_t own_request_ = 0, entry_request_ = 0, own_response_ = 0;
    int thumb_ = 0;
    bool selection_posted_ = false;
    bool first_display_ = false, refresh_forced_ = false;
};

void Browse::scroll_line(bool down) {
    if (page_.count() == 0)
        return post_new_selection();
    const size_t row = highlight();
    if (down ? row < page_.count() : row > 1) {
        set_highlight(down ? row + 1 : row - 1);
    } else {
        step_past(down ? page_.count() : 1, down);
        fill(1, down);
        set_highlight(down ? page_.count() : 1);
    }
    post_new_selection();
}

void Browse::scroll_page(bool down) {
    if (page_.count() == 0)
        return post_new_selection();
    const size_t row = highlight();
    step_past(down ? page_.count() : 1, down);
    const size_t missing = fill(page_size(), down);
    if (missing > 0)
        set_highlight(down ? row + missing : (row > missing ? row - missing : 1));
    else
        set_highlight(row);
    post_new_selection();
}

void Browse::scroll_top() {
    if (page_.count() > 0) {
        page_.free();
        refresh_page();
        set_highlight(1);
    }
    post_new_selection();
}

void Browse::scroll_bottom() {
    if (page_.count() > 0) {
        nx::ui::busy(true);
        page_.free();
        table_.set(*m_.key);
        fill_backward(page_size());
        set_highlight(page_.count());
        nx::ui::busy(false);
    }
    post_new_selection();
}

void Browse::locate(LocateOn on) {
    nx::ui::busy(true);
    page_.free();
    // A locate on a key value must not land on whatever record the table read last.
    if (on == LocateOn::KeyValue)
        forget_current_record();
    const std::string current = table_.position(*m_.key);
    if (!current.empty())
        table_.reset(*m_.key, current);
    else
        table_.set(*m_.key, *m_.key);
    std::string saved;
    if (read(true)) {
        saved = table_.position(*m_.key);
        table_.reset(*m_.key, saved);
    }
    if (const size_t missing = fill_forward(page_size()); missing > 0) {
        if (page_.count() == 0) {
            table_.set(*m_.key);
            fill_backward(page_size());
        } else {
            step_past(1, false);
            fill_backward(missing);
        }
    }
    std::optional<size_t> row;
    if (!saved.empty())
        for (size_t i = 1; i <= page_.count() && !row; ++i)
            if (page_.at(i)->position == saved)
                row = i;
    show_page_or_clear(row);
    nx::ui::busy(false);
}

void Browse::reset() {
    if (m_.thumb != ThumbMethod::Scanning) {
        table_.send("QUICKSCAN=on");
        table_.send("QUICKSCAN=off");
        return refresh_page();
    }
    table_.send("QUICKSCAN=on");
    std::vector<std::string> scratch;
    nx::ui::busy(true);
    table_.set(*m_.key);
    while (read(true))
        scratch.emplace_back(key_text().substr(0, kStepWidth));
    nx::ui::busy(false);
    steps_ = build_step_table(scratch);
    scratch.clear();
    table_.send("QUICKSCAN=off");
    refresh_page();
}

void Browse::refresh_page() {
    nx::ui::busy(true);
    const bool at_top = page_.count() == 0;
    const size_t row = highlight();
    if (at_top)
        table_.set(*m_.key);
    else
        table_.reset(*m_.key, page_.at(1)->position);
    page_.free();
    if (const size_t missing = fill_forward(page_size()); missing > 0 && !at_top) {
        if (page_.count() > 0) {
            step_past(1, false);
            fill_backward(missing);
        } else {  // every record from row 1 on is gone: show the last page
            table_.set(*m_.key);
            fill_backward(page_size());
        }
    }
    show_page_or_clear(row >= 1 && row <= page_.count() ? std::optional<size_t>(row) : std::nullopt);
    nx::ui::busy(false);
}

void Browse::redraw() {
    const int focus = win_->focus();
    if (refresh_forced_) {
        reset();
        refresh_page();
    } else if (page_.count() == 0) {
        reset();
    } else {
        copy_highlighted_row();
    }
    win_->set_thumb(kBrowseList, thumb_);
    win_->display();
    refresh_forced_ = false;
    if (focus && win_->focus() != focus)
        win_->select(focus);
}

void Browse::new_selection() {
    selection_posted_ = false;
    if (page_.count() == 0)
        return;
    copy_highlighted_row();
    const std::string key = key_text();
    if (m_.thumb == ThumbMethod::Scanning)
        thumb_ = thumb_for(steps_, key);
    else
        thumb_ = thumb_for(std::span<const std::string_view>(alpha_steps()), key);
    redraw();
}

void Browse::thumb_drag(int p) {
    if (p <= 1)
        return win_->post(Event::ScrollTop, kBrowseList);
    if (p >= 100)
        return win_->post(Event::ScrollBottom, kBrowseList);
    const size_t step = static_cast<size_t>(p) - 1;
    put_key_value(m_.thumb == ThumbMethod::Scanning ? std::string_view(steps_[step]) : alpha_steps()[step]);
    locate(LocateOn::KeyValue);
    post_new_selection();  // so that the thumb shows where the drag landed
}

void Browse::key_event() {
    if (page_.count() > 0) {
        const int code = win_->key_code();
        if (code == nx::ui::keys::MouseLeft2) {
            if (own_request_ == req::Select) {
                win_->post(Event::Accepted, kBrowseSelect);
            } else {
                copy_highlighted_row();
                win_->post(Event::Accepted, kBrowseChange);
            }
        } else if (code == nx::ui::keys::Insert) {
            win_->post(Event::Accepted, kBrowseInsert);
        } else if (code == nx::ui::keys::Delete) {
            win_->post(Event::Accepted, kBrowseDelete);
        } else if (code == nx::ui::keys::CtrlEnter) {
            win_->post(Event::Accepted, kBrowseChange);
        }
    }
    post_new_selection();
}

// A character typed on the list: the page starts at the first key value at or after it. Typed
// characters come apart from the keys, so no character can press a button.
void Browse::typed_character() {
    if (page_.count() > 0)
        if (const std::string c = win_->key_char(); !c.empty() && c != " ") {
            table_.set(*m_.key);
            put_key_value(c);
            locate(LocateOn::KeyValue);
        }
    post_new_selection();
}

void Browse::call_form(int32_t request) {
    own_request_ = request;
    PendingRequest = own_request_;
    m_.update_form();
    own_response_ = LastResponse;
}

void Browse::button(int id) {
    // Act on the record as it is now, not as it was when the page was read.
    if (const PageRow *r = page_.at(highlight()))
        table_.reget(*m_.key, r->position);
    switch (id) {
    case kBrowseInsert:
        forget_current_record();
        clear_buffers();
        table_.set(*m_.key);
        call_form(req::Insert);
        if (own_response_ == resp::Completed)
            locate(LocateOn::CurrentRecord);
        break;
    case kBrowseChange: {
        const PageRow *r = page_.at(highlight());
        if (!r)
            return;
        const std::string before = r->position;
        call_form(req::Change);
        if (own_response_ == resp::Completed) {
            if (table_.position(*m_.key) != before)
                locate(LocateOn::CurrentRecord);
            else
                refresh_page();
        }
        break;
    }
    case kBrowseDelete:
        if (!page_.at(highlight()))
            return;
        call_form(req::Delete);
        if (own_response_ == resp::Completed) {
            const size_t row = highlight();
            page_.remove(row);
            set_highlight(row);
            refresh_page();
        }
        break;
    case kBrowseSelect:
        own_response_ = resp::Completed;
        win_->close();
        return;
    case kBrowseClose:
        own_response_ = resp::Cancelled;
        win_->close();
        return;
    default:
        return;
    }
    own_request_ = entry_request_;
    win_->select(kBrowseList);
    refresh_forced_ = true;
    redraw();
}

// The shared row actions (row_actions.h) on the highlighted record: Change and Delete are the
// buttons; Open and Copy take the location as it is now in the table.
void Browse::row_command(int command) {
    switch (command) {
    case kRowChange: button(kBrowseChange); return;
    case kRowDelete: button(kBrowseDelete); return;
    case kRowOpen:
    case kRowCopy:
        if (const PageRow *r = page_.at(highlight())) {
            table_.reget(*m_.key, r->position);
            const std::string location(get_string(LinkaryRecord, url::LOCATION));
            command == kRowOpen ? open_location(location) : copy_location(location);
        }
        return;
    default: return;
    }
}

void Browse::run() {
    // The window: its controls are made from the member's data, with the Select button the
    // default in select mode (and unavailable otherwise).
    own_request_ = entry_request_ = PendingRequest;
    const bool select_mode = own_request_ == req::Select;
    std::vector<Control> controls;
    controls.push_back(Control{.id = kBrowseList, .kind = ControlKind::List, .text = m_.columns, .x = 5, .y = 5,
                               .w = m_.list_w, .h = m_.list_h, .flags = nx::ui::kProgramScroll,
                               .message = m_.list_message, .rows = &page_,
                               .row_menu = m_.table == &LINKARY ? row_menu() : std::span<const nx::ui::MenuItem>()});
    if (!m_.locate_prompt.empty()) {
        controls.push_back(Control{.id = kLocatePrompt, .kind = ControlKind::Prompt, .text = m_.locate_prompt, .x = 5,
                                   .y = 100});
        controls.push_back(Control{
            .id = kLocateEntry, .kind = ControlKind::Entry, .x = m_.locate_entry_x, .y = m_.locate_entry_y,
            .picture = "@s20",
            .bind = nx::ui::Binding::to(buffer().subspan(m_.key_field.offset, m_.key_field.width))});
    }
    for (const ButtonPlace &b : m_.buttons == ButtonSet::Picker ? kPickerButtons : kBrowseButtons) {
        unsigned flags = 0;
        if (b.id == kBrowseSelect)
            flags = select_mode ? nx::ui::kDefault : nx::ui::kDisabled;
        if (b.id == kBrowseChange && !select_mode)
            flags = nx::ui::kDefault;
        controls.push_back(Control{.id = b.id, .kind = ControlKind::Button, .text = b.text, .x = b.x, .y = m_.button_y,
                                   .w = b.w, .h = kButtonHeight, .flags = flags});
    }
    const nx::ui::WindowDesc desc{.label = m_.label, .caption = m_.caption,
                                  .kind = m_.child ? nx::ui::WindowKind::Child : nx::ui::WindowKind::Separate,
                                  .x = 0, .y = 0, .w = m_.w, .h = m_.h, .centred = !m_.at_origin,
                                  .controls = controls, .remember = true};

    win_.emplace(desc);
    // Re-read after a procedure that changed records; a list of locations takes the row commands,
    // and the frame's menu may look at its highlighted row.
    std::optional<OpenBrowse> known(std::in_place, *win_, m_.table == &LINKARY ? kBrowseList : 0, [this] {
        const PageRow *r = page_.count() ? page_.at(highlight()) : nullptr;
        return r ? std::span<const uint8_t>(r->record) : std::span<const uint8_t>{};
    });
    own_response_ = resp::Cancelled;
    PendingRequest = 0;
    LastResponse = 0;
    use_table(*m_.table, *m_.use_count);
    table_.set(*m_.key);
    for (int key : {nx::ui::keys::MouseLeft2, nx::ui::keys::Insert, nx::ui::keys::Delete, nx::ui::keys::CtrlEnter})
        win_->register_key(kBrowseList, key);

    while (win_->accept()) {
        switch (win_->event()) {
        case Event::OpenWindow:
            if (first_display_)
                break;
            if (select_mode) {
                table_.set(*m_.key, *m_.key);
                locate(LocateOn::KeyValue);
            } else {
                reset();
                set_highlight(1);
            }
            copy_highlighted_row();
            post_new_selection();
            redraw();
            win_->select(kBrowseList);
            first_display_ = true;
            break;
        case Event::GainFocus:
            if (first_display_)
                refresh_forced_ = true;
            redraw();
            break;
        case Event::Resized:  // the page follows the list: more rows, or fewer
            if (first_display_) {
                refresh_page();
                redraw();
            }
            break;
        case Event::NewSelection: new_selection(); break;
        case Event::ScrollUp: scroll_line(false); break;
        case Event::ScrollDown: scroll_line(true); break;
        case Event::PageUp: scroll_page(false); break;
        case Event::PageDown: scroll_page(true); break;
        case Event::ScrollTop: scroll_top(); break;
        case Event::ScrollBottom: scroll_bottom(); break;
        case Event::ScrollDrag:
            if (page_.count() > 0)
                thumb_drag(win_->position());
            else
                post_new_selection();
            break;
        case Event::Key: key_event(); break;
        case Event::Character: typed_character(); break;
        case Event::Accepted:
            if (win_->control() >= kBrowseInsert && win_->control() <= kBrowseClose)
                button(win_->control());
            else if (m_.table == &LINKARY)
                row_command(win_->control());
            break;
        default: break;
        }
    }
    release_table(*m_.table, *m_.use_count);
    known.reset();
    win_.reset();
    LastResponse = own_response_ ? own_response_ : resp::Cancelled;
    page_.free();
}

} // namespace

const std::array<std::string_view, kSteps> &alpha_steps() { return kAlphaSteps; }

StepTable build_step_table(std::span<const std::string> prefixes) {
    StepTable steps;
    steps.fill(std::string(kStepWidth, ' '));
    const size_t n = prefixes.size();
    const double ratio = static_cast<double>(n) / 100.0;
    auto entry = [&](size_t i) {  // 1-based, blank beyond the end
        std::string s = i >= 1 && i <= n ? prefixes[i - 1].substr(0, kStepWidth) : std::string();
        s.resize(kStepWidth, ' ');
        return s;
    };
    for (size_t i = 2; i <= kSteps; ++i)
        steps[i - 2] = n <= kSteps ? entry(i) : entry(static_cast<size_t>(static_cast<double>(i) * ratio));
    return steps;
}

int thumb_for(std::span<const std::string_view> steps, std::string_view key) { return thumb_of(steps, key); }
int thumb_for(const StepTable &steps, std::string_view key) { return thumb_of(steps, key); }

std::span<const BrowseMember> browse_members() { return kMembers; }

const BrowseMember &browse_member(std::string_view procedure) {
    for (const BrowseMember &m : kMembers)
        if (m.procedure == procedure)
            return m;
    throw std::invalid_argument("no browse " + std::string(procedure));
}

void run_browse(const BrowseMember &member) { Browse(member).run(); }

void browse_url_by_location() { run_browse(kMembers[0]); }
void browse_url_by_category() { run_browse(kMembers[1]); }
void browse_url_by_rating() { run_browse(kMembers[2]); }
void browse_url_by_keyword() { run_browse(kMembers[3]); }
void browse_cat_by_category() { run_browse(kMembers[4]); }
void select_category() { run_browse(kMembers[5]); }

} // namespace linkary
