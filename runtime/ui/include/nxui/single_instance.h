// One running copy per user. The start-up procedure asks activate_running(): when a copy runs, it
// is asked to restore and activate its frame, and the new copy ends. Otherwise listen() makes this
// copy the one that answers later starts. The socket lives in the user's private runtime folder
// ($XDG_RUNTIME_DIR, else <temp>/linkary-<uid> with mode 0700) and only the user can open it; its
// name is "linkary", or LINKARY_INSTANCE (so that tests can run several stations).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace nx::ui {

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    static std::string name();
    // The socket's path; empty, with the reason in `why`, when the user has no private folder.
    static std::string socket_path(std::string *why = nullptr);
    // True when a running copy answered and was asked to come to the front.
    bool activate_running(int timeout_ms = 2000);
    // Serves later starts; `activate` runs for every one (default: restore and activate the frame).
    // False, with the reason in failure(), when it cannot.
    bool listen(std::function<void()> activate = {});
    const std::string &failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nx::ui
