// Follows what plays once per step of the window thread. The logic changes
// a few things at a time (a new station clears the station before the
// title, a stream's opening shows the server's status line and then
// "buffering.."); an observer that writes, shows or announces what plays
// wants the state once the window thread has made all of one step's
// changes, not the moments in between.
//
// Window thread only; the follow call never runs after destruction.
#pragma once

#include <QObject>

#include <functional>

#include "playback/nowplaying.h"

namespace wavelark {

class SettledFollower : public QObject {
public:
    // `follow` is called after each step that changed `model`.
    SettledFollower(NowPlayingModel& model, std::function<void()> follow);
    ~SettledFollower() override;
    SettledFollower(const SettledFollower&) = delete;
    SettledFollower& operator=(const SettledFollower&) = delete;

private:
    void changed();

    NowPlayingModel& m_model;
    const std::function<void()> m_follow;
    int m_subscription = 0;
    bool m_pending = false;
};

} // namespace wavelark
