#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace velmarin::app {

// What quitting asks of the application model: trace and stop the
// transcription pipeline, then free the speech-to-text engine within its time
// limit and call the reply on the main thread.
class QuitTarget {
public:
    virtual ~QuitTarget() = default;
    // Returns at once; `reply` runs once, on the main thread, when done.
    virtual void acceptQuit(std::function<void()> reply) = 0;
};

// The application's delegate: a trace line at each stage of launching and
// activation, documents handed to the application only traced, and the quit
// decision. Main thread only.
class LaunchObserver : public QObject {
    Q_OBJECT

public:
    using Trace = std::function<void(const std::string&)>;
    enum class Answer { terminateNow, terminateLater };

    explicit LaunchObserver(Trace trace, QObject* parent = nullptr);

    // Set each time the main window's content is shown; held weakly, since
    // the model belongs to the application.
    void setModel(QObject* model, std::shared_ptr<QuitTarget> quitting);
    bool hasModel() const;

    void willFinishLaunching();
    void didFinishLaunching(int windows);
    void openUrls(const QStringList& urls);
    void didBecomeActive(int windows);
    void willTerminate();

    // Without a model: terminate now, nothing stopped or traced. With one:
    // hand the quit to the model (which calls `reply` when its sequence ends)
    // and answer to terminate later.
    Answer shouldTerminate(std::function<void()> reply);

    // Ctrl+Q, closing the main window, SIGTERM and SIGINT: asks
    // shouldTerminate once and emits `terminate` when the answer allows it.
    // Further requests while the model's sequence runs change nothing.
    Q_INVOKABLE void requestTermination();
    bool isTerminating() const { return terminating_; }

signals:
    // The process may end now; "willTerminate" was traced.
    void terminate();

private:
    Trace trace_;
    QPointer<QObject> model_;
    std::weak_ptr<QuitTarget> quitting_;
    bool terminating_ = false;
};

}  // namespace velmarin::app
