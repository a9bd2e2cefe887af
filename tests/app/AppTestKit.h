#pragma once

// Helpers for the application-layer tests: one Qt application per process, a
// main queue the test drains while it waits for a condition, and a thread
// starter that holds work until the test runs it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include "model/AppServices.h"
#include "support/InMemoryKeychain.h"
#include "support/MainQueue.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {

// Created on first use and kept for the whole test run.
QGuiApplication& application();

// Types `text` into `window` one key at a time, as a person does.
void typeText(QWindow* window, const QString& text);

// What runUntil throws when its condition did not come true in time.
class WaitRanOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PumpedMainQueue final : public MainQueue {
public:
    void post(std::function<void()> closure) override;
    // Runs closures (those posted meanwhile included) until none is waiting.
    std::size_t runAll();
    // Runs closures as they come until `done` holds; blocks while none waits.
    // When `done` still fails after waitLimit() it throws WaitRanOut, naming the
    // call at `where` and its source line, so the test ends there with that
    // message instead of hanging until ctest's timeout.
    void runUntil(const std::function<bool()>& done, std::source_location where = std::source_location::current());
    std::chrono::milliseconds waitLimit() const { return waitLimit_; }
    void setWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }
    // Drops what waits and what is posted from now on. For after the model is
    // gone: a thread it left running may still post a closure that holds the
    // queue, and a closure nobody runs would keep it and itself alive.
    void close();

private:
    std::chrono::milliseconds waitLimit_{std::chrono::seconds(60)};
    bool closed_ = false;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> pending_;
};

// Work started through it waits until the test runs it, on the test's thread.
class HeldWork {
public:
    std::function<void(std::function<void()>)> starter();
    std::size_t waiting() const;
    // Runs the oldest held closure; false when none is held.
    bool runOne();

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> held_;
};

// Background work on threads of its own that wait while the gate is closed,
// so a test sees what the GUI thread did before any of it ran. The destructor
// opens the gate and joins the threads.
class GatedWork {
public:
    ~GatedWork();
    std::function<void(std::function<void()>)> starter();
    void close();
    void open();
    // Opens the gate and blocks until every closure started so far has
    // returned: what they post waits on the main queue, unrun.
    void runAll();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::condition_variable ended_;
    bool open_ = true;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_;
};

class PumpedMainQueue;

// A data folder of its own with the services a model needs: a library under it,
// in-memory settings and keyring, and a main queue the test pumps.
class ModelFolder {
public:
    ModelFolder();
    const std::filesystem::path& path() const { return temp_.path(); }
    std::shared_ptr<PodcastLibrary> library() const { return library_; }
    std::shared_ptr<UserDefaults> defaults() const { return defaults_; }
    std::shared_ptr<PumpedMainQueue> queue() const { return queue_; }
    InMemoryKeychain& keychain() { return keychain_; }
    // What shows files in the file manager fails with this from now on.
    void failReveals(std::string message) { *revealFailure_ = std::move(message); }
    // Fresh services over this folder, each call sharing the same library and settings.
    AppServices services(std::vector<std::string> arguments = {"velmarin"});

private:
    TemporaryFolder temp_;
    std::shared_ptr<PodcastLibrary> library_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<PumpedMainQueue> queue_;
    InMemoryKeychain keychain_;
    std::shared_ptr<std::string> revealFailure_ = std::make_shared<std::string>();
};

// Loads one QML file of the application's resources headless and collects every
// warning Qt prints while it lives: a view test fails on any of them.
class QmlLoad {
public:
    // `path` is relative to the application's qml folder, e.g. "Main.qml".
    explicit QmlLoad(const QString& path, const QVariantMap& initialProperties = {});
    ~QmlLoad();
    QmlLoad(const QmlLoad&) = delete;
    QmlLoad& operator=(const QmlLoad&) = delete;

    // Null when loading failed; the reasons are among the warnings.
    QObject* root() const;
    // Finds a descendant by objectName; null when absent.
    QObject* find(const QString& objectName) const;
    QQmlApplicationEngine& engine() { return engine_; }
    // Every warning so far, one per line; empty when clean.
    QString warnings() const;

private:
    // The application comes first: an engine needs one.
    QGuiApplication& application_ = application();
    QQmlApplicationEngine engine_;
};

}  // namespace velmarin::app::testing
