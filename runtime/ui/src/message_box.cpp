// Message boxes: a runtime window of the calling thread holding a message box widget. The thread
// waits in the window's loop for the answer; its older windows are disabled meanwhile and every
// other thread goes on.
#include "nxui/dialogs.h"
#include "window_impl.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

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
    auto *box = new QMessageBox;
    box->setIcon(qt_icon(icon));
    box->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
    box->setTextFormat(Qt::PlainText);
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
