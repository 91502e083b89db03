// Controls: the widgets of a window's description, placed in dialog units, their signals turned into
// events, and their bound variables shown and stored.
#include "window_impl.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStatusBar>
#include <QTreeView>

#include <algorithm>

namespace nx::ui::detail {

void WindowImpl::build_controls(const WindowDesc &d) {
    int own = 0;
    QFontMetrics fm(canvas_->font());
    for (const Control &c : d.controls) {
        ControlState s;
        s.desc = c;
        s.id = c.id != 0 ? c.id : --own;
        s.picture = Picture::parse(c.picture);
        s.hidden = c.flags & kHidden;
        QWidget *w = nullptr;
        QString text = qs(c.text);
        switch (c.kind) {
        case ControlKind::Prompt: {
            auto *l = new QLabel(text, canvas_);
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case ControlKind::Text: {
            auto *l = new QLabel(canvas_);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment((c.flags & kCentred ? Qt::AlignHCenter : c.flags & kRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            if (!c.bind.bound()) l->setText(text);
            w = l;
            break;
        }
        case ControlKind::Entry: {
            auto *e = new QLineEdit(canvas_);
            if (s.picture.max_length() > 0) e->setMaxLength(s.picture.max_length());
            if (s.picture.kind == Picture::Kind::Number) {
                e->setAlignment(Qt::AlignRight);
                // A number entry takes a sign, digits and, with decimal places, one point.
                QString pattern = s.picture.places > 0 ? QStringLiteral("-?[0-9]*[.]?[0-9]*") : QStringLiteral("-?[0-9]*");
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
            }
            e->setReadOnly(c.flags & kReadOnly);
            w = e;
            break;
        }
        case ControlKind::Button: {
            auto *b = new QPushButton(text, canvas_);
            b->setAutoDefault(false);
            b->setDefault(c.flags & kDefault);
            w = b;
            break;
        }
        case ControlKind::Box: {
            auto *f = new QFrame(canvas_);
            f->setAutoFillBackground(true);
            QPalette p = f->palette();
            QColor col = c.colour == kDefaultColour ? p.color(QPalette::Highlight)
                                                    : QColor::fromRgb(static_cast<QRgb>(c.colour & 0xFFFFFF));
            p.setColor(QPalette::Window, col);
            f->setPalette(p);
            w = f;
            break;
        }
        case ControlKind::List: {
            auto *l = new ListControl(c.text, c.rows, c.flags & kProgramScroll, du.x, canvas_);
            s.list = l;
            l->set_row_menu(c.row_menu);
            w = l;
            l->view()->installEventFilter(this);
            break;
        }
        case ControlKind::TextBox: {
            auto *t = new QPlainTextEdit(canvas_);
            t->setReadOnly(c.flags & kReadOnly);
            t->setTabChangesFocus(true);
            w = t;
            break;
        }
        }
        s.widget = w;
        w->setProperty("nxui_id", s.id);
        w->installEventFilter(this);
        // Geometry in dialog units; a missing size is the control's natural one.
        QSize natural = w->sizeHint();
        int pw = c.w > 0 ? du.px_x(c.w) : 0;
        int ph = c.h > 0 ? du.px_y(c.h) : 0;
        if (pw == 0) {
            if ((c.kind == ControlKind::Entry || c.kind == ControlKind::Text) && s.picture.width > 0)
                pw = du.px_x(4 * s.picture.width) + (c.kind == ControlKind::Entry ? 10 : 2); // average characters
            else
                pw = natural.width();
        }
        if (ph == 0) ph = c.kind == ControlKind::Entry ? std::max(natural.height(), du.px_y(12)) : natural.height();
        w->setGeometry(du.px_x(c.x), du.px_y(c.y), pw, ph);
        s.width_du = c.w > 0 ? c.w : du.du_x(pw);
        if (c.flags & kDisabled) w->setEnabled(false);
        controls.push_back(std::move(s));
    }
    measure_rooms();
    // Prompts lend their access letter to the control that follows them.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].desc.kind != ControlKind::Prompt) continue;
        auto *l = static_cast<QLabel *>(controls[i].widget.data());
        QWidget *buddy = nullptr;
        for (size_t j = i + 1; j < controls.size() && !buddy; ++j)
            if (focusable(controls[j].desc.kind) && controls[j].desc.kind != ControlKind::Button) buddy = controls[j].widget;
            else if (controls[j].desc.kind == ControlKind::Prompt) break;
        if (buddy) l->setBuddy(buddy);
        else l->setText(strip_mnemonic(controls[i].desc.text));
    }
    QWidget *prev = nullptr;
    for (auto &s : controls) {
        if (!focusable(s.desc.kind)) continue;
        if (prev) QWidget::setTabOrder(prev, s.widget);
        prev = s.widget;
    }
    // Signals become events of this window.
    for (auto &s : controls) {
        int id = s.id;
        switch (s.desc.kind) {
        case ControlKind::Button:
            connect(static_cast<QPushButton *>(s.widget.data()), &QPushButton::clicked, this,
                    [this, id] { push({Event::Accepted, id}); });
            break;
        case ControlKind::Entry: {
            auto *e = static_cast<QLineEdit *>(s.widget.data());
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString &) {
                if (ControlState *c = find(id)) { store(*c); c->dirty = true; }
            });
            connect(e, &QLineEdit::editingFinished, this, [this, id] {
                if (ControlState *c = find(id); c && c->dirty) { c->dirty = false; push({Event::Accepted, id}); }
            });
            break;
        }
        case ControlKind::TextBox: {
            auto *t = static_cast<QPlainTextEdit *>(s.widget.data());
            connect(t, &QPlainTextEdit::textChanged, this, [this, id] {
                if (ControlState *c = find(id)) { store(*c); c->dirty = true; }
            });
            break;
        }
        case ControlKind::List:
            s.list->on_event = [this, id](Event e, int pos) {
                EventRecord r{e, id};
                r.position = pos;
                push(r);
            };
            s.list->on_menu = [this](int item) { push({Event::Accepted, item}); };
            s.list->on_key = [this, id](int code, const QString &text) {
                ControlState *c = find(id);
                if (!c || std::find(c->keys.begin(), c->keys.end(), code) == c->keys.end()) return false;
                EventRecord r{Event::Key, id};
                r.key = code;
                r.chr = text.toStdString();
                push(r);
                return true;
            };
            break;
        default: break;
        }
    }
    for (auto &s : controls) display(s);
    for (auto &s : controls) fit_text(s);
    for (auto &s : controls) if (s.hidden) s.widget->hide();
}

namespace {
bool has_text(ControlKind k) { return k == ControlKind::Prompt || k == ControlKind::Text || k == ControlKind::Button; }
} // namespace

// A text or prompt without a width of its own may use its line up to the next control to its
// right, or to the window's edge; it is made that wide, so that a longer text shown later fits too.
void WindowImpl::measure_rooms() {
    const int right_edge = du.px_x(design_width_du_);
    for (auto &s : controls) {
        if (!s.widget || !has_text(s.desc.kind)) continue;
        const QRect r = s.widget->geometry();
        if (s.desc.w > 0 || s.desc.kind == ControlKind::Button) { s.room = r.width(); continue; }
        int end = std::max(r.right() + 1, right_edge);
        for (auto &o : controls) {
            if (&o == &s || !o.widget || o.desc.kind == ControlKind::Box) continue;
            const QRect g = o.widget->geometry();
            if (g.left() > r.left() && g.top() < r.bottom() + 1 && g.bottom() + 1 > r.top()) end = std::min(end, g.left());
        }
        s.room = std::max(1, end - r.left());
        s.widget->resize(s.room, r.height());
        s.width_du = du.du_x(s.room);
    }
}

void WindowImpl::fit_text(ControlState &c) {
    if (!c.widget || !has_text(c.desc.kind) || !canvas_) return;
    QString text;
    int padding = 0;
    if (c.desc.kind == ControlKind::Button) {
        auto *b = static_cast<QPushButton *>(c.widget.data());
        text = b->text();
        padding = button_padding(b);
    } else {
        text = static_cast<QLabel *>(c.widget.data())->text();
    }
    if (c.desc.kind != ControlKind::Text) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const int room = std::max(1, (c.room > 0 ? c.room : c.widget->width()) - padding);
    QFont f = canvas_->font();
    f.setStretch(100);
    const int need = QFontMetrics(f).horizontalAdvance(text);
    if (need > room) {
        // Condensed just enough; the font engine narrows the glyphs of a font without such a face.
        for (int stretch = std::max(1, 100 * room / need); stretch >= 25; --stretch) {
            f.setStretch(stretch);
            if (QFontMetrics(f).horizontalAdvance(text) <= room) break;
        }
    }
    if (f != c.widget->font()) c.widget->setFont(f);
}

int WindowImpl::default_button() const {
    for (auto &c : controls)
        if (c.desc.kind == ControlKind::Button && (c.desc.flags & kDefault) && c.widget && c.widget->isEnabled() && !c.hidden)
            return c.id;
    return 0;
}

void WindowImpl::display(ControlState &c) {
    if (!c.widget) return;
    switch (c.desc.kind) {
    case ControlKind::Entry:
        if (c.desc.bind.bound()) {
            std::string v = c.desc.bind.read();
            if (c.picture.kind == Picture::Kind::Number) {
                v = c.picture.format(v);
                v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
            }
            static_cast<QLineEdit *>(c.widget.data())->setText(QString::fromStdString(v));
            c.dirty = false;
        }
        break;
    case ControlKind::Text:
        if (c.desc.bind.bound()) {
            static_cast<QLabel *>(c.widget.data())->setText(QString::fromStdString(c.picture.format(c.desc.bind.read())));
            fit_text(c);
        }
        break;
    case ControlKind::TextBox:
        if (c.desc.bind.bound()) {
            auto *t = static_cast<QPlainTextEdit *>(c.widget.data());
            QSignalBlocker block(t);
            t->setPlainText(QString::fromStdString(c.desc.bind.read()));
            c.dirty = false;
        }
        break;
    case ControlKind::List:
        c.list->refresh(true);
        break;
    default: break;
    }
}

void WindowImpl::store(ControlState &c) {
    if (!c.widget || !c.desc.bind.bound()) return;
    if (c.desc.kind == ControlKind::Entry)
        c.desc.bind.write(c.picture.deformat(static_cast<QLineEdit *>(c.widget.data())->text().toStdString()));
    else if (c.desc.kind == ControlKind::TextBox)
        c.desc.bind.write(static_cast<QPlainTextEdit *>(c.widget.data())->toPlainText().toStdString());
}

} // namespace nx::ui::detail
