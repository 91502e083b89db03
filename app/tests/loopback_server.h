// A small HTTP server of the test itself, on a loopback address, that answers each path as the
// location check's cases need. It runs on Qt's event loop, beside the program under test.
//
//   /ok...          200                      /gone...        404
//   /found          302 to /ok               /broken         500
//   /moved          301 to /ok               /slow...        200 after 300 ms
//   /loop           301 to /loop             /silent         never answers
//   /nohead         405 to HEAD, 200 to GET  /nohead-gone    405 to HEAD, 404 to GET
//   anything else   404
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QTcpServer;

namespace linkary::testing {

class LoopbackServer {
public:
    struct Request {
        std::string method, path, user_agent;
    };

    // Listens on `address` (127.0.0.1 or another loopback address); ok() says whether it could.
    explicit LoopbackServer(const QString &address = QStringLiteral("127.0.0.1"));
    ~LoopbackServer();
    bool ok() const;
    // "http://127.0.0.1:port" + path.
    std::string url(const std::string &path) const;
    const std::vector<Request> &requests() const;
    int most_at_once() const;  // requests that were being answered at the same time
    // The same over every server of the test run since the last reset.
    static int most_at_once_in_all();
    static void reset_all();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int closed_port();

} // namespace linkary::testing
