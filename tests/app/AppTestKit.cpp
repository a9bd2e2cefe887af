#include "AppTestKit.h"

#include <QQuickStyle>

namespace velmarin::app::testing {

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

void PumpedMainQueue::post(std::function<void()> closure) {
    {
        std::scoped_lock lock(mutex_);
        pending_.push_back(std::move(closure));
    }
    posted_.notify_all();
}

std::size_t PumpedMainQueue::runAll() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> next;
        {
            std::scoped_lock lock(mutex_);
            if (pending_.empty()) return ran;
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
        ++ran;
    }
}

void PumpedMainQueue::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            posted_.wait(lock, [&] { return !pending_.empty(); });
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
    }
}

std::function<void(std::function<void()>)> HeldWork::starter() {
    return [this](std::function<void()> closure) {
        std::scoped_lock lock(mutex_);
        held_.push_back(std::move(closure));
    };
}

std::size_t HeldWork::waiting() const {
    std::scoped_lock lock(mutex_);
    return held_.size();
}

bool HeldWork::runOne() {
    std::function<void()> next;
    {
        std::scoped_lock lock(mutex_);
        if (held_.empty()) return false;
        next = std::move(held_.front());
        held_.pop_front();
    }
    next();
    return true;
}

}  // namespace velmarin::app::testing
