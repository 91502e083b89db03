// Single instance over a local socket in the user's private runtime folder.
//
// Protocol: a later start connects and writes "activate\n"; the running copy restores and
// activates its frame and answers "ok\n". A socket left behind by a copy that died is removed
// when nobody answers on it.
//
// The folder is $XDG_RUNTIME_DIR when that is a folder of this user that nobody else can enter,
// otherwise <temp>/linkary-<uid>, made with mode 0700 and used only under the same conditions: in
// a shared folder such as /tmp under a fixed name, another local user could take the name first
// (and answer, or refuse, every start) or remove it.
#include "nxui/single_instance.h"

#include "window_impl.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace nx::ui {

namespace {

// Empty when `path` is a real folder (not a link) of this user with no access for others;
// otherwise why not.
std::string not_private(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    if (st.st_uid != getuid()) return path + " belongs to another user";
    if (st.st_mode & 077) return path + " can be entered by other users";
    return {};
}

std::string private_folder(std::string &why) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && not_private(runtime.toStdString()).empty())
        return runtime.toStdString();
    const std::string own = QDir::tempPath().toStdString() + "/linkary-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        why = own + ": " + std::strerror(errno);
        return {};
    }
    why = not_private(own);
    return why.empty() ? own : std::string();
}

} // namespace

struct SingleInstance::Impl {
    std::unique_ptr<QLocalServer> server;
    std::function<void()> activate;
    std::string failure;
};

SingleInstance::SingleInstance() : impl_(std::make_unique<Impl>()) {}
SingleInstance::~SingleInstance() = default;

std::string SingleInstance::name() {
    QByteArray over = qgetenv("LINKARY_INSTANCE");
    if (!over.isEmpty()) return over.toStdString();
    return "linkary";
}

std::string SingleInstance::socket_path(std::string *why) {
    std::string reason;
    const std::string folder = private_folder(reason);
    if (why) *why = reason;
    return folder.empty() ? std::string() : folder + "/" + name();
}

const std::string &SingleInstance::failure() const { return impl_->failure; }

bool SingleInstance::activate_running(int timeout_ms) {
    const std::string path = socket_path();
    if (path.empty()) return false;
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(path));
    if (!s.waitForConnected(timeout_ms)) return false;
    s.write("activate\n");
    s.waitForBytesWritten(timeout_ms);
    bool answered = s.waitForReadyRead(timeout_ms) && s.readLine().startsWith("ok");
    s.disconnectFromServer();
    return answered;
}

bool SingleInstance::listen(std::function<void()> activate) {
    impl_->activate = std::move(activate);
    impl_->failure.clear();
    const std::string path = socket_path(&impl_->failure);
    if (path.empty()) return false;
    impl_->server = std::make_unique<QLocalServer>();
    impl_->server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString n = QString::fromStdString(path);
    if (!impl_->server->listen(n)) {
        QLocalServer::removeServer(n); // left behind: nobody answered before we got here
        if (!impl_->server->listen(n)) {
            impl_->failure = path + ": " + impl_->server->errorString().toStdString();
            impl_->server.reset();
            return false;
        }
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
