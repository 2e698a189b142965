#pragma once

// SIGTERM, SIGINT and SIGHUP (what a session's logout or a terminal sends) turned into a Qt signal on the
// window's thread: the handler only writes the signal's number to a socket the event loop watches.

#include <QObject>

#include <signal.h>

class QSocketNotifier;

namespace korvel::ui {

class TStopSignalNotifier : public QObject {
    Q_OBJECT

public:
    // Takes the three signals over until it goes; one at a time in a process.
    explicit TStopSignalNotifier(QObject* AParent = nullptr);
    ~TStopSignalNotifier() override;
    TStopSignalNotifier(const TStopSignalNotifier&) = delete;
    TStopSignalNotifier& operator=(const TStopSignalNotifier&) = delete;

signals:
    void StopRequested(int ASignal);

private:
    void TakeSignals();

    QSocketNotifier* FNotifier = nullptr;
    struct sigaction FPrevious[3] = {};
};

}  // namespace korvel::ui
