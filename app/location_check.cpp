// The requests of a location check (the states are pictured in the header).
//
// Every request runs on Qt's event loop; a reply's signals find their request among the few in
// flight by the reply itself, so a reply that is aborted, or answers after its request has moved
// on, changes nothing. A request that must go on (GET after HEAD, a redirect) goes back to the
// front of the queue and waits for a slot like any other, so the limits also hold for the host
// that a redirect leads to.
#include "location_check.h"

#include "linkary_version.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <utility>

namespace linkary {
namespace {

struct Reason {
    int code;
    const char *text;
};
// clang-format off
constexpr std::array<Reason, 33> kReasons{{
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
    {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
    {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {429, "Too Many Requests"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {520, "Unknown Error"}, {521, "Web Server Is Down"}, {522, "Connection Timed Out"},
}};
// clang-format on

constexpr std::string_view kTimedOut = "timed out";

std::string network_error_text(QNetworkReply::NetworkError error, const QString &qt_text) {
    switch (error) {
    case QNetworkReply::HostNotFoundError: return "no such host";
    case QNetworkReply::ConnectionRefusedError: return "connection refused";
    case QNetworkReply::RemoteHostClosedError: return "closed without answering";
    case QNetworkReply::TimeoutError: return std::string(kTimedOut);
    case QNetworkReply::SslHandshakeFailedError: return "secure connection failed";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return "network unreachable";
    default: return "network error: " + qt_text.toStdString();
    }
}

bool is_redirect(int code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }
bool is_permanent(int code) { return code == 301 || code == 308; }
bool is_http(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

std::string moved_to(const QUrl &url) { return "moved to " + url.toString().toStdString(); }

} // namespace

std::string check_user_agent() { return std::string("Linkary/") + LINKARY_VERSION + " (location check)"; }

bool is_checked_location(std::string_view location) {
    while (!location.empty() && location.front() == ' ')
        location.remove_prefix(1);
    auto starts = [&](std::string_view scheme) {
        if (location.size() < scheme.size())
            return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            char c = location[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != scheme[i])
                return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

std::string status_text(int code, std::string_view server_reason) {
    for (const Reason &r : kReasons)
        if (r.code == code)
            return std::to_string(code) + " " + r.text;
    if (!server_reason.empty())
        return std::to_string(code) + " " + std::string(server_reason);
    return std::to_string(code);
}

struct LocationCheck::State {
    struct Request {
        size_t index;
        QUrl url;
        QString host;
        bool get = false;          // HEAD was refused: GET, headers only
        int redirects = 0;
        bool permanent = false;    // a 301 or 308 on the way
        QPointer<QNetworkReply> reply;
        int status = 0;            // of a GET, taken from its headers before it is aborted
        QByteArray reason, location;
    };

    std::vector<std::string> locations;
    CheckLimits limits;
    std::function<void()> on_answer;
    std::vector<std::optional<CheckAnswer>> answers;
    size_t answered = 0, failed = 0;
    std::deque<Request> queue;
    std::vector<Request> running;  // at most limits.at_once
    std::map<QString, int> per_host;
    bool stopped = false;
    QNetworkAccessManager manager;
    const QByteArray user_agent = QByteArray::fromStdString(check_user_agent());

    Request *running_of(QNetworkReply *reply) {
        for (Request &r : running)
            if (r.reply == reply)
                return &r;
        return nullptr;
    }

    void answer(size_t index, bool failed_now, std::string status) {
        answers[index] = CheckAnswer{failed_now, std::move(status)};
        ++answered;
        failed += failed_now ? 1 : 0;
        if (on_answer)
            on_answer();
    }

    // Starts what the limits allow, oldest first.
    void pump() {
        while (!stopped && running.size() < static_cast<size_t>(limits.at_once)) {
            auto next = std::find_if(queue.begin(), queue.end(),
                                     [&](const Request &r) { return per_host[r.host] < limits.per_host; });
            if (next == queue.end())
                return;
            running.push_back(std::move(*next));
            queue.erase(next);
            send(running.back());
        }
    }

    void send(Request &r) {
        QNetworkRequest request(r.url);
        request.setHeader(QNetworkRequest::UserAgentHeader, user_agent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setTransferTimeout(limits.timeout_ms);  // Qt aborts it: OperationCanceledError
        r.status = 0;
        QNetworkReply *reply = r.get ? manager.get(request) : manager.head(request);
        r.reply = reply;
        ++per_host[r.host];
        if (r.get)
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
                Request *q = running_of(reply);
                const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (!q || !code.isValid() || q->status != 0)
                    return;
                q->status = code.toInt();
                q->reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
                q->location = reply->rawHeader("Location");
                // The body is not wanted. Aborted from the event loop, not inside this signal
                // (Qt would report the reply's end twice); finished follows.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finished(reply); });
    }

    void finished(QNetworkReply *reply) {
        Request *r = running_of(reply);
        reply->deleteLater();
        if (!r)
            return;
        r->reply = nullptr;
        --per_host[r->host];
        Request done = std::move(*r);
        running.erase(running.begin() + (r - running.data()));
        judge(std::move(done), reply);
        pump();
    }

    void again(Request r) {
        r.host = r.url.host().toLower();
        queue.push_front(std::move(r));
    }

    void judge(Request r, QNetworkReply *reply) {
        int code = r.status;
        QByteArray reason = r.reason, location = r.location;
        if (code == 0) {
            code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            location = reply->rawHeader("Location");
        }
        if (code == 0 && reply->error() == QNetworkReply::OperationCanceledError)
            return answer(r.index, true, std::string(kTimedOut));  // the transfer timeout; only it aborts these
        if (code == 0)
            return answer(r.index, true, network_error_text(reply->error(), reply->errorString()));
        if (!r.get && (code == 405 || code == 501)) {  // HEAD refused: the same with GET
            r.get = true;
            return again(std::move(r));
        }
        if (is_redirect(code) && !location.isEmpty()) {
            const QUrl next = r.url.resolved(QUrl::fromEncoded(location));
            if (!is_http(next))  // not a place this check can ask (another scheme, or nonsense)
                return answer(r.index, true, moved_to(next));
            if (r.redirects >= limits.redirects)
                return answer(r.index, true, "too many redirects");
            ++r.redirects;
            r.permanent = r.permanent || is_permanent(code);
            r.url = next;
            r.get = false;
            return again(std::move(r));
        }
        if (code >= 200 && code < 300)
            return r.permanent ? answer(r.index, true, moved_to(r.url)) : answer(r.index, false, {});
        return answer(r.index, true, status_text(code, reason.toStdString()));
    }

    // Aborts every request in flight without hearing from it again.
    void stop() {
        stopped = true;
        queue.clear();
        for (Request &r : running)
            if (QNetworkReply *reply = r.reply) {
                QObject::disconnect(reply, nullptr, nullptr, nullptr);
                reply->abort();
                reply->deleteLater();
            }
        running.clear();
    }
};

LocationCheck::LocationCheck(std::vector<std::string> locations, CheckLimits limits, std::function<void()> answered)
    : state_(std::make_unique<State>()) {
    state_->locations = std::move(locations);
    state_->limits = limits;
    state_->on_answer = std::move(answered);
    state_->answers.resize(state_->locations.size());
    state_->manager.setAutoDeleteReplies(false);
}

LocationCheck::~LocationCheck() { state_->stop(); }

void LocationCheck::start() {
    State &s = *state_;
    for (size_t i = 0; i < s.locations.size(); ++i) {
        std::string_view text = s.locations[i];
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
        if (!is_http(url)) {
            s.answer(i, true, "not a valid location");
            continue;
        }
        s.queue.push_back(State::Request{.index = i, .url = url, .host = url.host().toLower()});
    }
    s.pump();
}

void LocationCheck::cancel() { state_->stop(); }
size_t LocationCheck::total() const { return state_->locations.size(); }
size_t LocationCheck::answered() const { return state_->answered; }
size_t LocationCheck::failed() const { return state_->failed; }
const std::optional<CheckAnswer> &LocationCheck::answer(size_t index) const { return state_->answers.at(index); }

} // namespace linkary
