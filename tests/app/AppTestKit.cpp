#include <nlohmann/json.hpp>

#include "AppTestKit.h"

#include <mutex>

#include <QQuickStyle>

#include "engine/AppEngine.h"
#include "platform/AppResources.h"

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
    if (--liveLoads == 0) qInstallMessageHandler(previousHandler);
}

QObject* QmlLoad::root() const {
    const auto roots = engine_.rootObjects();
    return roots.isEmpty() ? nullptr : roots.first();
}

QObject* QmlLoad::find(const QString& objectName) const {
    auto* top = root();
    if (top == nullptr) return nullptr;
    if (top->objectName() == objectName) return top;
    return top->findChild<QObject*>(objectName);
}

QString QmlLoad::warnings() const {
    std::scoped_lock lock(warningsMutex);
    return collectedWarnings.join(QLatin1Char('\n'));
}

}  // namespace velmarin::app::testing
