/*
 * Checks an index that holds a podcast's diarization records in memory by file stem, matches their
 * voices against a speaker registry and writes changed records back. Tests put files on disk, run
 * refresh, resolve or rescore, then compare the held records, the files and the returned episode
 * keys. Whether a file is read again depends on its dates and stamp and, for an index given an
 * access from PodcastLifetime, on the podcast's revision. Voices are made from angles: guesses
 * here carry the cosine of the angle as their confidence, and the limit of 0.3 fits a distance of
 * one minus that cosine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>

#include "kit/VoiceVectors.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/DiarizationIndex.h"
#include "speakers/FileStamp.h"
#include "store/LibraryError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

using testing::voiceAt;

// A voice with no speaker, not confirmed and with nobody ruled out, so matching is free to name
// it.
Diarization::Cluster indexedClusterAt(std::string label, double degrees, double duration = 30) {
    return {std::move(label), voiceAt(degrees), duration, std::nullopt, std::nullopt, false, {}};
}

// Each voice talks for one turn, one after the other.
Diarization indexedRecord(std::string episodeKey, std::vector<Diarization::Cluster> clusters) {
    Diarization d;
    d.episodeKey = std::move(episodeKey);
    d.model = "test";
    double at = 0;
    for (const auto& c : clusters) {
        // Clusters of 12 and 30 seconds give turns from 0 to 12 and from 12 to 42, and a record of
        // 42 seconds.
        d.segments.push_back({c.localSpeakerID, at, at + c.duration});
        at += c.duration;
    }
    d.duration = at;
    // Moved last, because the loop above still reads the clusters.
    d.clusters = std::move(clusters);
    return d;
}

// The one reference has a stem such as "Ann-ref", which is not the stem of a file in these tests.
// Dropping an episode's reference therefore leaves the speaker with a voice to match.
GlobalSpeaker indexedSpeakerAt(const std::string& name, double degrees) {
    return {Uuid::random(), name, {{voiceAt(degrees), name + "-ref", 30}}, {}};
}

// Makes every stamp settle at once, so the index trusts what it holds and the
// tests see whether that trust is kept only while the file is unchanged.
class TrustedStamps {
public:
    // The settle time is shared by the whole process. The old value is taken before the change and
    // put back by the destructor, which also runs when an ASSERT leaves the test early.
    TrustedStamps() : before_(FileStamp::settleTime()) { FileStamp::setSettleTime({}); }
    ~TrustedStamps() { FileStamp::setSettleTime(before_); }

private:
    std::chrono::nanoseconds before_;
};

// Tells whether the speaker has a reference taken from the episode with this stem; false as well
// when the registry does not hold the speaker.
bool hasReference(const SpeakerRegistry& registry, const Uuid& speaker, std::string_view stem) {
    const auto s = registry.speaker(speaker);
    return s && std::any_of(s->references.begin(), s->references.end(), [&](const auto& r) { return r.stem == stem; });
}

// A podcast folder of small diarization files, an open lifetime session for
// it, and an index that records the stems it writes and can fail one of them.
class DiarizationIndexTest : public ::testing::Test {
protected:
    class RecordingIndex : public DiarizationIndex {
    public:
        using DiarizationIndex::DiarizationIndex;
        std::vector<std::string> written;
        std::string failing;  // the stem whose write throws

    protected:
        void write(const fs::path& file, std::string_view bytes) override {
            // Thrown before the base class writes, so the file keeps its old bytes. A stem is
            // recorded after its write has succeeded, and an empty `failing` matches none of the
            // files.
            if (file.stem() == failing) throw std::runtime_error("disk full");
            DiarizationIndex::write(file, bytes);
            written.push_back(file.stem().string());
        }
    };

    DiarizationIndexTest() { lifetime.registerPodcast(podcast); }

    fs::path file(std::string_view stem) const { return DiarizationFiles::url(stem, folder); }

    // Writes the file dated `age` seconds ago, so that every write is seen as a change.
    void put(std::string_view stem, const Diarization& d) {
        DiarizationFiles::save(d, file(stem));
        // The counter makes each write one second younger than the one before: the first file is
        // dated 999 seconds ago, the second 998. Writes in quick succession thus still get
        // different dates.
        fs::last_write_time(file(stem), fs::file_time_type::clock::now() - std::chrono::seconds(1000 - ++writes));
    }
    void putCorrupt(std::string_view stem) {
        std::ofstream(file(stem)) << "{ not json";
        fs::last_write_time(file(stem), fs::file_time_type::clock::now() - std::chrono::seconds(1000 - ++writes));
    }
    // Reads the file itself, past the index, and throws when it cannot be decoded.
    Diarization onDisk(std::string_view stem) const { return DiarizationFiles::load(file(stem)); }

    // Runs a write of the podcast, which renews its revision around it.
    void write(const std::function<void()>& operation = [] {}) { lifetime.mutate(podcast, {}, operation); }

    // Fails when a lease was left unfinished.
    void expectNoLeaseLeft() {
        // A lease that is still out makes forget throw. The podcast is closed and forgotten
        // afterwards, so this belongs at the end of a test.
        lifetime.close(podcast);
        EXPECT_NO_THROW(lifetime.forget(podcast));
    }

    // Declared before folder, which is built from its path. Members are destroyed in reverse
    // order, so the temporary folder goes after the others.
    TemporaryFolder root{"velmarin-diarization-index-"};
    PodcastFolder folder{root.path()};
    PodcastLifetime lifetime;
    Uuid podcast = Uuid::random();
    int writes = 0;
};

TEST_F(DiarizationIndexTest, WithoutAccessTheDatesDecideWhatIsRead) {
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 0)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    put("c", indexedRecord("key-c", {indexedClusterAt("S1", 180)}));
    DiarizationIndex index(folder);
    EXPECT_EQ(index.tally(), SpeakerTally{});

    // The result is the number of records read by this call, not the number held, so the second
    // refresh gives 0 while the count stays 3.
    EXPECT_EQ(index.refresh(), 3u);
    EXPECT_EQ(index.count(), 3u);
    EXPECT_EQ(index.refresh(), 0u);
    // Stems key the records, whatever episode key they carry.
    EXPECT_EQ(index.diarization("b")->episodeKey, "key-b");

    const auto changed = indexedRecord("key-b", {indexedClusterAt("S1", 90), indexedClusterAt("S2", 45)});
    put("b", changed);
    fs::remove(file("c"));
    // Just b is counted. The record of c is dropped because its file is gone, and that takes no
    // reading.
    EXPECT_EQ(index.refresh(), 1u);
    EXPECT_EQ(index.diarization("b"), changed);
    EXPECT_FALSE(index.diarization("c"));
    EXPECT_EQ(index.count(), 2u);

    fs::remove(file("a"));
    EXPECT_EQ(index.refresh(), 0u) << "a deletion alone reads nothing";
    EXPECT_EQ(index.count(), 1u);

    // A missing directory is treated like an empty one: the last record goes and no error is
    // raised.
    fs::remove_all(folder.diarizationDirectory());
    EXPECT_EQ(index.refresh(), 0u);
    EXPECT_EQ(index.count(), 0u);
}

TEST_F(DiarizationIndexTest, UnreadableFilesAreSkippedAndAnOldRecordStays) {
    const auto a = indexedRecord("key-a", {indexedClusterAt("S1", 0)});
    put("a", a);
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    putCorrupt("c");
    DiarizationIndex index(folder);

    EXPECT_EQ(index.refresh(), 2u);
    EXPECT_FALSE(index.diarization("c"));
    EXPECT_EQ(index.refresh(), 0u) << "the corrupt file is tried again and still not counted";

    putCorrupt("a");
    EXPECT_EQ(index.refresh(), 0u);
    // A refresh keeps the last readable record when its file is spoiled. A rescore behaves
    // differently: the "spoiled" case further down expects the record to be dropped.
    EXPECT_EQ(index.diarization("a"), a);

    // The old record kept its old date, so the mended file is read again.
    const auto mended = indexedRecord("key-a", {indexedClusterAt("S1", 10)});
    put("a", mended);
    EXPECT_EQ(index.refresh(), 1u);
    EXPECT_EQ(index.diarization("a"), mended);

    // The date given for a missing file sorts before that of a real one.
    EXPECT_EQ(DiarizationIndex::modified(file("missing")), DiarizationIndex::unreadableDate);
    EXPECT_LT(DiarizationIndex::unreadableDate, DiarizationIndex::modified(file("a")));
}

TEST_F(DiarizationIndexTest, AWriteOfThePodcastSinceTheLastRefreshRereadsEveryFile) {
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 0)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    DiarizationIndex index(folder, lifetime.access(podcast));

    EXPECT_EQ(index.refresh(), 2u);
    EXPECT_EQ(index.refresh(), 0u);
    // The operation is empty, so no file is touched, but the revision is renewed around it.
    write();
    EXPECT_EQ(index.refresh(), 2u) << "no date changed, the revision did";
    // The index has taken over the new revision, so one write costs one rereading.
    EXPECT_EQ(index.refresh(), 0u);
    expectNoLeaseLeft();
}

// Content read under a settled stamp is what the file holds while the stamp
// stays the same, whoever wrote the podcast since.
TEST_F(DiarizationIndexTest, AfterAWriteOfThePodcastSettledStampsVouchForTheirFiles) {
    const TrustedStamps trusted;
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 0)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    DiarizationIndex index(folder, lifetime.access(podcast));
    EXPECT_EQ(index.refresh(), 2u);

    write();
    // The same empty write cost two reads in the test before. Here the stamps are settled, so they
    // answer for the files although the revision has moved.
    EXPECT_EQ(index.refresh(), 0u);
    const auto changed = indexedRecord("key-b", {indexedClusterAt("S1", 45)});
    write([&] { put("b", changed); });
    EXPECT_EQ(index.refresh(), 1u);
    EXPECT_EQ(index.diarization("b"), changed);
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, AWriteDuringTheReadsMakesTheRefreshStartOver) {
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 0)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    DiarizationIndex index(folder, lifetime.access(podcast));
    int hooks = 0;
    // The hook runs once for each pass over the files. Its first run adds c within a write of the
    // podcast, so the revision is no longer the one the pass began with, and a second pass reads
    // a, b and c. Acting just on the first run lets that second pass finish undisturbed.
    index.setAfterRead([&] {
        if (++hooks == 1) write([&] { put("c", indexedRecord("key-c", {indexedClusterAt("S1", 180)})); });
    });

    EXPECT_EQ(index.refresh(), 3u) << "the count of the repetition";
    EXPECT_EQ(hooks, 2);
    EXPECT_EQ(index.diarization("c")->episodeKey, "key-c");
    EXPECT_EQ(index.refresh(), 0u);
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, ANewerRefreshOrResolveWinsOverOneStillReading) {
    const auto original = indexedRecord("key-a", {indexedClusterAt("S1", 0)});
    const auto rewritten = indexedRecord("key-a", {indexedClusterAt("S1", 0), indexedClusterAt("S2", 90)});
    const SpeakerSighting s1{"a", "key-a", "S1", 30, 0.5};
    struct Case {
        const char* name;
        std::function<void(DiarizationIndex&)> meanwhile;
        Diarization expected;
    };
    const std::vector<Case> cases = {
        {"second refresh", [&](DiarizationIndex& index) { EXPECT_EQ(index.refresh(), 1u); }, rewritten},
        {"resolve",
         [&](DiarizationIndex& index) {
             // The lists are confirm, ruleOut and dismiss, in that order, so this dismisses S1
             // with no target and an empty registry.
             index.resolve({{}, {}, {s1}}, std::nullopt, {}, 0.3);
         },
         [&] {
             auto dismissed = rewritten;
             // A dismissed voice is stored as confirmed without a speaker, which means it is
             // settled as nobody.
             dismissed.clusters[0].confirmed = true;
             return dismissed;
         }()},
    };
    for (const auto& c : cases) {
        put("a", original);
        DiarizationIndex index(folder, lifetime.access(podcast));
        bool first = true;
        index.setAfterRead([&] {
            // The hook must act once: the refresh or resolve it starts uses the same index and
            // could run the hook again.
            if (!std::exchange(first, false)) return;
            put("a", rewritten);
            c.meanwhile(index);
        });
        // The outer refresh has read the original record, but by then the index holds something
        // newer. It drops its result and reports 0; storing it would bring back the record without
        // S2.
        EXPECT_EQ(index.refresh(), 0u) << c.name;
        EXPECT_EQ(index.diarization("a"), c.expected) << c.name;
    }
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, ClosingThePodcastOrStoppingTheCallerDropsTheReads) {
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 0)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 90)}));
    struct Case {
        const char* name;
        std::function<void(std::stop_source&)> meanwhile;
    };
    // The closing case has to come last, since nothing opens the podcast again and the index made
    // after the loop relies on it being closed.
    const std::vector<Case> cases = {
        {"caller stops", [](std::stop_source& caller) { caller.request_stop(); }},
        {"podcast closes", [&](std::stop_source&) { lifetime.close(podcast); }},
    };
    for (const auto& c : cases) {
        std::stop_source caller;
        DiarizationIndex index(folder, lifetime.access(podcast));
        index.setAfterRead([&] { c.meanwhile(caller); });
        // The files have been read when the hook runs, yet nothing of them is kept: the stop is
        // noticed before the records are stored.
        EXPECT_EQ(index.refresh(caller.get_token()), 0u) << c.name;
        EXPECT_EQ(index.count(), 0u) << c.name;
    }
    // Closed: no lease, nothing read.
    DiarizationIndex late(folder, lifetime.access(podcast));
    EXPECT_EQ(late.refresh(), 0u);
    EXPECT_EQ(late.count(), 0u);
    // No close is needed here, as the second case has done it. The call also shows that the
    // refreshes cut short gave their leases back.
    EXPECT_NO_THROW(lifetime.forget(podcast));
}

TEST_F(DiarizationIndexTest, QueriesAnswerFromTheHeldRecords) {
    const auto ann = indexedSpeakerAt("Ann", 0);
    const SpeakerRegistry registry{1, {ann}};
    auto a = indexedRecord("key-a", {indexedClusterAt("S1", 90, 12), indexedClusterAt("S2", 0)});
    a.clusters[1].globalSpeakerID = ann.id;  // Ann is heard as another voice of episode a
    auto b = indexedRecord("key-b", {indexedClusterAt("S1", 90), indexedClusterAt("S2", 180)});
    b.clusters[0].confirmed = true;
    b.clusters[1].globalSpeakerID = ann.id;
    put("a", a);
    put("b", b);
    DiarizationIndex index(folder);
    ASSERT_EQ(index.refresh(), 2u);

    // One voice is confirmed (b's S1), two have a speaker without being confirmed (S2 in both
    // episodes) and one has neither (a's S1).
    EXPECT_EQ(index.tally(), (SpeakerTally{1, 2, 1}));

    EXPECT_TRUE(index.samples("missing", "S1").empty());
    // S1 has the first turn of episode a, which starts at 0 and lasts 12 seconds.
    EXPECT_EQ(index.samples("a", "S1"), (std::vector<SpeakerSample>{{0, 12}}));

    // Episode a's record rules Ann out for its S1; the unknown stem has no record to do so.
    ReviewVoice unnamed{ReviewVoice::Kind::unnamed("a#S1"),
                        {{"a", "key-a", "S1", 12, 1}, {"missing", "key-m", "S1", 12, 1}},
                        voiceAt(90)};
    const std::map<std::string, std::vector<std::string>> participants = {{"key-a", {"Ann", "Bo"}}, {"key-m", {"Bo"}}};
    // Bo is listed for both episodes, hence the count of 2, although the registry has no such
    // speaker. Ann is a participant of key-a alone, where she is ruled out, so she appears among
    // the others.
    const auto candidates = index.candidates(unnamed, participants, registry);
    ASSERT_EQ(candidates.named.size(), 1u);
    EXPECT_EQ(candidates.named[0].name, "Bo");
    EXPECT_EQ(candidates.named[0].episodes, 2);
    ASSERT_EQ(candidates.others.size(), 1u);
    EXPECT_EQ(candidates.others[0].speakerID, ann.id);
}

// Decisions for one voice S1 (at 10 degrees: Ann's guess when free) of episode
// "e1", with Ann at 0 and Bob at 90 degrees in the registry.
TEST_F(DiarizationIndexTest, DecisionsOnOneVoice) {
    // nobody stands for an empty id, and dan for an id that the registry does not hold.
    enum Who { nobody, ann, bob, dan };
    // The state of the voice before, the decisions taken on it in one resolve call, and the state
    // expected after it. Several decisions may be set at once to show which one wins.
    struct Case {
        const char* name;
        Who target;
        Who before;  // the voice's speaker before
        bool confirmedBefore;
        bool ruleOut, confirm, dismiss;
        Who after;
        bool confirmedAfter;
        bool annRuledOut;
        bool annKeepsE1, bobKeepsE1;  // references of the episode in the returned registry
    };
    // Dismissing wins over confirming, and confirming over ruling out. A voice freed by ruling out
    // is matched again, but Ann is barred and Bob is 80 degrees away (1 - cos 80 = 0.83, above
    // 0.3), so it ends with nobody. Without a usable target, confirm and rule out do nothing and
    // the free voice gets Ann as a guess, at 1 - cos 10 = 0.015.
    const std::vector<Case> cases = {
        {"rule out a guess", ann, ann, false, true, false, false, nobody, false, true, false, false},
        {"rule out a confirmed voice", ann, ann, true, true, false, false, nobody, false, true, false, false},
        {"rule out a voice of another", ann, bob, true, true, false, false, bob, true, true, false, true},
        {"rule out then confirm", ann, nobody, false, true, true, false, ann, true, false, true, false},
        {"rule out, confirm and dismiss", ann, nobody, false, true, true, true, nobody, true, false, false, false},
        {"dismiss a guess", ann, ann, false, false, false, true, nobody, true, false, false, false},
        {"dismiss a confirmed voice without target", nobody, bob, true, false, false, true, nobody, true, false, false,
         false},
        {"no target ignores confirm and rule out", nobody, nobody, false, true, true, false, ann, false, false, false,
         false},
        {"target not in the registry", dan, nobody, false, false, true, false, ann, false, false, false, false},
    };
    const auto annSpeaker = indexedSpeakerAt("Ann", 0), bobSpeaker = indexedSpeakerAt("Bob", 90);
    const std::map<Who, std::optional<Uuid>> ids = {
        {nobody, std::nullopt}, {ann, annSpeaker.id}, {bob, bobSpeaker.id}, {dan, Uuid::random()}};
    const SpeakerSighting s1{"e1", "key-1", "S1", 30, 0.9};

    for (const auto& c : cases) {
        SpeakerRegistry registry{1, {annSpeaker, bobSpeaker}};
        auto d = indexedRecord("key-1", {indexedClusterAt("S1", 10)});
        auto& cluster = d.clusters[0];
        cluster.globalSpeakerID = ids.at(c.before);
        cluster.confirmed = c.confirmedBefore;
        if (c.before != nobody) {
            // 0.98 is near cos 10 = 0.985, which is what a guess of Ann would carry; a confirmed
            // voice has exactly 1.
            cluster.identityConfidence = c.confirmedBefore ? 1.0 : 0.98;
            if (c.confirmedBefore) {
                // A confirmed voice also serves its speaker as a reference, so the registry has to
                // hold one for the starting state to be complete. `held` is a copy, and the change
                // reaches the registry through update.
                auto held = *registry.speaker(*cluster.globalSpeakerID);
                held.addReference({cluster.embedding, "e1", cluster.duration});
                registry.update(held);
            }
        }
        put("e1", d);
        RecordingIndex index(folder, lifetime.access(podcast));
        SpeakerDecisions decisions{{}, {}, {}};
        if (c.confirm) decisions.confirm.push_back(s1);
        if (c.ruleOut) decisions.ruleOut.push_back(s1);
        if (c.dismiss) decisions.dismiss.push_back(s1);

        // There was no refresh before this, so resolve has to read the file itself.
        const auto result = index.resolve(decisions, ids.at(c.target), registry, 0.3);

        const auto after = index.diarization("e1")->clusters[0];
        EXPECT_EQ(after.globalSpeakerID, ids.at(c.after)) << c.name;
        EXPECT_EQ(after.confirmed, c.confirmedAfter) << c.name;
        const bool annRuledOut = std::find(after.ruledOut.begin(), after.ruledOut.end(), annSpeaker.id) !=
                                 after.ruledOut.end();
        EXPECT_EQ(annRuledOut, c.annRuledOut) << c.name;
        EXPECT_EQ(hasReference(result.registry, annSpeaker.id, "e1"), c.annKeepsE1) << c.name;
        EXPECT_EQ(hasReference(result.registry, bobSpeaker.id, "e1"), c.bobKeepsE1) << c.name;
        EXPECT_EQ(index.tally().confirmed, c.confirmedAfter ? 1 : 0) << c.name;
        EXPECT_EQ(onDisk("e1"), *index.diarization("e1")) << c.name;
        // The record changes in each of these cases, even where the decisions are ignored, because
        // the voice then gets its first guess.
        EXPECT_EQ(result.changed, std::set<std::string>{"key-1"}) << c.name;
    }
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, TheBestConfirmedMatchOfAnEpisodeKeepsTheTarget) {
    const auto ann = indexedSpeakerAt("Ann", 0), bob = indexedSpeakerAt("Bob", 90);
    const SpeakerRegistry registry{1, {ann, bob}};
    put("e1", indexedRecord("https://example.com/1", {indexedClusterAt("S1", 10, 40), indexedClusterAt("S2", 80, 20),
                                                      indexedClusterAt("S3", 170)}));
    put("e2", indexedRecord("https://example.com/2", {indexedClusterAt("S1", 200)}));
    RecordingIndex index(folder);

    // S1 and S2 are both claimed for Ann, and 0.9 beats 0.4. The two entries at 0.95 score higher
    // but name a voice and a file that do not exist, so they must not take her away from S1. The
    // episode keys are left empty because records are found by stem.
    const SpeakerDecisions decisions{{{"e1", "", "S1", 40, 0.9},
                                      {"e1", "", "S2", 20, 0.4},
                                      {"e1", "", "S9", 20, 0.95},  // no such voice
                                      {"gone", "", "S1", 20, 0.95}},
                                     {},
                                     {}};
    const auto result = index.resolve(decisions, ann.id, registry, 0.3);

    const auto e1 = *index.diarization("e1");
    EXPECT_EQ(e1.clusters[0].globalSpeakerID, ann.id);
    EXPECT_TRUE(e1.clusters[0].confirmed);
    EXPECT_EQ(e1.clusters[0].identityConfidence, 1.0);
    // The loser lost Ann and was matched again, to Bob.
    EXPECT_EQ(e1.clusters[1].globalSpeakerID, bob.id);
    EXPECT_FALSE(e1.clusters[1].confirmed);
    // S2 is at 80 degrees and Bob at 90, so the confidence is the cosine of the 10 degrees between
    // them.
    EXPECT_NEAR(*e1.clusters[1].identityConfidence, std::cos(10 * M_PI / 180), 1e-6);
    EXPECT_FALSE(e1.clusters[2].globalSpeakerID);

    const auto annAfter = *result.registry.speaker(ann.id);
    ASSERT_EQ(annAfter.references.size(), 2u);
    EXPECT_EQ(annAfter.references[1], (GlobalSpeaker::Reference{voiceAt(10), "e1", 40}));
    // Bob is unchanged although S2 is now guessed to be him: a guess adds no reference, a
    // confirmation does.
    EXPECT_EQ(result.registry.speaker(bob.id), bob);

    EXPECT_EQ(result.changed, std::set<std::string>{"https://example.com/1"}) << "episode keys, not stems";
    // The voice in e2 at 200 degrees is 160 from Ann and 110 from Bob. It gets no guess, its
    // record stays the same and its file is not written.
    EXPECT_EQ(index.written, std::vector<std::string>{"e1"});
    EXPECT_EQ(onDisk("e1"), e1);
}

TEST_F(DiarizationIndexTest, RescoreRewritesOnlyTheRecordsThatChange) {
    const auto ann = indexedSpeakerAt("Ann", 0);
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 5)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 200)}));
    RecordingIndex index(folder, lifetime.access(podcast));
    ASSERT_EQ(index.refresh(), 2u);

    // With nobody in the registry and nobody assigned in the records there is nothing to change,
    // so no file is written.
    EXPECT_TRUE(index.rescore({}, 0.3).empty());
    EXPECT_TRUE(index.written.empty());

    const SpeakerRegistry registry{1, {ann}};
    // The voice of a is 5 degrees from Ann and is guessed; that of b is 160 degrees away and stays
    // as it was.
    EXPECT_EQ(index.rescore(registry, 0.3), std::set<std::string>{"key-a"});
    EXPECT_EQ(index.written, std::vector<std::string>{"a"});
    EXPECT_EQ(onDisk("a").clusters[0].globalSpeakerID, ann.id);
    EXPECT_EQ(index.diarization("a")->clusters[0].globalSpeakerID, ann.id);

    EXPECT_TRUE(index.rescore(registry, 0.3).empty());
    EXPECT_EQ(index.written.size(), 1u);
    // Rescoring moves no revision; the entries carry the new dates.
    EXPECT_EQ(index.refresh(), 0u);
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, AFailedWriteThrowsAndKeepsWhatWasWritten) {
    const auto ann = indexedSpeakerAt("Ann", 0), bob = indexedSpeakerAt("Bob", 90), cy = indexedSpeakerAt("Cy", 180);
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 5)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 85)}));
    put("c", indexedRecord("key-c", {indexedClusterAt("S1", 175)}));
    RecordingIndex index(folder, lifetime.access(podcast));
    ASSERT_EQ(index.refresh(), 3u);
    const auto before = onDisk("b");
    index.failing = "b";

    // Each of the three voices lies 5 degrees from one speaker, so each record would change and
    // need a write.
    EXPECT_THROW(index.rescore({1, {ann, bob, cy}}, 0.3), std::runtime_error);

    EXPECT_EQ(onDisk("b"), before);
    // The held record must not run ahead of its file: when the write fails, the index still has
    // the old one.
    EXPECT_EQ(index.diarization("b"), before);
    EXPECT_FALSE(index.written.empty());
    // One of these was written and the other not, but memory and disk must agree for both.
    for (const auto* stem : {"a", "c"}) EXPECT_EQ(index.diarization(stem), onDisk(stem)) << stem;

    // Once writes succeed, the records left unwritten are matched and written.
    index.failing.clear();
    // key-a is missing from the result because its file was written before the failure. The record
    // of b failed and that of c had not been written, so both are reported now.
    EXPECT_EQ(index.rescore({1, {ann, bob, cy}}, 0.3), (std::set<std::string>{"key-b", "key-c"}));
    DiarizationIndex fresh(folder);
    // An index that starts from the files alone finds nothing left to change.
    EXPECT_TRUE(fresh.rescore({1, {ann, bob, cy}}, 0.3).empty());
    EXPECT_EQ(index.diarizations(), fresh.diarizations());
    expectNoLeaseLeft();
}

TEST_F(DiarizationIndexTest, WithoutALeaseNothingChanges) {
    const auto ann = indexedSpeakerAt("Ann", 0);
    const SpeakerRegistry registry{1, {ann}};
    const auto held = indexedRecord("key-a", {indexedClusterAt("S1", 200)});
    struct Case {
        const char* name;
        std::function<void()> refuse;
        std::function<bool(const std::exception&)> expectedError;
    };
    const std::vector<Case> cases = {
        {"session replaced",
         [&] {
             // The podcast is registered again under the same id, but the access held by the index
             // belongs to the session that was forgotten. The error is therefore unknownPodcast
             // and not a cancellation.
             lifetime.close(podcast);
             lifetime.forget(podcast);
             lifetime.registerPodcast(podcast);
         },
         [](const std::exception& e) {
             const auto* error = dynamic_cast<const LibraryError*>(&e);
             return error && error->kind() == LibraryError::Kind::unknownPodcast;
         }},
        {"session closing", [&] { lifetime.close(podcast); },
         [](const std::exception& e) { return isCancellation(e); }},
    };
    // The first case leaves a newly registered session, which the second needs for its own index.
    // The second leaves the podcast closed, which the forget after the loop needs.
    for (const auto& c : cases) {
        put("a", held);
        RecordingIndex index(folder, lifetime.access(podcast));
        ASSERT_EQ(index.refresh(), 1u) << c.name;
        c.refuse();
        // Ann would match the voice now, were the operations to run.
        put("a", indexedRecord("key-a", {indexedClusterAt("S1", 5)}));

        // A refresh without a lease gives up quietly and returns 0, while resolve and rescore
        // below must throw, so that a caller learns that its decision was not carried out.
        EXPECT_EQ(index.refresh(), 0u) << c.name;
        for (const auto& operation :
             std::vector<std::function<void()>>{[&] {
                                                    index.resolve({{}, {}, {}}, ann.id, registry, 0.3);
                                                },
                                                [&] { index.rescore(registry, 0.3); }}) {
            try {
                operation();
                ADD_FAILURE() << c.name << ": no error";
            } catch (const std::exception& e) {
                EXPECT_TRUE(c.expectedError(e)) << c.name << ": " << e.what();
            }
        }
        EXPECT_EQ(index.diarization("a"), held) << c.name;
        EXPECT_TRUE(index.written.empty()) << c.name;
        EXPECT_EQ(onDisk("a").clusters[0].globalSpeakerID, std::nullopt) << c.name;
    }
    EXPECT_NO_THROW(lifetime.forget(podcast));
}

// The index keeps its records between decisions; a file changed, added,
// removed or spoiled by another writer since then, without a write of the
// podcast, must be taken as it now is, never written back from memory.
TEST_F(DiarizationIndexTest, ADecisionTakesTheFilesAsAnotherWriterLeftThem) {
    const TrustedStamps trusted;
    const auto ann = indexedSpeakerAt("Ann", 0);
    const SpeakerRegistry registry{1, {ann}};
    struct Case {
        const char* name;
        std::function<void()> behind;
        std::function<void(DiarizationIndex&, const std::set<std::string>&)> expect;
    };
    const std::vector<Case> cases = {
        {"rewritten",
         [&] {
             // At 8 degrees Ann would match this voice, so a rescore that worked from memory would
             // name it. Being confirmed without a speaker protects it from matching.
             auto settled = indexedRecord("key-b", {indexedClusterAt("S1", 8)});
             settled.clusters[0].confirmed = true;  // settled as nobody by another window
             // Saved directly and not through write(), so the podcast's revision does not move and
             // the index has to notice the change from the file.
             DiarizationFiles::save(settled, file("b"));
         },
         [&](DiarizationIndex& index, const std::set<std::string>& changed) {
             EXPECT_TRUE(onDisk("b").clusters[0].confirmed);
             EXPECT_FALSE(onDisk("b").clusters[0].globalSpeakerID);
             EXPECT_EQ(index.diarization("b"), onDisk("b"));
             EXPECT_EQ(changed, std::set<std::string>{"key-c"});
         }},
        {"removed", [&] { fs::remove(file("b")); },
         [&](DiarizationIndex& index, const std::set<std::string>& changed) {
             EXPECT_FALSE(fs::exists(file("b"))) << "written back from memory";
             EXPECT_FALSE(index.diarization("b"));
             EXPECT_EQ(index.count(), 2u);
             EXPECT_EQ(changed, std::set<std::string>{"key-c"});
         }},
        {"spoiled", [&] { std::ofstream(file("b")) << "{ not json"; },
         [&](DiarizationIndex& index, const std::set<std::string>& changed) {
             EXPECT_THROW(onDisk("b"), std::exception) << "overwritten from memory";
             EXPECT_FALSE(index.diarization("b"));
             EXPECT_EQ(changed, std::set<std::string>{"key-c"});
         }},
        {"added", [&] { DiarizationFiles::save(indexedRecord("key-d", {indexedClusterAt("S1", 200)}), file("d")); },
         [&](DiarizationIndex& index, const std::set<std::string>& changed) {
             // The new file is picked up during the rescore. Its voice at 200 degrees matches
             // nobody, so key-d is not among the changed keys, while b and c get Ann as usual.
             EXPECT_EQ(index.count(), 4u);
             EXPECT_EQ(index.diarization("d"), onDisk("d"));
             EXPECT_EQ(changed, (std::set<std::string>{"key-b", "key-c"}));
         }},
    };
    for (const auto& c : cases) {
        // Starts each case from the same three files; a file removed, spoiled or added by the case
        // before would upset the counts.
        fs::remove_all(folder.diarizationDirectory());
        put("a", indexedRecord("key-a", {indexedClusterAt("S1", 200)}));
        put("b", indexedRecord("key-b", {indexedClusterAt("S1", 8)}));
        put("c", indexedRecord("key-c", {indexedClusterAt("S1", 5)}));
        RecordingIndex index(folder, lifetime.access(podcast));
        ASSERT_EQ(index.refresh(), 3u) << c.name;
        c.behind();

        const auto changed = index.rescore(registry, 0.3);

        SCOPED_TRACE(c.name);
        c.expect(index, changed);
        // Whatever happened behind the index, each record it holds must be the one on disk.
        for (const auto& [stem, held] : index.diarizations()) EXPECT_EQ(held, onDisk(stem)) << stem;
    }
    expectNoLeaseLeft();
}

// Decisions change the registry's reference voices, and every later match
// must use the references as they now are, whatever was worked out before.
TEST_F(DiarizationIndexTest, TwoDecisionsInARowMatchAgainstTheReferencesOfTheLast) {
    const TrustedStamps trusted;
    const auto ann = indexedSpeakerAt("Ann", 0);
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 200)}));
    // Neither b at 60 nor c at 55 degrees is within reach of Ann's first reference at 0: 1 - cos
    // 60 = 0.5 and 1 - cos 55 = 0.43, both above 0.3.
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 60)}));
    put("c", indexedRecord("key-c", {indexedClusterAt("S1", 55)}));
    RecordingIndex index(folder, lifetime.access(podcast));
    const SpeakerSighting b1{"b", "key-b", "S1", 30, 0.9};

    // b's voice becomes a reference of Ann's, close enough to c's voice for a guess.
    const auto first = index.resolve({{b1}, {}, {}}, ann.id, {1, {ann}}, 0.3);
    EXPECT_EQ(first.changed, (std::set<std::string>{"key-b", "key-c"}));
    EXPECT_EQ(onDisk("c").clusters[0].globalSpeakerID, ann.id);
    // The confidence comes from the nearer reference, b's voice at 60 degrees, which is 5 degrees
    // from c; Ann's own at 0 would give cos 55 = 0.57.
    EXPECT_NEAR(*onDisk("c").clusters[0].identityConfidence, std::cos(5 * M_PI / 180), 1e-6);

    // Ruled out again, the reference goes, and so does c's guess.
    const auto second = index.resolve({{}, {b1}, {}}, ann.id, first.registry, 0.3);
    EXPECT_FALSE(hasReference(second.registry, ann.id, "b"));
    EXPECT_EQ(second.changed, (std::set<std::string>{"key-b", "key-c"}));
    EXPECT_FALSE(onDisk("c").clusters[0].globalSpeakerID);
    EXPECT_FALSE(onDisk("b").clusters[0].globalSpeakerID);

    // What it holds is what a new index reading the files would match.
    DiarizationIndex fresh(folder);
    // The new index has no distances from earlier matches, so an empty result shows that the files
    // already hold what a match from scratch gives.
    EXPECT_TRUE(fresh.rescore(second.registry, 0.3).empty());
    EXPECT_EQ(index.diarizations(), fresh.diarizations());
    expectNoLeaseLeft();
}

// A record the index wrote is read again while its stamp is too fresh to
// trust; its bytes tell whether it is still the one written.
TEST_F(DiarizationIndexTest, ARecordItWroteIsTakenBackOnlyWhileItHoldsTheWrittenBytes) {
    const auto ann = indexedSpeakerAt("Ann", 0);
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 5)}));
    RecordingIndex index(folder, lifetime.access(podcast));
    const SpeakerRegistry registry{1, {ann}};
    ASSERT_EQ(index.rescore(registry, 0.3), std::set<std::string>{"key-a"});
    const auto written = onDisk("a");
    EXPECT_EQ(index.diarization("a"), written);
    EXPECT_TRUE(index.rescore(registry, 0.3).empty());
    EXPECT_EQ(index.diarization("a"), written);

    // Changed behind the index within the same tick: same size, same date.
    const auto date = fs::last_write_time(file("a"));
    auto text = readFile(file("a"));
    // Both keys have five characters, so the size of the file stays the same.
    text.replace(text.find("key-a"), 5, "key-z");
    // Opening for reading and writing does not truncate, so the bytes are replaced within the same
    // file.
    std::ofstream(file("a"), std::ios::in | std::ios::out) << text;
    // With size and date as they were, a check of those two alone would miss the change.
    fs::last_write_time(file("a"), date);
    index.rescore(registry, 0.3);
    EXPECT_EQ(index.diarization("a")->episodeKey, "key-z");
    expectNoLeaseLeft();
}

// Distances are kept per speaker and, when a speaker only gained references,
// brought up to date with the new ones alone. After every kind of change the
// index must match as an index reading the files afresh would.
TEST_F(DiarizationIndexTest, KeptDistancesFollowEveryChangeOfTheReferences) {
    const TrustedStamps trusted;
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 10), indexedClusterAt("S2", 100)}));
    put("b", indexedRecord("key-b", {indexedClusterAt("S1", 40)}));
    put("c", indexedRecord("key-c", {indexedClusterAt("S1", 75), indexedClusterAt("S2", 200)}));
    RecordingIndex index(folder, lifetime.access(podcast));
    auto ann = indexedSpeakerAt("Ann", 60);
    auto bo = indexedSpeakerAt("Bo", 190);
    const auto reference = [](double degrees, std::string stem) {
        return GlobalSpeaker::Reference{voiceAt(degrees), std::move(stem), 30};
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // x1 at 42 degrees brings b's voice at 40 from 20 degrees away to 2. Later x2 moves from 12 to
    // 150, so a's S1 at 10 loses its nearest reference and the distance has to grow; keeping the
    // smaller of the old and new distance would go wrong there, as it would when references are
    // dropped.
    const std::vector<Step> steps = {
        {"nothing yet", [] {}},
        {"one closer reference appended", [&] { ann.addReference(reference(42, "x1")); }},
        {"two appended at once", [&] { ann.addReference(reference(12, "x2")), ann.addReference(reference(95, "x3")); }},
        {"another speaker gains one", [&] { bo.addReference(reference(205, "y1")); }},
        {"a reference replaced by a farther one", [&] { ann.addReference(reference(150, "x2")); }},
        {"the first reference dropped", [&] { ann.references.erase(ann.references.begin()); }},
        {"appended after the drop", [&] { ann.addReference(reference(76, "x4")); }},
        {"every reference gone", [&] { ann.references.clear(); }},
        {"one again", [&] { ann.addReference(reference(9, "x5")); }},
    };
    // The steps build on one another: the speakers keep their references and the index its
    // distances, so the steps cannot be reordered or run singly.
    for (const auto& step : steps) {
        step.change();
        const SpeakerRegistry registry{1, {ann, bo}};
        index.rescore(registry, 0.3);
        DiarizationIndex fresh(folder);
        // The fresh index reads the files just written and works out the distances anew. An empty
        // result means that it would have made the same guesses.
        EXPECT_TRUE(fresh.rescore(registry, 0.3).empty()) << step.name;
        EXPECT_EQ(index.diarizations(), fresh.diarizations()) << step.name;
    }
    // The steps moved the guesses: a fault in the kept distances would show.
    EXPECT_GE(index.written.size(), 6u);
    expectNoLeaseLeft();
}

// Two writes within one tick of a coarse file clock can leave the same dates
// and size; content read that close to its last change is read again.
TEST_F(DiarizationIndexTest, AFileRewrittenInPlaceJustAfterItWasReadIsReadAgain) {
    put("a", indexedRecord("key-a", {indexedClusterAt("S1", 200)}));
    DiarizationIndex index(folder);
    ASSERT_EQ(index.refresh(), 1u);
    const auto date = fs::last_write_time(file("a"));
    auto text = readFile(file("a"));
    text.replace(text.find("key-a"), 5, "key-z");
    // The file is changed in place and gets its old date back below, which imitates a second write
    // within the same clock tick.
    std::ofstream(file("a"), std::ios::in | std::ios::out) << text;  // same file, same size
    fs::last_write_time(file("a"), date);

    // An empty registry gives nobody a name, so the rescore serves here to bring the held records
    // up to date with the files.
    index.rescore({}, 0.3);
    EXPECT_EQ(index.diarization("a")->episodeKey, "key-z");
}

}  // namespace
}  // namespace velmarin
