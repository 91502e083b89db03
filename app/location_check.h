// Asking servers whether locations still answer. A LocationCheck works through a list of http and
// https locations on Qt's event loop, so the runtime thread that owns it only looks at how far it
// has come between two events of its window; nothing here waits.
//
//   queued ─ a slot free (at most 8 in all, 2 per host) ─► HEAD
//   HEAD ─┬─ 405, 501 (HEAD refused) ─► GET, headers only (the body is never read)
//         ├─ 301 302 303 307 308 with a Location ─► the same at the new place, at most 5 times
//         ├─ 2xx ─► answered; "moved to <place>" when a 301 or 308 was on the way
//         ├─ any other status ─► "404 Not Found", "500 Internal Server Error", ...
//         ├─ no answer within the timeout ─► "timed out"
//         └─ a network error ─► "no such host", "connection refused", ...
//
// Every request names the program in its User-Agent, takes no cookies and follows no redirect by
// itself. Nothing is written anywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linkary {

struct CheckLimits {
    int timeout_ms = 10000;    // for one request (each redirect and the GET after a HEAD has its own)
    int at_once = 8;           // requests in flight
    int per_host = 2;          // requests in flight to one host
    int redirects = 5;         // followed for one location
};

// The User-Agent of every request: "Linkary/<version> (location check)".
std::string check_user_agent();

// Whether a location is one the check asks about: http or https, in any letter case, after
// leading blanks.
bool is_checked_location(std::string_view location);

// "404 Not Found": the code and its standard reason (the server's own when the code has none).
std::string status_text(int code, std::string_view server_reason = {});

struct CheckAnswer {
    bool failed = false;
    std::string status;        // empty when it answered; otherwise what the user is shown
};

class LocationCheck {
public:
    // `answered` runs on Qt's event loop after each location has its answer.
    LocationCheck(std::vector<std::string> locations, CheckLimits limits, std::function<void()> answered = {});
    ~LocationCheck();          // aborts what is still in flight
    LocationCheck(const LocationCheck &) = delete;
    LocationCheck &operator=(const LocationCheck &) = delete;

    void start();
    void cancel();             // aborts every request; the answers so far stay
    size_t total() const;
    size_t answered() const;
    size_t failed() const;     // of those answered
    const std::optional<CheckAnswer> &answer(size_t index) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace linkary
