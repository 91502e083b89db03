// The desktop's services, through Qt: QDesktopServices (xdg-open, or a handler a test installs
// with QDesktopServices::setUrlHandler) and the clipboard.
#include "nxui/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace nx::ui {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
} // namespace

bool open_location(std::string_view location) {
    // Tolerant mode: a location the user typed with an unescaped space-free oddity still opens as
    // a browser would take it from its address bar.
    const QUrl url(qs(location), QUrl::TolerantMode);
    return url.isValid() && QDesktopServices::openUrl(url);
}

void copy_to_clipboard(std::string_view text) {
    QClipboard *c = QGuiApplication::clipboard();
    if (!c) return;
    c->setText(qs(text), QClipboard::Clipboard);
    if (c->supportsSelection()) c->setText(qs(text), QClipboard::Selection);
}

} // namespace nx::ui
