// Single instance over a local socket named per user.
//
// Protocol: a later start connects and writes "activate\n"; the running copy restores and
// activates its frame and answers "ok\n". A socket left behind by a copy that died is removed
// when nobody answers on it.
#include "nxui/single_instance.h"

#include "window_impl.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>

#include <unistd.h>

namespace nx::ui {

struct SingleInstance::Impl {
    std::unique_ptr<QLocalServer> server;
    std::function<void()> activate;
};

SingleInstance::SingleInstance() : impl_(std::make_unique<Impl>()) {}
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::name() {
    QByteArray over = qgetenv("LINKARY_INSTANCE");
    if (!over.isEmpty()) return over.toStdString();
    return "linkary-" + std::to_string(static_cast<unsigned long>(getuid()));
}

bool SingleInstance::activate_running(int timeout_ms) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(name()));
    if (!s.waitForConnected(timeout_ms)) return false;
    s.write("activate\n");
    s.waitForBytesWritten(timeout_ms);
    bool answered = s.waitForReadyRead(timeout_ms) && s.readLine().startsWith("ok");
    s.disconnectFromServer();
    return answered;
}

bool SingleInstance::listen(std::function<void()> activate) {
    impl_->activate = std::move(activate);
    impl_->server = std::make_unique<QLocalServer>();
    impl_->server->setSocketOptions(QLocalServer::UserAccessOption);
    QString n = QString::fromStdString(name());
    if (!impl_->server->listen(n)) {
        QLocalServer::removeServer(n); // left behind: nobody answered before we got here
        if (!impl_->server->listen(n)) return false;
    }
    QObject::connect(impl_->server.get(), &QLocalServer::newConnection, impl_->server.get(), [this] {
        while (QLocalSocket *c = impl_->server->nextPendingConnection()) {
            QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
            QObject::connect(c, &QLocalSocket::readyRead, c, [this, c] {
                if (!c->canReadLine()) return;
                if (c->readLine().startsWith("activate")) {
                    if (impl_->activate) impl_->activate();
                    else if (detail::WindowImpl *f = detail::frame_impl(); f && f->top()) {
                        QWidget *w = f->top();
                        if (w->isMinimized()) w->showNormal();
                        w->raise();
                        w->activateWindow();
                    }
                    c->write("ok\n");
                    c->flush();
                }
            });
        }
    });
    return true;
}

} // namespace nx::ui
