/*
 * Checks what happens when speakers of a podcast are given pictures, renamed, merged or forgotten,
 * both in the models a window shows and in the files on disk. A test writes a speaker registry,
 * and where needed pictures, transcripts and diarizations, into the podcast's folder before it
 * attaches a model, then makes an edit and waits for its asynchronous result. Helpers work on the
 * fixture's current podcast, which addShow() replaces. Voices are placed by angle, so the
 * difference between two angles decides how alike they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <QCoreApplication>
#include <QQuickItem>
#include <QUrl>

#include "ModelTestFixture.h"
#include "kit/VoiceVectors.h"
#include "model/inspector/EpisodeInspectorModel.h"
#include "model/podcast/AllSpeakersModel.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/Picture.h"
#include "speakers/SpeakerImages.h"
#include "store/PodcastStore.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using testing::QmlLoad;

using velmarin::testing::voiceAt;

// Gives the speaker a single reference voice. Each call draws a new random id, so two speakers
// with the same name stay distinct.
GlobalSpeaker speakerAt(const std::string& name, double degrees) {
    return {Uuid::random(), name, {{voiceAt(degrees), name + "-reference", 30}}, {}};
}

// A guess at `degrees`, talking for `seconds`.
Diarization::Cluster guessed(std::string label, double degrees, double seconds, const GlobalSpeaker& speaker) {
    // Only the speaker's id is stored, and the voice may lie off the speaker's reference: a
    // cluster at 28 degrees can be a guess at someone at 30.
    return {std::move(label), voiceAt(degrees), seconds, speaker.id, 0.9, false, {}};
}

// A small opaque picture: a JPEG once stored.
std::string pictureBytes(Picture::Type type) {
    // Four bytes for each pixel: 4 * 3 * 4 = 48 bytes, all of the same value.
    Image image{4, 3, false, std::vector<std::uint8_t>(4 * 3 * 4, 200)};
    return Picture::encode(image, type, 0.9);
}

// The same JPEG claiming to be 40,000 pixels square in its frame header.
std::string oversizedJpeg() {
    std::string bytes = pictureBytes(Picture::Type::jpeg);
    const auto frame = bytes.find("\xFF\xC0");
    // The search is for a baseline frame header. If the encoder wrote none, the empty result makes
    // the calling test stop at its assertion instead of trying an unpatched picture.
    if (frame == std::string::npos) return {};
    // Marker, length (2), precision (1), then height and width (2 each).
    for (std::size_t at : {frame + 5, frame + 7}) {
        // Sizes are stored high byte first: 0x9C40 is 156 * 256 + 64 = 40,000.
        bytes[at] = static_cast<char>(0x9C);
        bytes[at + 1] = static_cast<char>(0x40);
    }
    return bytes;
}

// The fixture gives every test a fresh podcast with two episodes and no speakers; tests add their
// own registry.
class SpeakerEditsTest : public testing::ModelFixture {
protected:
    void SetUp() override { addShow("Show"); }

    // A podcast of two episodes, the one the test works on.
    void addShow(const std::string& title) {
        // Overwrites the current podcast and both keys, so helpers called later act on the new
        // show and keys saved from the old one no longer fit.
        entry = addPodcast(title);
        addEpisodes(entry, {{"a", 1}, {"b", 2}});
        // Keys are told apart by title, not by position, so the order in which the store lists
        // episodes does not matter.
        for (const auto& ref : store(entry)->episodeRefs()) (ref.title == "Episode a" ? keyA : keyB) = ref.key;
    }

    // The key must belong to the current podcast, as the reference is used without a check.
    std::string stem(const std::string& key) { return store(entry)->episodeRef(key)->fileStem(); }

    // Lays the clusters end to end, one segment each: durations of 50 and 20 give segments 0 to 50
    // and 50 to 70 and a total of 70.
    void diarize(const std::string& key, std::vector<Diarization::Cluster> clusters) {
        Diarization diarization;
        diarization.episodeKey = key;
        diarization.model = "test";
        double at = 0;
        for (const auto& cluster : clusters) {
            diarization.segments.push_back({cluster.localSpeakerID, at, at + cluster.duration});
            at += cluster.duration;
        }
        diarization.duration = at;
        // Moved only after the loop above has read the clusters.
        diarization.clusters = std::move(clusters);
        // The file is written before the store is told, so whatever reacts to the mark finds it
        // there.
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem(key), entry.folder()));
        store(entry)->markDiarized(key);
    }

    // Reads the file itself rather than a model's view of it; value() throws if nothing could be
    // loaded.
    Diarization onDisk(const std::string& key) { return DiarizationFiles::load(stem(key), entry.folder()).value(); }

    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const auto file = temp_.path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Waits for the pictures as well as the rows, since they arrive separately. With rows alone, a
    // missing picture could just mean that it was not listed yet.
    void show(AllSpeakersModel& speakers) {
        speakers.setAppModel(&model());
        speakers.setPodcastId(id(entry.id));
        waitFor([&] { return !speakers.speakers().isEmpty() && pictureListed(); });
    }

    // True also for a podcast without any pictures: what counts is that the entry exists, not that
    // it holds something.
    bool pictureListed() { return model().speakers().speakerImages->contains(entry.id); }

    static QString id(const Uuid& uuid) { return QString::fromStdString(uuid.text()); }

    // The row of the speaker as the list gives it.
    static QVariantMap rowOf(const AllSpeakersModel& speakers, const Uuid& speaker) {
        for (const auto& row : speakers.speakers())
            if (row.toMap().value(QStringLiteral("id")) == id(speaker)) return row.toMap();
        return {};
    }

    // The picture file of the speaker's row; none while the list has no such row.
    static std::optional<fs::path> pictureOf(const AllSpeakersModel& speakers, const Uuid& speaker) {
        const auto row = rowOf(speakers, speaker);
        // Keeps two cases apart: nullopt means the list has no such row, an empty path means the
        // row has no picture. Waits for a removal compare with the empty path, so a row that
        // vanished for a moment does not end them.
        if (row.isEmpty()) return std::nullopt;
        return QUrl(row.value(QStringLiteral("picture")).toString()).toLocalFile().toStdString();
    }

    static bool hasPicture(const AllSpeakersModel& speakers, const Uuid& speaker) {
        const auto picture = pictureOf(speakers, speaker);
        return picture && !picture->empty();
    }

    // A podcast without an entry counts as 0, so a caller can take the value before an edit and
    // wait for a larger one.
    std::int64_t speakerRevision() {
        const auto& revisions = model().speakers().speakerRevisions.get();
        const auto found = revisions.find(entry.id);
        return found == revisions.end() ? 0 : found->second;
    }

    // The podcast and episode keys set by the latest addShow().
    LibraryEntry entry;
    std::string keyA, keyB;
};

TEST_F(SpeakerEditsTest, APictureIsChosenReplacedAndRemoved) {
    SpeakerRegistry registry;
    const auto ada = registry.speakerCreatingNamed("Ada");
    // Saved before the model is attached, so the model finds Ada when it first reads the folder.
    registry.save(entry.folder());
    AllSpeakersModel speakers;
    show(speakers);
    // An empty path, not nullopt: Ada has a row, without a picture.
    EXPECT_EQ(pictureOf(speakers, ada.id), fs::path());

    const auto png = writeFile("face.png", pictureBytes(Picture::Type::png));
    speakers.chooseImage(id(ada.id), QUrl::fromLocalFile(QString::fromStdString(png.string())));
    waitFor([&] { return hasPicture(speakers, ada.id); });
    const auto first = pictureOf(speakers, ada.id).value();
    EXPECT_EQ(fs::path(first).parent_path(), SpeakerImages::url(ada.id, entry.folder())->parent_path());
    EXPECT_TRUE(fs::exists(first));
    // The chosen file is copied, never used in place.
    EXPECT_NE(fs::path(first), png);

    // Another picture takes the place of the first.
    const auto jpeg = writeFile("other.jpg", pictureBytes(Picture::Type::jpeg));
    speakers.chooseImage(id(ada.id), QUrl::fromLocalFile(QString::fromStdString(jpeg.string())));
    // The wait ends only if the replacement has a different path from the first picture. Storing
    // it under the same path would leave this waiting.
    waitFor([&] { return hasPicture(speakers, ada.id) && pictureOf(speakers, ada.id) != first; });
    // The replaced file must be gone as well, or old pictures would pile up in the folder.
    EXPECT_FALSE(fs::exists(first));

    speakers.removeImage(id(ada.id));
    waitFor([&] { return pictureOf(speakers, ada.id) == fs::path(); });
    EXPECT_FALSE(SpeakerImages::url(ada.id, entry.folder()));
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(SpeakerEditsTest, APictureThatCannotBeUsedIsReportedAndTheOldOneStays) {
    SpeakerRegistry registry;
    const auto ada = registry.speakerCreatingNamed("Ada");
    registry.save(entry.folder());
    // Set directly on disk, before the model is attached, as the picture that each refused file
    // must leave alone.
    SpeakerImages::set(writeFile("face.png", pictureBytes(Picture::Type::png)), ada.id, entry.folder());
    const auto kept = SpeakerImages::url(ada.id, entry.folder()).value();
    AllSpeakersModel speakers;
    show(speakers);
    ASSERT_EQ(pictureOf(speakers, ada.id), kept);

    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
    };
    // Guards the second case: with an empty result it would only repeat the empty file.
    ASSERT_FALSE(oversizedJpeg().empty());
    const Case cases[] = {
        {"not a picture", "notes.png", "just some text"},
        {"a picture too large to decode", "huge.jpg", oversizedJpeg()},
        {"an empty file", "empty.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the error of the previous case; otherwise the wait below would end at once on the
        // old one.
        model().library().presentedError.set(std::nullopt);
        speakers.chooseImage(id(ada.id), QUrl::fromLocalFile(QString::fromStdString(writeFile(c.file, c.bytes))));
        waitFor([&] { return model().library().presentedError.get().has_value(); });
        const auto error = model().library().presentedError.get().value();
        EXPECT_EQ(error.context, "Couldn't use that image");
        // The message has to name the chosen file, so that the user can tell which one was
        // refused.
        EXPECT_NE(error.message.find(c.file), std::string::npos) << error.message;
        // Checked on disk and in the list, as either could lose the old picture without the other.
        EXPECT_EQ(SpeakerImages::url(ada.id, entry.folder()), kept);
        EXPECT_EQ(pictureOf(speakers, ada.id), kept);
    }
}

TEST_F(SpeakerEditsTest, ADropUsesTheFirstFileAndRefusesLinks) {
    SpeakerRegistry registry;
    const auto ada = registry.speakerCreatingNamed("Ada");
    registry.save(entry.folder());
    const auto good = QUrl::fromLocalFile(
        QString::fromStdString(writeFile("good.png", pictureBytes(Picture::Type::png))));
    const auto bad = QUrl::fromLocalFile(QString::fromStdString(writeFile("bad.png", "not a picture")));
    const QUrl web(QStringLiteral("https://example.com/face.png"));
    AllSpeakersModel speakers;
    show(speakers);

    // The return value tells at once whether the drop held a usable file; an empty drop and one
    // with only a web link do not.
    EXPECT_FALSE(speakers.dropImage(id(ada.id), {}));
    EXPECT_FALSE(speakers.dropImage(id(ada.id), {web}));
    // Runs anything a refused drop might have queued, so that the check for no picture is not
    // merely too early.
    queue_->runAll();
    EXPECT_FALSE(SpeakerImages::url(ada.id, entry.folder()));

    // Links before the first file are passed over; files after it are ignored.
    EXPECT_TRUE(speakers.dropImage(id(ada.id), {web, good, bad}));
    waitFor([&] { return hasPicture(speakers, ada.id); });
    // Drained once more before the error check: had the unusable third file been tried too, its
    // error would show by now.
    queue_->runAll();
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(SpeakerEditsTest, TheListShowsPicturesAndOffersRemovalOnlyWithOne) {
    SpeakerRegistry registry;
    const auto ada = registry.speakerCreatingNamed("Ada");
    // Bo gets a picture and Ada none, so one list covers both states of a row.
    const auto bo = registry.speakerCreatingNamed("Bo");
    registry.save(entry.folder());
    SpeakerImages::set(writeFile("face.png", pictureBytes(Picture::Type::png)), bo.id, entry.folder());

    QmlLoad load(QStringLiteral("views/podcast/AllSpeakersList.qml"),
                 {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())},
                  {QStringLiteral("podcastId"), id(entry.id)}});
    auto* root = qobject_cast<QQuickItem*>(load.root());
    ASSERT_NE(root, nullptr) << load.warnings().toStdString();
    root->setSize(QSizeF(800, 500));
    // The view makes its own list model from the podcast id, so the test takes it from the view in
    // order to wait on it.
    auto* speakers = qobject_cast<AllSpeakersModel*>(root->property("model").value<QObject*>());
    ASSERT_NE(speakers, nullptr);
    waitFor([&] { return speakers->speakers().size() == 2 && pictureListed(); });
    // Lets the view build its rows from the list that has just arrived.
    QCoreApplication::processEvents();

    auto* list = load.find(QStringLiteral("speakerList"));
    ASSERT_NE(list, nullptr);
    for (int index = 0; index < 2; ++index) {
        QQuickItem* row = nullptr;
        // Called through the meta-object because the list is known only as a QObject; the row
        // stays null if the call fails or there is no item at the index.
        QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
        ASSERT_NE(row, nullptr);
        // The row is identified by its speaker's id, so the test does not depend on how the list
        // is sorted.
        const bool hasPicture = row->property("modelData").toMap().value(QStringLiteral("id")) == id(bo.id);
        auto* picture = row->findChild<QObject*>(QStringLiteral("speakerPicture"));
        auto* remove = row->findChild<QObject*>(QStringLiteral("removeImage"));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(picture->property("source").toUrl().isEmpty(), !hasPicture) << index;
        EXPECT_EQ(remove->property("enabled").toBool(), hasPicture) << index;
        // Dropping a picture is possible on both rows, with or without one already there.
        EXPECT_NE(row->findChild<QObject*>(QStringLiteral("imageDrop")), nullptr);
    }
    EXPECT_TRUE(load.warnings().isEmpty()) << load.warnings().toStdString();
}

// Merging and forgetting change which voices are left to name, so every
// episode is matched again; the inspector of an affected episode shows it.
// Speaker names are part of every prompt, so renaming one measures the
// prompts again: the analyzer's sizes and cost estimate follow at once.
TEST_F(SpeakerEditsTest, ARenameMeasuresThePromptsAgain) {
    auto ada = speakerAt("Ada", 0);
    SpeakerRegistry{1, {ada}}.save(entry.folder());
    Transcript transcript;
    transcript.episodeKey = keyA;
    transcript.duration = 40;
    transcript.segments = {{0, 40, "Welcome to the show."}};
    TranscriptFiles::save(transcript, TranscriptFiles::path(stem(keyA), entry.folder()));
    store(entry)->markTranscribed(keyA);
    // Ties the episode's only voice to Ada, so that her name has a place in the prompt.
    diarize(keyA, {guessed("S1", 0, 40, ada)});
    // Fetches the episode afresh on each call, as a reference kept from before would hold the old
    // size.
    const auto promptChars = [&] { return store(entry)->episodeRef(keyA)->promptChars; };
    int passes = 0;
    QObject::connect(&model().analysis(), &AnalysisController::promptPassEnded, [&](const QString& podcast) {
        // Passes for other podcasts are not counted.
        if (podcast == id(entry.id)) ++passes;
    });
    // A first pass gives the baseline size; without it there would be nothing to compare the
    // rename with.
    model().analysis().measurePromptSizes(entry.id);
    waitFor([&] { return passes == 1; });
    const auto before = promptChars();
    ASSERT_TRUE(before.has_value());

    AllSpeakersModel speakers;
    show(speakers);
    // The edit carries the text and the commit only the id, so the order matters.
    speakers.editName(id(ada.id), QStringLiteral("Ada Lovelace of the Long Name"));
    speakers.commitName(id(ada.id));
    // Waits for a later pass and also for a changed size, since a pass may end before the new name
    // is counted.
    waitFor([&] { return passes >= 2 && promptChars() != before; });
    // The new name has 29 characters against 3, so the prompt can only have grown.
    EXPECT_GT(*promptChars(), *before);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(SpeakerEditsTest, MergingOrForgettingMatchesEveryEpisodeAgain) {
    struct Case {
        const char* name;
        double boAt;  // where Bo's reference voice lies, in degrees from Ada's
        std::function<void(AllSpeakersModel&, const Uuid& ada, const Uuid& bo)> edit;
        // The names of episode b's speakers after the edit, longest talker first.
        QStringList after;
        // Whether the remaining speaker ends up with Bo's picture.
        bool adaTakesPicture;
    };
    // In the merge case episode b has voices at 88 and 1 degrees, and Ada, with Bo's voice at 88
    // added to hers at 0, fits both; the one at 88 gets her. In the forget case the voice at 28
    // degrees is nearest to Bo at 30, and falls to Ada at 0 once he is gone.
    const std::vector<Case> cases = {
        // Both voices of episode b would be Ada's; one speaker is matched once per episode.
        {"merge",
         88,
         [](AllSpeakersModel& list, const Uuid& ada, const Uuid& bo) { list.merge(id(bo), id(ada)); },
         {QStringLiteral("Ada?"), QStringLiteral("Speaker 2")},
         true},
        // Bo's voice is close enough to Ada's to be guessed as her once Bo is gone.
        {"forget",
         30,
         [](AllSpeakersModel& list, const Uuid&, const Uuid& bo) { list.forget(id(bo)); },
         {QStringLiteral("Ada?"), QStringLiteral("Speaker 2")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The title is part of the feed address: no spaces.
        addShow(std::string("Show-") + c.name);
        // Made anew for each case, so no id is shared between the two shows.
        auto ada = speakerAt("Ada", 0);
        auto bo = speakerAt("Bo", c.boAt);
        SpeakerRegistry{1, {ada, bo}}.save(entry.folder());
        SpeakerImages::set(writeFile("bo.png", pictureBytes(Picture::Type::png)), bo.id, entry.folder());
        // Episode a belongs to Ada before and after each edit; it shows that matching again keeps
        // a link that still holds.
        diarize(keyA, {guessed("S1", 0, 40, ada)});
        // The voices are chosen by the case's name, so a renamed or added case would fall into the
        // other branch.
        if (std::string(c.name) == "merge") {
            diarize(keyB, {guessed("S1", 88, 50, bo), guessed("S2", 1, 20, ada)});
        } else {
            // The second voice, at 180 degrees, lies opposite Ada's and starts without a guess, so
            // it has to stay unnamed.
            diarize(keyB, {guessed("S1", 28, 50, bo), {"S2", voiceAt(180), 20, std::nullopt, std::nullopt, false, {}}});
        }

        EpisodeInspectorModel inspector;
        inspector.setAppModel(&model());
        inspector.setPodcastId(id(entry.id));
        inspector.setEpisodeKey(QString::fromStdString(keyB));
        waitFor([&] { return inspector.diarizationLoaded() && inspector.speakerRows().size() == 2; });
        // Confirms the state before the edit: the question mark shows a guess, here still at Bo. A
        // later "Ada?" can then only come from the edit.
        waitFor(
            [&] { return inspector.speakerRows()[0].toMap().value(QStringLiteral("name")) == QStringLiteral("Bo?"); });
        AllSpeakersModel speakers;
        show(speakers);
        // Taken after everything has loaded and right before the edit, so that earlier changes do
        // not satisfy the wait.
        const auto revision = speakerRevision();

        c.edit(speakers, ada.id, bo.id);
        waitFor([&] { return speakerRevision() > revision; });
        const auto names = [&] {
            QStringList out;
            for (const auto& row : inspector.speakerRows()) out << row.toMap().value(QStringLiteral("name")).toString();
            return out;
        };
        // The inspector follows on its own after the revision has moved, so its rows need a
        // separate wait.
        waitFor([&] { return names() == c.after; });
        EXPECT_FALSE(model().library().presentedError.get());

        // The files say the same: the voice that was Bo's is now Ada's guess, the other one is unnamed.
        const auto b = onDisk(keyB);
        EXPECT_EQ(b.cluster("S1")->globalSpeakerID, ada.id);
        EXPECT_FALSE(b.cluster("S2")->globalSpeakerID);
        EXPECT_EQ(onDisk(keyA).cluster("S1")->globalSpeakerID, ada.id);

        waitFor([&] { return speakers.speakers().size() == 1 && pictureListed(); });
        // Ada never had a picture of her own. A merge hands her Bo's, while forgetting him drops
        // it.
        EXPECT_EQ(hasPicture(speakers, ada.id), c.adaTakesPicture);
        // In both cases nothing may be left under the id of the speaker who is gone.
        EXPECT_FALSE(SpeakerImages::url(bo.id, entry.folder()));
    }
}

}  // namespace
}  // namespace velmarin::app
