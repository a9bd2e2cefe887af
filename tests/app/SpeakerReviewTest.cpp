/*
 * Drives the speaker review over a three-episode podcast held on disk, from the query functions up
 * through the session to the QML window. The fixture's SetUp writes diarization files for two
 * episodes, and individual tests add more when they need another voice. Queries answer through
 * callbacks and the session works asynchronously, so the tests start an action, wait on a
 * condition, then check what changed. Results are judged in several places: session state, the
 * speaker registry, the diarization files and the revision counters that tell other views to read
 * again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QQuickItem>

#include "ModelTestFixture.h"
#include "kit/VoiceVectors.h"
#include "model/speakers/SpeakerReviewQueries.h"
#include "model/speakers/SpeakerReviewSession.h"
#include "speakers/DiarizationFiles.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

using velmarin::testing::voiceAt;

// A podcast of three episodes; "a" and "b" share one unnamed voice.
class SpeakerReviewTest : public testing::ModelFixture {
protected:
    // The clusters at voiceAt(0) and voiceAt(5) are near enough to be grouped as one voice, which
    // is why the tests below expect one unnamed voice with two sightings. Episode "c" is left
    // without a diarization so that a test can add one later.
    void SetUp() override {
        entry = addPodcast("Show");
        addEpisodes(entry, {{"a", 1}, {"b", 2}, {"c", 3}});
        // Keys are looked up by the last character of the title, so episode names must be single
        // letters that differ. An episode without a usable title has to be entered in the map by
        // hand.
        for (const auto& ref : store(entry)->episodeRefs()) keys[ref.title.substr(ref.title.size() - 1)] = ref.key;
        diarize("a", {{"s0", voiceAt(0), 120, std::nullopt, std::nullopt, false, {}}});
        diarize("b", {{"s0", voiceAt(5), 90, std::nullopt, std::nullopt, false, {}}});
    }

    std::string stem(const std::string& name) { return store(entry)->episodeRef(keys.at(name))->fileStem(); }

    // Builds a diarization from its clusters alone, giving each cluster one segment laid end to
    // end. Clusters of 120 and 90 seconds would yield segments 0–120 and 120–210 and a total
    // duration of 210.
    void diarize(const std::string& name, std::vector<Diarization::Cluster> clusters) {
        Diarization diarization;
        diarization.episodeKey = keys.at(name);
        diarization.model = "test";
        double at = 0;
        for (const auto& cluster : clusters) {
            diarization.segments.push_back({cluster.localSpeakerID, at, at + cluster.duration});
            at += cluster.duration;
        }
        diarization.duration = at;
        // Moved only after the loop above has read the clusters to make the segments.
        diarization.clusters = std::move(clusters);
        // The file is in place before the store is told that the episode is diarized.
        DiarizationFiles::save(diarization, DiarizationFiles::url(stem(name), entry.folder()));
        store(entry)->markDiarized(keys.at(name));
    }

    // Reads the file afresh, so checks see what was really written rather than what the session
    // holds in memory. A file that can't be loaded makes value() throw and fails the test.
    Diarization onDisk(const std::string& name) { return DiarizationFiles::load(stem(name), entry.folder()).value(); }

    // A podcast with no entry in the map counts as revision 0, so callers can compare before and
    // after even when nothing has been written yet.
    std::int64_t speakerRevision() {
        const auto& revisions = model().speakers().speakerRevisions.get();
        const auto found = revisions.find(entry.id);
        return found == revisions.end() ? 0 : found->second;
    }

    // Turns the callback query into a plain return value. The callback writes to a local by
    // reference, so the wait must come before the return.
    SpeakerReview review(const Uuid& podcast) {
        std::optional<SpeakerReview> out;
        SpeakerReviewQueries::review(model(), podcast, [&](SpeakerReview r) { out = std::move(r); });
        waitFor([&] { return out.has_value(); });
        return *out;
    }

    // The podcast is chosen before the model is attached, so the session finds it as soon as it
    // gets the model. On return the first review has been read and rows can be used.
    void open(SpeakerReviewSession& session) {
        model().speakers().speakerReviewPodcast.set(entry.id);
        session.setAppModel(&model());
        waitFor([&] { return session.loaded(); });
    }

    LibraryEntry entry;
    std::map<std::string, std::string> keys;
};

TEST_F(SpeakerReviewTest, APodcastThatCannotBeReachedAnswersEmptyWithoutAnAlert) {
    const auto unknown = Uuid::random();
    EXPECT_EQ(review(unknown), SpeakerReview::empty());
    std::optional<ReviewCandidates> candidates;
    // A real sighting is borrowed from the known podcast, so the empty answers below come from the
    // unknown id and not from malformed input.
    const auto grouped = review(entry.id);
    ASSERT_EQ(grouped.unnamed.size(), 1u);
    SpeakerReviewQueries::candidates(model(), unknown, grouped.unnamed[0], [&](ReviewCandidates c) { candidates = c; });
    std::optional<std::vector<SpeakerSample>> samples;
    SpeakerReviewQueries::samples(model(), unknown, grouped.unnamed[0].sightings[0],
                                  [&](std::vector<SpeakerSample> s) { samples = s; });
    std::optional<SpeakerReviewQueries::Resolution> resolved;
    SpeakerReviewQueries::resolve(model(), unknown, {{grouped.unnamed[0].sightings[0]}, {}, {}},
                                  SpeakerTarget::named("Ada"),
                                  [&](SpeakerReviewQueries::Resolution r) { resolved = r; });
    waitFor([&] { return candidates && samples && resolved; });
    EXPECT_EQ(*candidates, ReviewCandidates::empty());
    EXPECT_TRUE(samples->empty());
    EXPECT_FALSE(resolved->speaker);
    EXPECT_FALSE(resolved->written);
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(SpeakerReviewTest, TheReviewReadsFilesWrittenSinceTheLastRead) {
    EXPECT_EQ(review(entry.id).unnamed.size(), 1u);
    // A voice far from the others, in an episode the index has not read.
    diarize("c", {{"s0", voiceAt(90), 60, std::nullopt, std::nullopt, false, {}}});
    const auto again = review(entry.id);
    EXPECT_EQ(again.unnamed.size(), 2u);
    // The tally counts sightings, not voices: two for the shared voice plus one for the new voice
    // make 3, while the unnamed list holds 2.
    EXPECT_EQ(again.tally.unknown, 3);
}

TEST_F(SpeakerReviewTest, EmptyDecisionsWriteNothingAndRaiseNoCounter) {
    std::optional<SpeakerReviewQueries::Resolution> resolved;
    SpeakerReviewQueries::resolve(model(), entry.id, {}, SpeakerTarget::named("Ada"),
                                  [&](SpeakerReviewQueries::Resolution r) { resolved = r; });
    waitFor([&] { return resolved.has_value(); });
    EXPECT_FALSE(resolved->speaker);
    EXPECT_EQ(speakerRevision(), 0);
    EXPECT_TRUE(SpeakerRegistry::load(entry.folder()).speakers.empty());
}

TEST_F(SpeakerReviewTest, NamingAVoiceWritesEveryCheckedEpisodeAndReadsTheReviewAgain) {
    SpeakerReviewSession session;
    open(session);
    ASSERT_TRUE(session.hasVoice());
    EXPECT_EQ(session.title(), QStringLiteral("Who is this person?"));
    const auto rows = session.sightings();
    ASSERT_EQ(rows.size(), 2);
    // Dated as the episode table dates them.
    for (const auto& row : rows) {
        // The caption holds several parts joined by " · "; the date is the first.
        const QString day =
            row.toMap().value(QStringLiteral("caption")).toString().section(QStringLiteral(" · "), 0, 0);
        EXPECT_TRUE(QStringList({"Jan 1, 2024", "Jan 2, 2024", "Jan 3, 2024"}).contains(day)) << day.toStdString();
    }
    // Both checked, then the name typed: one write confirms both.
    for (const auto& row : rows) session.decide(row.toMap().value(QStringLiteral("id")).toString(), true);
    // The count covers both rows even though both are already checked.
    EXPECT_EQ(session.confirmAllText(), QStringLiteral("Check All 2"));
    session.setNewName(QStringLiteral("  Ada "));
    // Taken before the commit, so the wait below can't be satisfied by an earlier revision.
    const auto before = speakerRevision();
    session.useTypedName();
    EXPECT_EQ(session.newName(), QString());
    // The rows go at once, before anything is written.
    EXPECT_TRUE(session.sightings().isEmpty());
    EXPECT_TRUE(session.busy());
    waitFor([&] { return !session.busy() && speakerRevision() > before; });

    const auto registry = SpeakerRegistry::load(entry.folder());
    ASSERT_EQ(registry.speakers.size(), 1u);
    EXPECT_EQ(registry.speakers[0].name, "Ada");
    for (const auto* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        const auto record = onDisk(name);
        const auto& cluster = record.clusters.at(0);
        EXPECT_EQ(cluster.globalSpeakerID, registry.speakers[0].id);
        EXPECT_TRUE(cluster.confirmed);
        // Exactly 1 means the naming raised each episode's counter once.
        EXPECT_EQ(model().library().diarizationRevision(entry.id, keys.at(name)), 1);
    }
    // The typed name now stands for the speaker made from it.
    EXPECT_EQ(session.state().target, SpeakerTarget::speaker(registry.speakers[0].id));
    // A separate wait, because the fresh review may arrive after the write has finished.
    waitFor([&] { return session.state().review.unnamed.empty(); });
    EXPECT_TRUE(session.state().decided.empty());
    EXPECT_EQ(session.tallyText(), QStringLiteral("2 confirmed · 0 probable · 0 unknown"));
    EXPECT_FALSE(model().library().presentedError.get());
}

TEST_F(SpeakerReviewTest, AnUntitledEpisodesSightingGoesByItsName) {
    addEpisodes(entry, {{"u", 4, true, true}});
    // The title gives no letter to look up by, so the key is entered directly; diarize() and
    // stem() would otherwise throw on at().
    keys["u"] = "u";
    diarize("u", {{"s0", voiceAt(2), 60, std::nullopt, std::nullopt, false, {}}});
    SpeakerReviewSession session;
    open(session);
    QStringList titles;
    for (const auto& row : session.sightings()) titles << row.toMap().value(QStringLiteral("title")).toString();
    EXPECT_TRUE(titles.contains(QString::fromStdString(testing::untitledName(4)))) << titles.join(", ").toStdString();
}

TEST_F(SpeakerReviewTest, NobodyToNameSettlesTheVoiceWithoutASpeaker) {
    SpeakerReviewSession session;
    open(session);
    session.nobodyToName();
    waitFor([&] { return !session.busy() && session.state().review.unnamed.empty(); });
    EXPECT_TRUE(SpeakerRegistry::load(entry.folder()).speakers.empty());
    // A settled voice without a speaker is stored as confirmed with no global id, which is what
    // keeps it out of the unnamed list.
    EXPECT_TRUE(onDisk("a").clusters.at(0).confirmed);
    EXPECT_FALSE(onDisk("a").clusters.at(0).globalSpeakerID);
    EXPECT_FALSE(session.state().follow);
    EXPECT_EQ(session.emptyDescription(), QStringLiteral("Every speaker found in this podcast has your word."));
}

TEST_F(SpeakerReviewTest, ASampleStopsAtItsEndAndACommitStopsIt) {
    SpeakerReviewSession session;
    open(session);
    const auto first = session.sightings().at(0).toMap().value(QStringLiteral("id")).toString();
    session.play(first);
    waitFor([&] { return !session.sampleText().isEmpty(); });
    EXPECT_EQ(session.sampleText(), QStringLiteral("sample 1 of 1"));
    auto& player = model().playback().player();
    // The engine's reports below are sent by hand, so the player must first have an item for them
    // to apply to.
    waitFor([&] { return player.item() != nullptr; });
    engine_->status(PlayerEngine::ItemStatus::ready);
    engine_->timeControl(PlayerEngine::TimeControl::playing);
    const double end = session.state().playing->sample.end;
    // A baseline, since starting playback may already have paused the engine.
    const int pauses = engine_->pauses;
    // Before the end and after a seek well past it the watcher leaves the player alone.
    for (double at : {end - 0.5, end + 3}) engine_->tick(at);
    EXPECT_EQ(engine_->pauses, pauses);
    // With an end at 30, ticks at 29.5 and 33 change nothing, while 30.5 pauses. The earlier jump
    // to 33 must not have disarmed the watcher.
    engine_->tick(end + 0.5);
    EXPECT_EQ(engine_->pauses, pauses + 1);
    // The row still offers the next sample.
    EXPECT_TRUE(session.state().playing);

    // Deciding the row that plays stops its sample.
    session.decide(first, false);
    session.setNewName(QStringLiteral("Bo"));
    session.useTypedName();
    // Checked without waiting: the sample stops as the commit begins, not when its write is done.
    EXPECT_FALSE(session.state().playing);
    EXPECT_EQ(session.sampleText(), QString());
    // One pause came from reaching the end and the second from the commit.
    EXPECT_EQ(engine_->pauses, pauses + 2);
    // Lets the write finish before the session goes out of scope.
    waitFor([&] { return !session.busy(); });
}

TEST_F(SpeakerReviewTest, AnotherPodcastStartsAfreshAndARemovedOneLeavesTheEmptyState) {
    SpeakerReviewSession session;
    open(session);
    const auto first = session.sightings().at(0).toMap().value(QStringLiteral("id")).toString();
    session.decide(first, true);
    session.setNewName(QStringLiteral("Ada"));
    const auto other = addPodcast("Other");
    model().speakers().speakerReviewPodcast.set(other.id);
    // The mark and the typed name belong to the podcast left behind, so they are gone at once,
    // before the new review has loaded.
    EXPECT_TRUE(session.state().marks.empty());
    EXPECT_EQ(session.newName(), QString());
    waitFor([&] { return session.loaded(); });
    EXPECT_EQ(session.podcastTitle(), QStringLiteral("Other"));
    // The new podcast has no episodes, so its review loads with no voice to show.
    EXPECT_FALSE(session.hasVoice());
    model().speakers().speakerReviewPodcast.set(std::nullopt);
    EXPECT_FALSE(session.hasPodcast());
}

TEST_F(SpeakerReviewTest, TheWindowShowsThePodcastOrItsEmptyState) {
    struct Case {
        const char* name;
        bool withPodcast;
        const char* visible;
        const char* hidden;
    };
    const Case cases[] = {{"no podcast", false, nullptr, "voiceList"}, {"a podcast", true, "voiceList", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the window is loaded, so each case starts from its own state and the second
        // isn't affected by the first.
        model().speakers().speakerReviewPodcast.set(c.withPodcast ? std::optional(entry.id) : std::nullopt);
        QmlLoad load(QStringLiteral("windows/SpeakerReviewWindow.qml"),
                     {{QStringLiteral("appModel"), QVariant::fromValue<QObject*>(&model())}});
        ASSERT_TRUE(load.root()) << load.warnings().toStdString();
        auto* session = qobject_cast<SpeakerReviewSession*>(load.find(QStringLiteral("reviewSession")));
        ASSERT_TRUE(session);
        if (c.withPodcast) {
            waitFor([&] { return session->loaded(); });
            EXPECT_EQ(load.root()->property("title").toString(), QStringLiteral("Speakers Across Episodes: Show"));
            // One voice grouped from two episodes gives one entry in the voice list and two in the
            // sighting list.
            EXPECT_EQ(load.find(QStringLiteral("voiceList"))->property("count").toInt(), 1);
            EXPECT_EQ(load.find(QStringLiteral("sightingList"))->property("count").toInt(), 2);
        } else {
            EXPECT_FALSE(session->hasPodcast());
        }
        // Runs events still queued after loading, so that warnings they raise are collected before
        // the check.
        QCoreApplication::processEvents();
        EXPECT_EQ(load.warnings(), QString());
    }
}

}  // namespace
}  // namespace velmarin::app
