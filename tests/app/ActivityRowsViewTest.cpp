#include <gtest/gtest.h>

#include <functional>

#include <QFont>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>

#include "AppTestKit.h"

namespace {

using velmarin::app::testing::QmlLoad;

// Each row of the activity bar, in each of its looks, loads without a warning.
TEST(ActivityRowsView, EveryRowLoadsInEveryState) {
    const QVariantMap away{{QStringLiteral("symbol"), QStringLiteral("network")},
                           {QStringLiteral("place"), QStringLiteral("studio:")},
                           {QStringLiteral("job"), QStringLiteral("Show \u203A Episode 2")},
                           {QStringLiteral("detail"), QStringLiteral("40%")}};
    const QVariantMap failure{{QStringLiteral("job"), QStringLiteral("Show \u203A Episode 3")},
                              {QStringLiteral("message"), QStringLiteral("The audio could not be decoded.")}};
    const QVariantMap running{{QStringLiteral("kind"), QStringLiteral("transcribe")},
                              {QStringLiteral("running"), true},
                              {QStringLiteral("symbol"), QStringLiteral("waveform")},
                              {QStringLiteral("counts"), QStringLiteral("Transcribing 2 of 4")},
                              {QStringLiteral("starting"), false},
                              {QStringLiteral("here"), true},
                              {QStringLiteral("current"), QStringLiteral("Show \u203A Episode 1")},
                              {QStringLiteral("detail"), QStringLiteral("12%")},
                              {QStringLiteral("session"), QString()},
                              {QStringLiteral("lines"), QVariantList{away}},
                              {QStringLiteral("note"), QStringLiteral("studio went away; the job runs here")},
                              {QStringLiteral("progress"), 0.4},
                              {QStringLiteral("summary"), QStringLiteral("Transcriptions: 0 done")},
                              {QStringLiteral("failuresLabel"), QStringLiteral("1 failed")},
                              {QStringLiteral("failures"), QVariantList{failure}},
                              {QStringLiteral("failuresHeight"), 72}};
    QVariantMap stopped = running;
    stopped[QStringLiteral("running")] = false;
    stopped[QStringLiteral("failuresLabel")] = QString();
    stopped[QStringLiteral("failures")] = QVariantList{};
    const QVariantMap writing{{QStringLiteral("written"), false},
                              {QStringLiteral("line"), QStringLiteral("Exporting Show")},
                              {QStringLiteral("summary"), QStringLiteral("copying 0 of 0")},
                              {QStringLiteral("determinate"), false},
                              {QStringLiteral("progress"), 0}};
    const QVariantMap written{{QStringLiteral("podcast"), QStringLiteral("6F1C2B9E-3D4A-4E5B-8C7D-1A2B3C4D5E6F")},
                              {QStringLiteral("written"), true},
                              {QStringLiteral("line"), QStringLiteral("Package written: Show.velmarin.zip")},
                              {QStringLiteral("tooltip"), QStringLiteral("/home/a/Show.velmarin.zip")}};
    const QVariantMap remote{{QStringLiteral("workingFor"), QStringLiteral("Working for Studio")},
                             {QStringLiteral("activity"), QStringLiteral("Transcribing Episode 4")},
                             {QStringLiteral("tooltip"), QStringLiteral("Show")},
                             {QStringLiteral("tail"), QStringLiteral("13%")},
                             {QStringLiteral("tailTooltip"), QStringLiteral("4 of 10 min")},
                             {QStringLiteral("determinate"), true},
                             {QStringLiteral("progress"), 0.125},
                             {QStringLiteral("declineLabel"), QStringLiteral("Declining\u2026")},
                             {QStringLiteral("declineEnabled"), false}};
    struct Case {
        const char* name;
        const char* file;
        QVariantMap row;
        // Texts whose digits are of one width, in the row's own font.
        QStringList tabular;
    };
    const Case cases[] = {
        {"pipeline running with a failure",
         "components/PipelineRow.qml",
         running,
         {QStringLiteral("· 12%"), QStringLiteral("· 40%")}},
        {"pipeline stopped", "components/PipelineRow.qml", stopped, {}},
        {"export being written", "components/ExportRow.qml", writing, {QStringLiteral("copying 0 of 0")}},
        {"export written", "components/ExportRow.qml", written, {}},
        {"remote job while declining", "components/RemoteWorkRow.qml", remote, {QStringLiteral("· 13%")}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QmlLoad load(QString::fromLatin1(test.file), {{QStringLiteral("row"), test.row}});
        ASSERT_NE(load.root(), nullptr) << load.warnings().toStdString();
        QStringList tabular;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            const QVariant font = item->property("font");
            if (font.isValid()) {
                EXPECT_NE(font.value<QFont>().family(), QStringLiteral("monospace"))
                    << item->property("text").toString().toStdString() << ": digits of one width, not a typewriter";
            }
            if (item->property("digitWidth").isValid()) tabular << item->property("text").toString();
            for (auto* child : item->childItems()) walk(child);
        };
        walk(qobject_cast<QQuickItem*>(load.root()));
        for (const QString& text : test.tabular) EXPECT_TRUE(tabular.contains(text)) << text.toStdString();
        EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
    }
}

}  // namespace
