// The open-file dialog: Qt's own widget dialog (not the desktop's), inside a runtime window of the
// calling thread, so that it behaves the same everywhere and tests can answer it.
//
// Filter lists come as "description|patterns|description|patterns"; "*.*" means every file.
#include "nxui/dialogs.h"
#include "name_filters.h"
#include "window_impl.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace nx::ui {

namespace {

constexpr int kFinished = 1;

QStringList name_filters(std::string_view filter) {
    QStringList parts = QString::fromUtf8(filter.data(), static_cast<int>(filter.size())).split('|');
    std::vector<std::pair<QString, QString>> entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.emplace_back(parts[i], parts[i + 1]);
    return detail::name_filters(entries);
}

std::optional<std::string> file_dialog(std::string_view title, std::string_view filter, std::string_view initial,
                                       bool save) {
    std::string caption(title);
    WindowDesc desc;
    desc.label = "FILE$DIALOG";
    desc.caption = caption;
    desc.kind = WindowKind::Separate;
    desc.centred = true;
    Window win(desc);
    auto *dlg = new QFileDialog;
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Its own question would run a nested event loop; the caller asks instead.
    dlg->setOption(QFileDialog::DontConfirmOverwrite, true);
    detail::use_name_filters(*dlg, name_filters(filter));
    const QString given = QString::fromUtf8(initial.data(), static_cast<int>(initial.size()));
    if (save && !given.isEmpty()) {
        const QFileInfo proposed(given);
        dlg->setDirectory(proposed.absolutePath());
        dlg->selectFile(proposed.fileName());
    } else {
        dlg->setDirectory(given.isEmpty() ? QDir::currentPath() : given);
    }
    detail::WindowImpl *impl = win.impl();
    QObject::connect(dlg, &QDialog::finished, impl, [impl](int result) {
        impl->answer = result;
        impl->push({.event = Event::Accepted, .control = kFinished});
    });
    impl->adopt(dlg);
    win.impl()->canvas()->resize(560, 380);
    std::optional<std::string> chosen;
    while (win.accept()) {
        if (win.event() == Event::Accepted && win.control() == kFinished) {
            if (impl->answer == QDialog::Accepted && !dlg->selectedFiles().isEmpty())
                chosen = QDir::cleanPath(QFileInfo(dlg->selectedFiles().front()).absoluteFilePath()).toStdString();
            break;
        }
    }
    return chosen;
}

} // namespace

std::optional<std::string> open_file(std::string_view title, std::string_view filter, std::string_view initial) {
    return file_dialog(title, filter, initial, false);
}

std::optional<std::string> save_file(std::string_view title, std::string_view filter, std::string_view proposed) {
    return file_dialog(title, filter, proposed, true);
}

} // namespace nx::ui
