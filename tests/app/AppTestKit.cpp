/*
 * Gives tests control over when work runs and over what Qt reports. Closures posted from other
 * threads are queued under a mutex and run on the thread that pumps the queue, with the mutex
 * released, so they may post again. Background work goes through starter functions that either
 * hold closures until the test asks for one or park threads at a gate. The services built here
 * hand a model that queue and a library in a temporary folder, while QML loads share one
 * process-wide warning list, guarded by a count of live loads.
 */
#include <nlohmann/json.hpp>

#include "AppTestKit.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <QQuickStyle>
#include <QTest>

#include "engine/AppEngine.h"
#include "kit/JoinEveryThread.h"
#include "platform/AppResources.h"

namespace velmarin::app::testing {

void typeText(QWindow* window, const QString& text) {
    // toLatin1 turns a character outside Latin-1 into 0, so `text` must stay within that range.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

QGuiApplication& application() {
    // QGuiApplication takes argc by reference and needs it and argv valid for its whole life, so
    // they are static.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        // The style has to be chosen before the first QML that imports Qt Quick Controls is
        // loaded.
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

void PumpedMainQueue::post(std::function<void()> closure) {
    {
        std::scoped_lock lock(mutex_);
        if (closed_) return;
        pending_.push_back(std::move(closure));
    }
    posted_.notify_all();
}

void PumpedMainQueue::close() {
    // Declared before the lock and so destroyed after its release: what a dropped closure captured
    // may have destructors that come back to this queue, which would deadlock on a held mutex.
    std::deque<std::function<void()>> dropped;
    std::scoped_lock lock(mutex_);
    closed_ = true;
    dropped.swap(pending_);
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

namespace {

// The awaiting line as written, when its source is at hand; empty otherwise.
std::string sourceLine(const std::source_location& where) {
    std::string file = where.file_name();
    std::ifstream in(file);
    if (!in) {
        // The compiler may hold a path relative to the build folder.
        const auto tests = file.rfind("tests/");
        if (tests == std::string::npos) return {};
        // Six characters are "tests/" itself: "../tests/app/A.cpp" becomes "app/A.cpp" under the
        // test folder.
        in.open(std::filesystem::path(VELMARIN_TEST_SOURCE_DIR) / file.substr(tests + 6));
        if (!in) return {};
    }
    std::string line;
    for (std::uint_least32_t number = 0; number < where.line() && std::getline(in, line);) ++number;
    const auto first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

}  // namespace

void PumpedMainQueue::runUntil(const std::function<bool()>& done, std::source_location where) {
    // One deadline covers the entire wait; closures that keep arriving do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + waitLimit_;
    // Asked before each closure, on this thread and without the mutex. A condition that holds by
    // now ends the wait normally, even past the deadline.
    while (!done()) {
        std::function<void()> next;
        {
            std::unique_lock lock(mutex_);
            // The clock is checked even when closures are waiting, or one that reposts itself
            // could keep this loop going for ever.
            const bool posted = pending_.empty() ? posted_.wait_until(lock, deadline, [&] { return !pending_.empty(); })
                                                 : std::chrono::steady_clock::now() < deadline;
            if (!posted) {
                const std::string line = sourceLine(where);
                throw WaitRanOut(std::string("waited ") + std::to_string(waitLimit_.count()) + " ms at " +
                                 std::filesystem::path(where.file_name()).filename().string() + ":" +
                                 std::to_string(where.line()) + " for a condition that never held" +
                                 (line.empty() ? std::string() : ": " + line));
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
    }
}

GatedWork::~GatedWork() {
    // Threads parked at a closed gate would not end and the join would hang, so the gate opens
    // first.
    open();
    testkit::joinEveryThread(mutex_, threads_);
}

std::function<void(std::function<void()>)> GatedWork::starter() {
    return [this](std::function<void()> closure) {
        std::scoped_lock lock(mutex_);
        // Counted before the thread exists, so a runAll right after the start already waits for
        // it.
        ++running_;
        threads_.emplace_back([this, closure = std::move(closure)] {
            {
                std::unique_lock wait(mutex_);
                opened_.wait(wait, [&] { return open_; });
            }
            closure();
            // The count drops after the closure has returned, so a runAll that wakes at 0 finds
            // its effects complete.
            std::scoped_lock ended(mutex_);
            --running_;
            ended_.notify_all();
        });
    };
}

void GatedWork::close() {
    std::scoped_lock lock(mutex_);
    // Holds back threads that have yet to pass the gate; those already past it run on.
    open_ = false;
}

void GatedWork::open() {
    {
        std::scoped_lock lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void GatedWork::runAll() {
    open();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [&] { return running_ == 0; });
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

ModelFolder::ModelFolder()
    : temp_("velmarin-app-"), defaults_(std::make_shared<UserDefaults>()), queue_(std::make_shared<PumpedMainQueue>()) {
    PodcastLibrary::Options options;
    options.indexPath = temp_.path() / "library.json";
    options.fixedRoot = temp_.path() / "podcasts";
    library_ = std::make_shared<PodcastLibrary>(std::move(options));
}

AppServices ModelFolder::services(std::vector<std::string> arguments) {
    AppServices services;
    services.library = library_;
    services.defaults = defaults_;
    services.mainQueue = queue_;
    services.applicationSupport = temp_.path();
    services.arguments = std::move(arguments);
    services.keychain = keychain_.backend();
    services.http = std::make_shared<HttpClient>();
    // The lambda shares the string instead of copying its text, so failReveals also reaches
    // services handed out earlier. While the string is empty, `failed` is not called.
    services.reveal = [failure = revealFailure_](const std::filesystem::path&, const RevealFailed& failed) {
        if (!failure->empty()) failed(*failure);
    };
    return services;
}

namespace {

// Qt's message handler is process-wide; loads nest rarely, but they may.
std::mutex warningsMutex;
QStringList collectedWarnings;
int liveLoads = 0;
QtMessageHandler previousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::scoped_lock lock(warningsMutex);
        collectedWarnings << message;
    }
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

QmlLoad::QmlLoad(const QString& path, const QVariantMap& initialProperties) {
    application();
    {
        std::scoped_lock lock(warningsMutex);
        // Installing again in a nested load would make collectMessage its own previous handler and
        // recurse without end. Nested loads therefore add to the outer load's list.
        if (liveLoads++ == 0) {
            collectedWarnings.clear();
            previousHandler = qInstallMessageHandler(collectMessage);
        }
    }
    QObject::connect(&engine_, &QQmlApplicationEngine::warnings, [](const QList<QQmlError>& errors) {
        std::scoped_lock lock(warningsMutex);
        for (const auto& error : errors) collectedWarnings << error.toString();
    });
    prepareEngine(engine_);
    if (!initialProperties.isEmpty()) engine_.setInitialProperties(initialProperties);
    engine_.load(qmlUrl(path));
    QCoreApplication::processEvents();
}

QmlLoad::~QmlLoad() {
    std::scoped_lock lock(warningsMutex);
    // This body runs before engine_ is destroyed, so once the last load ends, Qt messages from its
    // engine's teardown go straight to the previous handler.
    if (--liveLoads == 0) qInstallMessageHandler(previousHandler);
}

QObject* QmlLoad::root() const {
    const auto roots = engine_.rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

QObject* QmlLoad::find(const QString& objectName) const {
    auto* top = root();
    if (top == nullptr) return nullptr;
    // findChild searches below an object, not the object itself, so the root is compared here.
    if (top->objectName() == objectName) return top;
    return top->findChild<QObject*>(objectName);
}

QString QmlLoad::warnings() const {
    std::scoped_lock lock(warningsMutex);
    return collectedWarnings.join(QLatin1Char('\n'));
}

}  // namespace velmarin::app::testing
