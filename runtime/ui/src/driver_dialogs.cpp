// The drivers' dialogs on the screen: the runtime core's dialog hooks (nx::dialogs()), filled in
// when this library is loaded.
//
// - open_file: Qt's own widget file dialog in a runtime window labelled "FILE$DIALOG" (so the
//   test interface answers it like the program's own), with the driver's filter, its first
//   pattern in the file-name box, its title, default extension and must-exist rule.
// - run_window: a driver window built from its description like any runtime window; its events
//   go to the driver's procedure until the procedure closes it.
//
// Both run on the calling runtime thread and wait like every other window. A driver called them,
// so nothing may unwind through it: while they run, the thread's waits never throw. With no
// screen, or outside a runtime thread, they answer as cancelled.
#include "nxrun/runtime.h"
#include "nxui/dialogs.h"
#include "nxui/program.h"
#include "nxui/row_list.h"
#include "nxui/window.h"
#include "scheduler.h"
#include "name_filters.h"
#include "window_impl.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>

#include <deque>
#include <string>
#include <vector>

namespace nx::ui {

namespace {

constexpr int kFinished = 1;
constexpr uint32_t kSeveralFiles = 0x200;
constexpr uint32_t kFileMustExist = 0x1000;

// A driver called us: the thread's waits must not throw while the dialog runs.
class NoUnwinding {
public:
    NoUnwinding() : thread_(detail::Scheduler::get().current()) {
        if (thread_) ++thread_->no_cancel;
    }
    ~NoUnwinding() {
        if (thread_) --thread_->no_cancel;
    }
    NoUnwinding(const NoUnwinding &) = delete;
    NoUnwinding &operator=(const NoUnwinding &) = delete;

private:
    detail::Thread *thread_;
};

bool can_show() { return qobject_cast<QApplication *>(QCoreApplication::instance()) && on_thread(); }

// "description\0patterns\0...\0\0" as Qt's name filters; "*.*" is every file.
QStringList name_filters(std::string_view system_form) {
    std::vector<std::string_view> parts;
    while (!system_form.empty()) {
        const size_t zero = system_form.find('\0');
        const std::string_view part = system_form.substr(0, zero);
        if (part.empty()) break;
        parts.push_back(part);
        if (zero == std::string_view::npos) break;
        system_form.remove_prefix(zero + 1);
    }
    std::vector<std::pair<QString, QString>> entries;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) entries.emplace_back(detail::qs(parts[i]), detail::qs(parts[i + 1]));
    return detail::name_filters(entries);
}

nx::OpenFileAnswer open_file_dialog(nx::OpenFileDialog &d) {
    if (!can_show()) return {};
    NoUnwinding guard;
    const std::string caption(d.title);
    WindowDesc desc;
    desc.label = "FILE$DIALOG";
    desc.caption = caption;
    desc.kind = WindowKind::Separate;
    desc.centred = true;
    Window win(desc);
    auto *dlg = new QFileDialog;
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    dlg->setFileMode(d.flags & kSeveralFiles     ? QFileDialog::ExistingFiles
                     : d.flags & kFileMustExist ? QFileDialog::ExistingFile
                                                : QFileDialog::AnyFile);
    const QStringList filters = name_filters(d.filter);
    detail::use_name_filters(*dlg, filters);
    dlg->setDirectory(d.initial_directory.empty() ? QDir::currentPath() : detail::qs(d.initial_directory));
    if (!d.default_extension.empty()) dlg->setDefaultSuffix(detail::qs(d.default_extension));
    // The file-name box opens on what the driver put there (the first pattern list).
    if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        edit->setText(detail::qs(d.file_name));
    detail::WindowImpl *impl = win.impl();
    QObject::connect(dlg, &QDialog::finished, impl, [impl](int result) {
        impl->answer = result;
        impl->push({.event = Event::Accepted, .control = kFinished});
    });
    impl->adopt(dlg);
    impl->canvas()->resize(560, 380);
    while (win.accept()) {
        if (win.event() != Event::Accepted || win.control() != kFinished) continue;
        const QStringList files = dlg->selectedFiles();
        if (impl->answer != QDialog::Accepted || files.isEmpty()) return {};
        std::string chosen;
        if (files.size() == 1) {
            chosen = QDir::cleanPath(QFileInfo(files.front()).absoluteFilePath()).toStdString();
        } else {
            // Several files: the folder, then each name, zero bytes between them.
            chosen = QFileInfo(files.front()).absolutePath().toStdString();
            for (const QString &f : files) {
                chosen += '\0';
                chosen += QFileInfo(f).fileName().toStdString();
            }
        }
        d.file_name = std::move(chosen);
        return {true, 0};
    }
    return {};
}

class WindowSession final : public nx::DialogSession {
public:
    explicit WindowSession(Window &w) : w_(w) {}
    std::string text(int id) const override { return w_.text(id); }
    void set_text(int id, std::string_view text) override { w_.set_text(id, text); }
    int current_row(int id) const override { return w_.current_row(id); }
    void focus(int id) override { w_.select(id); }
    void close() override { closed_ = true; }
    std::string choose_file(std::string_view title, std::string_view filter, std::string_view initial) override {
        // The dialog starts in the folder of the name being edited, when it has one.
        std::string folder;
        if (!initial.empty()) {
            QFileInfo info(detail::qs(initial));
            if (info.absoluteDir().exists()) folder = info.absolutePath().toStdString();
        }
        std::optional<std::string> chosen = open_file(title, filter, folder);
        return chosen ? *chosen : std::string();
    }
    bool closed() const { return closed_; }

private:
    Window &w_;
    bool closed_ = false;
};

ControlKind kind_of(nx::DialogControl::Kind k) {
    switch (k) {
    case nx::DialogControl::Kind::Prompt: return ControlKind::Prompt;
    case nx::DialogControl::Kind::Entry: return ControlKind::Entry;
    case nx::DialogControl::Kind::Button: return ControlKind::Button;
    case nx::DialogControl::Kind::List: return ControlKind::List;
    }
    return ControlKind::Prompt;
}

bool run_driver_window(const nx::DialogWindow &d, const nx::DialogProcedure &procedure) {
    if (!can_show()) return false;
    NoUnwinding guard;

    // Texts the description's views point at, and the lists' rows.
    std::deque<std::string> texts;
    std::deque<RowList<std::string>> lists;
    std::vector<Control> controls;
    for (const nx::DialogControl &dc : d.controls) {
        Control c;
        c.id = dc.id;
        c.kind = kind_of(dc.kind);
        c.text = dc.text;
        c.x = dc.x, c.y = dc.y, c.w = dc.w, c.h = dc.h;
        if (dc.is_default) c.flags |= kDefault;
        if (dc.hidden) c.flags |= kHidden;
        if (dc.kind == nx::DialogControl::Kind::Entry && dc.length > 0)
            c.picture = texts.emplace_back("s" + std::to_string(dc.length));
        if (dc.kind == nx::DialogControl::Kind::List) {
            RowList<std::string> &rows = lists.emplace_back([](const std::string &row, size_t) { return row; });
            for (const std::string &r : dc.rows) rows.append(r);
            c.rows = &rows;
            c.text = texts.emplace_back(std::to_string(dc.w > 12 ? dc.w - 12 : dc.w) + "L");
        }
        controls.push_back(c);
    }
    WindowDesc desc;
    desc.label = d.label;
    desc.caption = d.caption;
    desc.kind = WindowKind::Separate;
    desc.x = d.x, desc.y = d.y, desc.w = d.w, desc.h = d.h;
    desc.centred = d.centred;
    desc.resizable = false;
    desc.controls = controls;
    desc.font = d.font;
    desc.font_points = d.font_points;
    desc.font_bold = d.font_bold;

    Window win(desc);
    for (int key : d.keys) win.register_key(0, key);
    std::vector<int> secret;
    for (const nx::DialogControl &dc : d.controls) {
        // A prompt that does not fit its place even condensed (the windows set it so) is widened.
        if (dc.kind == nx::DialogControl::Kind::Prompt)
            if (detail::ControlState *c = win.impl()->find(dc.id); c && c->widget && dc.w > 0) {
                QWidget *prompt = c->widget;
                if (prompt->sizeHint().width() > prompt->width())
                    prompt->resize(prompt->sizeHint().width(), prompt->height());
            }
        for (int key : dc.keys) win.register_key(dc.id, key);
        if (dc.secret) {
            secret.push_back(dc.id);
            if (detail::ControlState *c = win.impl()->find(dc.id))
                if (auto *edit = qobject_cast<QLineEdit *>(c->widget.data())) {
                    edit->setEchoMode(QLineEdit::Password);
                    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
                }
        }
    }
    auto kind_of_control = [&d](int id) {
        for (const nx::DialogControl &dc : d.controls)
            if (dc.id == id) return dc.kind;
        return nx::DialogControl::Kind::Prompt;
    };

    WindowSession session(win);
    while (!session.closed() && win.accept()) {
        switch (win.event()) {
        case Event::OpenWindow:
            procedure(session, nx::DialogEvent::Opened, 0, 0);
            break;
        case Event::Accepted:
            switch (kind_of_control(win.control())) {
            case nx::DialogControl::Kind::Button:
                procedure(session, nx::DialogEvent::Pressed, win.control(), 0);
                break;
            case nx::DialogControl::Kind::Entry:
                procedure(session, nx::DialogEvent::Entered, win.control(), 0);
                break;
            default: break;
            }
            break;
        case Event::NewSelection:
            procedure(session, nx::DialogEvent::Selected, win.control(), 0);
            break;
        case Event::Key:
            procedure(session, nx::DialogEvent::Key, win.control(), win.key_code());
            break;
        case Event::CloseWindow:
            // The procedure decides what the close command means (Cancel, for the kit's windows).
            win.keep_open();
            procedure(session, nx::DialogEvent::CloseAsked, 0, 0);
            break;
        default: break;
        }
    }
    // A password leaves the screen with the window.
    for (int id : secret) win.set_text(id, {});
    win.close();
    return true;
}

[[maybe_unused]] const bool g_installed = [] {
    nx::dialogs().open_file = open_file_dialog;
    nx::dialogs().run_window = run_driver_window;
    return true;
}();

} // namespace

} // namespace nx::ui
