/*
 * Traces launch stages and runs quitting: requestTermination() asks shouldTerminate(), which
 * either answers at once or passes the finishing step to the quit target as its reply. Both ways
 * end in the same lambda, which traces willTerminate before emitting terminate. Whether the model
 * and target given to setModel() are still alive picks the way.
 */
#include "platform/LaunchObserver.h"

namespace velmarin::app {

LaunchObserver::LaunchObserver(Trace trace, QObject* parent) : QObject(parent), trace_(std::move(trace)) {
    // Calling an empty std::function throws, so a no-op stands in and the methods needn't test it.
    if (!trace_) trace_ = [](const std::string&) {};
}

void LaunchObserver::setModel(QObject* model, std::shared_ptr<QuitTarget> quitting) {
    model_ = model;
    quitting_ = quitting;
}

bool LaunchObserver::hasModel() const { return model_ && !quitting_.expired(); }

void LaunchObserver::willFinishLaunching() { trace_("delegate: willFinishLaunching"); }

void LaunchObserver::didFinishLaunching(int windows) {
    trace_("delegate: didFinishLaunching, windows " + std::to_string(windows));
}

void LaunchObserver::openUrls(const QStringList& urls) {
    trace_("delegate: open urls [" + urls.join(QStringLiteral(", ")).toStdString() + "]");
}

void LaunchObserver::didBecomeActive(int windows) {
    trace_("delegate: didBecomeActive, windows " + std::to_string(windows));
}

void LaunchObserver::willTerminate() { trace_("delegate: willTerminate"); }

LaunchObserver::Answer LaunchObserver::shouldTerminate(std::function<void()> reply) {
    const QPointer<QObject> model = model_;
    const auto quitting = quitting_.lock();
    if (!model || !quitting) return Answer::terminateNow;
    quitting->acceptQuit(std::move(reply));
    return Answer::terminateLater;
}

void LaunchObserver::requestTermination() {
    if (terminating_) return;
    terminating_ = true;
    // The reply may come after this object is destroyed; the QPointer is then null and nothing is
    // emitted.
    const QPointer<LaunchObserver> self(this);
    const auto finish = [self] {
        if (!self) return;
        self->willTerminate();
        emit self->terminate();
    };
    if (shouldTerminate(finish) == Answer::terminateNow) finish();
}

}  // namespace velmarin::app
