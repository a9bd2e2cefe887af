#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmarin::app {

// SIGTERM and SIGINT become a Qt signal on the main thread, so a terminate
// from outside runs the same quit sequence as Ctrl+Q. One per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velmarin::app
