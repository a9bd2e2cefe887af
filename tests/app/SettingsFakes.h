/*
 * Both classes keep their state in public members, so a test sets a condition and reads a result
 * directly, without accessors. Calls from the code under test append to lists or raise counters;
 * nothing here trims, checks or stores what it is given. Writing a member from C++ tells no one,
 * so a test that does so emits changed() itself before the window's bindings can see the new
 * values.
 */
#pragma once

// Stand-ins for the Settings window's tests: a desktop that records what was
// copied and revealed, and a network host with the properties the Network
// section binds to.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/Desktop.h"

namespace velmarin::app::testing {

class RecordingDesktop final : public Desktop {
public:
    // Copying puts the text on the clipboard, as the desktop's does.
    void copyText(const QString& text) override {
        // copied keeps every text in order and clipboard just the newest: copying "a" and then "b"
        // leaves {"a", "b"} and "b".
        copied << text;
        clipboard = text;
    }
    // Holds no value until something is copied or a test sets clipboard.
    std::optional<QString> pastedText() override { return clipboard; }
    void reveal(const std::filesystem::path& path, RevealFailed failed) override {
        // Recorded before the outcome is decided, so a failing reveal counts too. failed runs
        // inside this call, and not at all on success.
        revealed.push_back(path);
        if (!failure.empty()) failed(failure);
    }

    QStringList copied;
    std::optional<QString> clipboard;
    std::vector<std::filesystem::path> revealed;
    std::string failure;  // what every reveal fails with; empty: they succeed
};

// The network host as the Network section sees it; the test sets its state.
class FakeNetworkHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool acceptJobs MEMBER acceptJobs NOTIFY changed)
    Q_PROPERTY(QString name MEMBER name NOTIFY changed)
    Q_PROPERTY(int portSetting MEMBER portSetting NOTIFY changed)
    Q_PROPERTY(QStringList acceptedKinds MEMBER acceptedKinds NOTIFY changed)
    Q_PROPERTY(QString phase MEMBER phase NOTIFY changed)
    Q_PROPERTY(bool isServing MEMBER isServing NOTIFY changed)
    Q_PROPERTY(QString lastError MEMBER lastError NOTIFY changed)
    Q_PROPERTY(int servingPort MEMBER servingPort NOTIFY changed)
    Q_PROPERTY(QString pairingCode MEMBER pairingCode NOTIFY changed)
    Q_PROPERTY(QString announcement MEMBER announcement NOTIFY changed)
    Q_PROPERTY(QString announcementMessage MEMBER announcementMessage NOTIFY changed)
    Q_PROPERTY(bool hasJob MEMBER hasJob NOTIFY changed)
    Q_PROPERTY(QVariantMap currentJob MEMBER currentJob NOTIFY changed)
    Q_PROPERTY(bool hasSecret MEMBER hasSecret NOTIFY changed)
    Q_PROPERTY(bool isSavingSecret MEMBER isSavingSecret NOTIFY changed)
    Q_PROPERTY(QString secretError MEMBER secretError NOTIFY changed)
    Q_PROPERTY(QString savedSecretProblem MEMBER savedSecretProblem NOTIFY changed)
    Q_PROPERTY(QString hardwareSummary MEMBER hardwareSummary NOTIFY changed)

public:
    using QObject::QObject;

    Q_INVOKABLE void setKindAccepted(const QString& kind, bool on) {
        // Removing first keeps a kind from being listed twice: accepting "diarize" again moves it
        // to the end. changed() is emitted even if the list stays the same.
        acceptedKinds.removeAll(kind);
        if (on) acceptedKinds << kind;
        emit changed();
    }
    // Only records the draft. The test plays the host's answer by emitting secretSaved.
    Q_INVOKABLE void saveSecret(const QString& text) { savedSecrets << text; }
    Q_INVOKABLE void removeSecret() { ++removals; }
    Q_INVOKABLE void retrySecret() { ++retries; }

    bool acceptJobs = false;
    QString name = QStringLiteral("Studio");
    int portSetting = 47871;
    QStringList acceptedKinds{QStringLiteral("transcribe"), QStringLiteral("diarize"), QStringLiteral("analyze")};
    QString phase = QStringLiteral("stopped");
    bool isServing = false;
    QString lastError;
    int servingPort = 0;
    QString pairingCode;
    QString announcement = QStringLiteral("pending");
    QString announcementMessage;
    bool hasJob = false;
    QVariantMap currentJob;
    bool hasSecret = false;
    bool isSavingSecret = false;
    QString secretError;
    QString savedSecretProblem;
    QString hardwareSummary = QStringLiteral("8 cores · 16 GB");

    QStringList savedSecrets;
    int removals = 0;
    int retries = 0;

signals:
    // Shared by all the properties, so one emit after several direct writes refreshes every
    // binding on the host. A write through setProperty() or QML emits it by itself, if the value
    // differs.
    void changed();
    void secretSaved(bool saved);
};

}  // namespace velmarin::app::testing
