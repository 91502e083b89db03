// Message boxes: a runtime window of the calling thread holding a message box widget. The thread
// waits in the window's loop for the answer; its older windows are disabled meanwhile and every
// other thread goes on.
#include "nxui/dialogs.h"
#include "window_impl.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace nx::ui {

namespace {

constexpr int kAnswered = 1; // the control number of the box's answer

struct ButtonCode {
    int code;
    QMessageBox::StandardButton button;
};
constexpr ButtonCode kButtons[] = {
    {kOk, QMessageBox::Ok},         {kYes, QMessageBox::Yes},       {kNo, QMessageBox::No},
    {kAbort, QMessageBox::Abort},   {kRetry, QMessageBox::Retry},   {kIgnore, QMessageBox::Ignore},
    {kCancel, QMessageBox::Cancel},
};

int escape_code(int buttons) {
    for (int c : {kCancel, kNo, kIgnore, kOk})
        if (buttons & c) return c;
    for (auto &b : kButtons)
        if (buttons & b.code) return b.code;
    return kOk;
}

QMessageBox::Icon qt_icon(Icon i) {
    switch (i) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Hand: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A word wider than `limit` (a long location or file name) may break anywhere: a zero-width
// space after each of its characters.
QString breakable(const QString &text, const QFontMetrics &fm, int limit) {
    QString out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace()) continue;
        const QString word = text.mid(start, i - start);
        if (fm.horizontalAdvance(word) <= limit) out += word;
        else
            for (qsizetype k = 0; k < word.size(); ++k) {
                out += word[k];
                if (!word[k].isHighSurrogate()) out += QChar(0x200B);
            }
        if (i < text.size()) out += text[i];
        start = i + 1;
    }
    return out;
}

// The widest a box may be: the screen's available width less the window manager's frame.
int box_room(const QRect &available, const QFontMetrics &fm) { return available.width() - 2 * fm.height(); }

// Wraps its text when shown, as every message box does, but never wider than the screen's
// available area less room for the window manager's frame (on a small screen the toolkit's own
// limit is the whole width, which puts the frame off the screen).
class ScreenMessageBox : public QMessageBox {
protected:
    void showEvent(QShowEvent *e) override {
        QMessageBox::showEvent(e);
        QScreen *s = screen();
        if (!s || !layout()) return;
        const int room = box_room(s->availableGeometry(), fontMetrics());
        if (width() <= room) return;
        layout()->activate();
        setFixedSize(room, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(room)
                                                          : layout()->totalMinimumSize().height());
    }
};

} // namespace

int message(std::string_view text, std::string_view title, Icon icon, int buttons, int default_button) {
    if ((buttons & (kOk | kYes | kNo | kAbort | kRetry | kIgnore | kCancel)) == 0) buttons = kOk;
    std::string caption(title);
    WindowDesc desc;
    desc.label = "MESSAGE$BOX";
    desc.caption = caption;
    desc.kind = WindowKind::Separate;
    desc.centred = true;
    desc.resizable = false;
    Window win(desc);
    auto *box = new ScreenMessageBox;
    box->setIcon(qt_icon(icon));
    box->setTextFormat(Qt::PlainText);
    const QString given = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    // A word breaks where it is wider than the box's widest line (the box less its icon and margins).
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int line = box_room(screen ? screen->availableGeometry() : QRect(0, 0, 800, 600), box->fontMetrics()) -
                     box->iconPixmap().width() - 4 * box->fontMetrics().height();
    box->setText(breakable(given, box->fontMetrics(), line));
    box->setProperty("nxui_text", given);  // the text as given, without the breaks
    QAbstractButton *def = nullptr;
    for (auto &b : kButtons) {
        if (!(buttons & b.code)) continue;
        QPushButton *pb = box->addButton(b.button);
        pb->setProperty("nxui_code", b.code);
        if (b.code == default_button) def = pb;
    }
    if (def) box->setDefaultButton(static_cast<QPushButton *>(def));
    int escape = escape_code(buttons);
    detail::WindowImpl *impl = win.impl();
    QObject::connect(box, &QMessageBox::buttonClicked, impl, [impl](QAbstractButton *b) {
        impl->answer = b->property("nxui_code").toInt();
        impl->push({.event = Event::Accepted, .control = kAnswered});
    });
    impl->adopt(box);
    if (def) def->setFocus();
    int answer = escape;
    while (win.accept()) {
        if (win.event() == Event::OpenWindow && def) def->setFocus();
        if (win.event() == Event::Accepted && win.control() == kAnswered) {
            answer = impl->answer ? impl->answer : escape;
            break;
        }
    }
    return answer;
}

} // namespace nx::ui
