// One running copy per user. The start-up procedure asks activate_running(): when a copy runs, it
// is asked to restore and activate its frame, and the new copy ends. Otherwise listen() makes this
// copy the one that answers later starts. The name is per user; LINKARY_INSTANCE overrides it.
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
    // True when a running copy answered and was asked to come to the front.
    bool activate_running(int timeout_ms = 2000);
    // Serves later starts; `activate` runs for every one (default: restore and activate the frame).
    bool listen(std::function<void()> activate = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nx::ui
