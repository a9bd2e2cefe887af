#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "analysis/AISolution.h"
#include "analysis/APIKeys.h"
#include "rules/AISolutionRules.h"

namespace velmarin {
class HttpClient;
class UserDefaults;
}  // namespace velmarin

namespace velmarin::app {

class AnalysisController;
class AISolutionsController;
class BackgroundWork;
class Desktop;

// The sheet that adds or edits an AI solution: the introduction, the
// provider's set-up page with its key, server, model list, effort and name,
// and Save. One sheet at a time; begin() starts a fresh one. Keys go to the
// keyring and listings to the provider off the GUI thread; a result that
// comes back after the sheet was restarted or closed is dropped. Main thread
// only.
class AISolutionSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool keyed READ keyed NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    Q_PROPERTY(bool showsPasteRow READ showsPasteRow NOTIFY changed)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY changed)
    Q_PROPERTY(bool canCheckKey READ canCheckKey NOTIFY changed)
    Q_PROPERTY(QString workspaceID READ workspaceID WRITE setWorkspaceID NOTIFY changed)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY changed)
    Q_PROPERTY(QString endpointPlaceholder READ endpointPlaceholder CONSTANT)
    Q_PROPERTY(bool listing READ listing NOTIFY changed)
    Q_PROPERTY(QString listError READ listError NOTIFY changed)
    Q_PROPERTY(QStringList models READ models NOTIFY changed)
    Q_PROPERTY(QStringList modelChoices READ modelChoices NOTIFY changed)
    Q_PROPERTY(bool showsModelBox READ showsModelBox NOTIFY changed)
    Q_PROPERTY(QString modelName READ modelName WRITE setModelName NOTIFY changed)
    Q_PROPERTY(QString defaultModel READ defaultModelName NOTIFY changed)
    Q_PROPERTY(QVariantList effortChoices READ effortChoices NOTIFY changed)
    Q_PROPERTY(QString effort READ effort WRITE setEffort NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString suggestedName READ suggestedName NOTIFY changed)
    Q_PROPERTY(bool makeDefault READ makeDefault WRITE setMakeDefault NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString pasteKeyText READ pasteKeyText NOTIFY changed)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder NOTIFY changed)
    Q_PROPERTY(QString savedKeyText READ savedKeyText NOTIFY changed)
    Q_PROPERTY(QString oneKeyText READ oneKeyText NOTIFY changed)
    Q_PROPERTY(QString modelHint READ modelHint NOTIFY changed)
    Q_PROPERTY(QString helpTitle READ helpTitle NOTIFY changed)

public:
    struct Dependencies {
        AnalysisController& analysis;
        AISolutionsController& solutions;
        BackgroundWork& work;
        Desktop& desktop;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<const HttpClient> http;
        std::vector<std::string> arguments;  // the launch arguments
    };

    explicit AISolutionSheetModel(Dependencies dependencies, QObject* parent = nullptr);

    // A fresh sheet: the introduction for a new solution (empty id), the
    // set-up page of the solution with that id, which starts a listing. The
    // built-in solution and unknown ids open nothing.
    Q_INVOKABLE void begin(const QString& solutionId = {});
    // A new sheet when the launch arguments hold "--add-solution": on the
    // named provider's set-up page, or the introduction for any other word.
    Q_INVOKABLE void beginFromLaunchArguments();
    Q_INVOKABLE void close();

    // Continue: the chosen provider's set-up page, cleared.
    Q_INVOKABLE void startSetup();
    Q_INVOKABLE void back();
    // Stores the draft in the keyring, then lists the models as the key's check.
    Q_INVOKABLE void saveKey();
    Q_INVOKABLE void replaceKey();
    Q_INVOKABLE void removeKey();
    Q_INVOKABLE void listModels();
    Q_INVOKABLE void save();
    Q_INVOKABLE void copyHelp();
    // Built when asked: it looks at this computer's hardware for Ollama.
    Q_INVOKABLE QString helpPrompt() const;

    bool isOpen() const { return open_; }
    QString stage() const { return setupStage_ ? QStringLiteral("setup") : QStringLiteral("intro"); }
    bool editing() const { return draft_.editing.has_value(); }
    QString provider() const;
    void setProvider(const QString& raw);
    QString title() const;
    bool keyed() const;
    bool hasKey() const;
    bool showsPasteRow() const { return !hasKey() || replacingKey_; }
    QString keyDraft() const { return keyDraft_; }
    void setKeyDraft(const QString& draft);
    bool canCheckKey() const;
    QString workspaceID() const;
    void setWorkspaceID(const QString& id);
    QString endpoint() const;
    void setEndpoint(const QString& endpoint);
    QString endpointPlaceholder() const;
    bool listing() const { return listing_ > 0; }
    QString listError() const;
    QStringList models() const;
    QStringList modelChoices() const;
    bool showsModelBox() const;
    QString modelName() const;
    void setModelName(const QString& model);
    QString defaultModelName() const;
    QVariantList effortChoices() const;
    QString effort() const;
    void setEffort(const QString& effort);
    QString name() const;
    void setName(const QString& name);
    QString suggestedName() const;
    bool makeDefault() const { return draft_.makeDefault; }
    void setMakeDefault(bool on);
    bool canSave() const;
    QString pasteKeyText() const;
    QString keyPlaceholder() const;
    QString savedKeyText() const;
    QString oneKeyText() const;
    QString modelHint() const;
    QString helpTitle() const;

    // Tests point the cloud providers at loopback servers.
    void setBaseURLsForTesting(APIKeys::BaseURLs urls) { baseURLs_ = std::move(urls); }

signals:
    void changed();

private:
    APIKeys keys() const;
    void reset();

    AnalysisController& analysis_;
    AISolutionsController& solutions_;
    BackgroundWork& work_;
    Desktop& desktop_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<const HttpClient> http_;
    std::vector<std::string> arguments_;
    std::optional<APIKeys::BaseURLs> baseURLs_;

    bool open_ = false;
    bool setupStage_ = false;
    AISolutionRules::Draft draft_;
    QString keyDraft_;
    bool replacingKey_ = false;
    std::vector<std::string> models_;
    std::optional<std::string> listError_;
    int listing_ = 0;
    // Raised by every new sheet and provider choice: answers for an older one are dropped.
    std::uint64_t generation_ = 0;
};

}  // namespace velmarin::app
