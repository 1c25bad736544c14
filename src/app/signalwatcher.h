// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the window thread, so
// a run that the system stops closes the way the "X" button does: the
// recording is saved and the lists are written.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace wavelark {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void closeRequested();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace wavelark
