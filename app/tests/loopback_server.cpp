#include "loopback_server.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace linkary::testing {
namespace {
int g_open_all = 0, g_most_all = 0;
} // namespace

struct LoopbackServer::State {
    QTcpServer server;
    QString address;
    std::vector<Request> requests;
    int open = 0, most = 0;

    struct Answer {
        int code = 404;
        const char *reason = "Not Found";
        std::string location;
        int delay_ms = 0;
        bool silent = false;
    };

    static bool starts(const std::string &path, const char *prefix) { return path.rfind(prefix, 0) == 0; }

    Answer answer(const std::string &method, const std::string &path) const {
        const bool head = method == "HEAD";
        if (path == "/found")
            return {302, "Found", "/ok"};
        if (path == "/moved")
            return {301, "Moved Permanently", "/ok"};
        if (path == "/loop")
            return {301, "Moved Permanently", "/loop"};
        if (path == "/silent")
            return {.silent = true};
        if (path == "/broken")
            return {500, "Internal Server Error"};
        if (path == "/nohead" || path == "/nohead-gone") {
            if (head)
                return {405, "Method Not Allowed"};
            return path == "/nohead" ? Answer{200, "OK"} : Answer{404, "Not Found"};
        }
        if (starts(path, "/slow"))
            return {200, "OK", {}, 300};
        if (starts(path, "/ok"))
            return {200, "OK"};
        return {};
    }

    void serve(QTcpSocket *socket) {
        auto buffer = std::make_shared<QByteArray>();
        auto counted = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, counted] {
            if (*counted) {
                *counted = false;
                --open;
                --g_open_all;
            }
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, counted] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || *counted)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.front().trimmed().split(' ');
            Request r{first.value(0).toStdString(), first.value(1).toStdString(), {}};
            for (const QByteArray &line : lines)
                if (line.toLower().startsWith("user-agent:"))
                    r.user_agent = line.mid(11).trimmed().toStdString();
            requests.push_back(r);
            *counted = true;
            most = std::max(most, ++open);
            g_most_all = std::max(g_most_all, ++g_open_all);
            const Answer a = answer(r.method, r.path);
            if (a.silent)
                return;
            QPointer<QTcpSocket> guard(socket);
            const bool head = r.method == "HEAD";
            QTimer::singleShot(a.delay_ms, socket, [this, guard, a, head, counted] {
                if (!guard)
                    return;
                const QByteArray body = head ? QByteArray() : QByteArray("<html>answer</html>\n");
                QByteArray out = "HTTP/1.1 " + QByteArray::number(a.code) + " " + a.reason + "\r\n";
                if (!a.location.empty())
                    out += "Location: " + QByteArray::fromStdString(a.location) + "\r\n";
                out += "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(head ? 20 : body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body;
                guard->write(out);
                if (*counted) {
                    *counted = false;
                    --open;
                    --g_open_all;
                }
                guard->disconnectFromHost();
            });
        });
    }
};

LoopbackServer::LoopbackServer(const QString &address) : state_(std::make_unique<State>()) {
    state_->address = address;
    QObject::connect(&state_->server, &QTcpServer::newConnection, &state_->server, [s = state_.get()] {
        while (QTcpSocket *socket = s->server.nextPendingConnection())
            s->serve(socket);
    });
    state_->server.listen(QHostAddress(address), 0);
}

LoopbackServer::~LoopbackServer() = default;
bool LoopbackServer::ok() const { return state_->server.isListening(); }
std::string LoopbackServer::url(const std::string &path) const {
    return "http://" + state_->address.toStdString() + ":" + std::to_string(state_->server.serverPort()) + path;
}
const std::vector<LoopbackServer::Request> &LoopbackServer::requests() const { return state_->requests; }
int LoopbackServer::most_at_once() const { return state_->most; }
int LoopbackServer::most_at_once_in_all() { return g_most_all; }
void LoopbackServer::reset_all() { g_most_all = 0; }

int closed_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace linkary::testing
