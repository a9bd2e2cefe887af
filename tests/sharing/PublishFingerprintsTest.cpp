/*
 * Checks the digests that show whether a podcast or its episodes have changed. The podcast's
 * digest covers the analyzer settings, the speakers and a line for each episode; an episode gets
 * its own digest over the files of its finished jobs and the names of its matched speakers. Some
 * tests spell out the hashed text by hand for small folders. Others change one thing in a fuller
 * folder and compare the digests before and after.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "feeds/ParsedFeed.h"
#include "sharing/PublishFingerprints.h"
#include "speakers/Diarization.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/Episode.h"
#include "store/EpisodeRef.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

const Uuid ana = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid ben = *Uuid::parse("AAAAAAAA-2222-3333-4444-555555555555");

// The values are fixed or built from the guid, so the line an episode adds to the podcast's digest
// can be written out in a test.
EpisodeRef episode(const std::string& guid) {
    ParsedEpisode item;
    item.guid = guid;
    item.title = "Episode " + guid;
    item.publishedAt = Instant(std::chrono::seconds(1'700'000'000));
    item.enclosureURL = Url::parse("https://cdn.example.org/" + guid + ".mp3");
    item.duration = 3600;
    return EpisodeRef(Episode(item, Instant{}));
}

std::string stem(const EpisodeRef& e) { return EpisodeKey::fileStem(e.key); }

// Binary mode keeps the bytes exact. Sizes and contents are hashed, and text mode would turn a
// newline into two bytes on Windows.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Keeps 32 hex characters, which are the first 16 of the 32 bytes of a SHA-256 digest.
std::string first16(const std::string& bytes) { return sha256Hex(bytes).substr(0, 32); }

// A podcast folder with two speakers and three episodes: one transcribed and
// analysed, one diarized with a voice matched to Ana, one with nothing.
struct Podcast {
    TemporaryFolder temp{"velmarin-fingerprints-"};
    PodcastFolder folder{temp.path()};
    std::vector<EpisodeRef> episodes{episode("one"), episode("two"), episode("three")};

    // Job states are set on the episodes in memory while the results are written to disk, because
    // a job counts only when both agree. The failed analysis of the second episode is there to
    // show that it adds nothing.
    Podcast() {
        write(folder.analyzerPath(), R"({"version": 1})");
        SpeakerRegistry registry;
        registry.speakers.push_back({ana, "Ana", {}, {}});
        registry.speakers.push_back({ben, "Ben", {}, {}});
        registry.save(folder);

        episodes[0].transcriptState = TranscriptState::done;
        episodes[0].analysisState = AnalysisState::done;
        write(folder.transcriptsDirectory() / (stem(episodes[0]) + ".json"), "transcript one");
        write(folder.analysisDirectory() / (stem(episodes[0]) + ".json"), "analysis one");

        episodes[1].diarizationState = DiarizationState::done;
        episodes[1].analysisState = AnalysisState::failed;
        Diarization record;
        record.episodeKey = episodes[1].key;
        // S1 points to Ana. S2 points to a random id that the registry does not hold, so only S1
        // can give a speaker line.
        record.clusters.push_back({"S1", {}, 10, ana, std::nullopt, true, {}});
        record.clusters.push_back({"S2", {}, 5, Uuid::random(), std::nullopt, false, {}});
        DiarizationFiles::save(record, DiarizationFiles::url(stem(episodes[1]), folder));
    }
    PublishFingerprints compute() const { return PublishFingerprints::compute(folder, episodes); }
    // Goes through the file because compute is given only the folder and the episodes, and so has
    // to read the names from there. An id that is not registered changes no name.
    void renameSpeaker(const Uuid& id, const std::string& name) {
        auto registry = SpeakerRegistry::load(folder);
        for (auto& speaker : registry.speakers)
            if (speaker.id == id) speaker.name = name;
        registry.save(folder);
    }
};

TEST(PublishFingerprints, AnEmptyPodcastHashesItsSettingsAndTwoEmptyLists) {
    TemporaryFolder temp{"velmarin-fingerprints-"};
    const PodcastFolder folder(temp.path());
    write(folder.analyzerPath(), "{\"a\": 1}\n");
    const auto fingerprints = PublishFingerprints::compute(folder, {});
    EXPECT_TRUE(fingerprints.episodes.empty());
    // The settings go in as raw bytes, newline included, with no label or size in front. The
    // labels "speakers:" and "episodes:" are hashed even when their lists are empty.
    EXPECT_EQ(fingerprints.podcast, first16("{\"a\": 1}\nspeakers:episodes:"));
    EXPECT_EQ(fingerprints.podcast.size(), 32u);
}

TEST(PublishFingerprints, FilesAreHashedWithTagAndSizeAndEpisodesAsSortedLines) {
    TemporaryFolder temp{"velmarin-fingerprints-"};
    const PodcastFolder folder(temp.path());
    auto one = episode("one");
    one.transcriptState = TranscriptState::done;
    // A quarter of a second past the whole second, which is written below as 1700000000.25 with no
    // padding zeros.
    one.publishedAt = Instant(std::chrono::microseconds(1'700'000'000'250'000));
    one.duration = 61.5;
    write(folder.transcriptsDirectory() / (stem(one) + ".json"), "words");
    // Loses its optional fields to show that their columns stay: the line becomes the stem, an
    // empty guid, the title and three empty columns, "||Episode bare|||" after the stem.
    auto bare = episode("bare");
    bare.guid.reset();
    bare.publishedAt.reset();
    bare.enclosureURL.reset();
    bare.duration.reset();

    const auto fingerprints = PublishFingerprints::compute(folder, {one, bare});
    // The hashed text is the tag "t", the size of 5 bytes and the bytes "words". The size marks
    // where the file's content ends. The bare episode has no finished job and so no entry.
    EXPECT_EQ(fingerprints.episodes, (std::map<std::string, std::string>{{stem(one), first16("t:5:words")}}));
    std::vector<std::string> lines = {
        stem(one) + "|one|Episode one|1700000000.25|https://cdn.example.org/one.mp3|61.5",
        stem(bare) + "||Episode bare|||",
    };
    // The lines are hashed in sorted order, not in the order of the episodes, so the expected ones
    // are sorted too. A newline stands between them and none after the last.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(fingerprints.podcast, first16("speakers:episodes:" + lines[0] + "\n" + lines[1]))
        << "no analyzer.json: nothing of it is hashed";

    // Whole numbers keep one decimal: 3600 is hashed as "3600.0" and the date as "1700000000.0".
    one.duration = 3600;
    one.publishedAt = Instant(std::chrono::seconds(1'700'000'000));
    const auto whole = PublishFingerprints::compute(folder, {one});
    EXPECT_EQ(whole.podcast, first16("speakers:episodes:" + stem(one) +
                                     "|one|Episode one|1700000000.0|https://cdn.example.org/one.mp3|3600.0"));
}

TEST(PublishFingerprints, OnlyFinishedJobsWithFilesCount) {
    Podcast p;
    const auto fingerprints = p.compute();
    EXPECT_EQ(fingerprints.episodes.size(), 2u);
    EXPECT_FALSE(fingerprints.episodes.contains(stem(p.episodes[2]))) << "nothing finished";

    // The file is read back from disk, so the expected digest does not depend on how a diarization
    // is laid out as JSON.
    const auto diarization = readFile(DiarizationFiles::url(stem(p.episodes[1]), p.folder));
    const std::string anaLine = ana.text() + "=Ana";
    EXPECT_EQ(fingerprints.episodes.at(stem(p.episodes[1])),
              first16("d:" + std::to_string(diarization.size()) + ":" + diarization + "n:" + anaLine))
        << "a voice of an unregistered speaker gives no line; the failed analysis counts nothing";

    // Transcribed on record but without its file, and nothing else.
    p.episodes[2].transcriptState = TranscriptState::done;
    EXPECT_FALSE(p.compute().episodes.contains(stem(p.episodes[2])));
    // The podcast's digest does not include job states, so marking an episode as transcribed
    // leaves it as it was.
    EXPECT_EQ(p.compute().podcast, fingerprints.podcast);
}

TEST(PublishFingerprints, DiarizationFilesThatDoNotReadCountOnlyTheirBytes) {
    Podcast p;
    const auto file = DiarizationFiles::url(stem(p.episodes[1]), p.folder);
    write(file, "not a diarization");
    // 17 is the length of the text in bytes. No "n:" follows because the clusters cannot be read;
    // a file that reads but matches no registered speaker still ends in "n:", as the second half
    // shows.
    EXPECT_EQ(p.compute().episodes.at(stem(p.episodes[1])), first16("d:17:not a diarization"));

    Diarization strangers;
    strangers.clusters.push_back({"S1", {}, 1, Uuid::random(), std::nullopt, false, {}});
    strangers.clusters.push_back({"S2", {}, 1, std::nullopt, std::nullopt, false, {}});
    DiarizationFiles::save(strangers, file);
    const auto bytes = readFile(file);
    EXPECT_EQ(p.compute().episodes.at(stem(p.episodes[1])),
              first16("d:" + std::to_string(bytes.size()) + ":" + bytes + "n:"));
}

TEST(PublishFingerprints, EachChangeMovesOnlyWhatItShould) {
    struct Case {
        const char* name;
        std::function<void(Podcast&)> change;
        bool podcast;
        std::vector<int> episodes;  // indexes whose fingerprint changes
    };
    // Renaming Ana moves two digests, because her name is in the podcast's speaker list and in the
    // second episode's speaker line. Ben is matched to no voice, so his name moves only the
    // podcast's. A title, guid, date, enclosure or duration belongs to the podcast's lines and
    // leaves the episode digests alone.
    const std::vector<Case> cases = {
        {"rename a matched speaker", [](Podcast& p) { p.renameSpeaker(ana, "Anna"); }, true, {1}},
        {"rename an unmatched speaker", [](Podcast& p) { p.renameSpeaker(ben, "Benedict"); }, true, {}},
        {"edit the analyzer settings", [](Podcast& p) { write(p.folder.analyzerPath(), "{}"); }, true, {}},
        {"retitle an episode", [](Podcast& p) { p.episodes[2].title = "New"; }, true, {}},
        {"another guid", [](Podcast& p) { p.episodes[0].guid = "other"; }, true, {}},
        {"another date", [](Podcast& p) { p.episodes[0].publishedAt = Instant{}; }, true, {}},
        {"another enclosure",
         [](Podcast& p) { p.episodes[0].enclosureURL = Url::parse("https://x.example/a"); },
         true,
         {}},
        {"another duration", [](Podcast& p) { p.episodes[0].duration = 1; }, true, {}},
        {"rewrite an analysis",
         [](Podcast& p) { write(p.folder.analysisDirectory() / (stem(p.episodes[0]) + ".json"), "analysis 2"); },
         false,
         {0}},
        {"the same list reversed", [](Podcast& p) { std::reverse(p.episodes.begin(), p.episodes.end()); }, false, {}},
        {"audio and summaries don't count",
         [](Podcast& p) {
             p.episodes[0].summaryState = SummaryState::done;
             write(p.folder.summariesDirectory() / (stem(p.episodes[0]) + ".json"), "summary");
             p.episodes[0].audioFileName = "one.mp3";
         },
         false,
         {}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, and compared only with itself: the diarization holds a random
        // id, so the digests of two such podcasts need not agree.
        Podcast p;
        const auto before = p.compute();
        // Taken before the change, because reversing the list puts other episodes at these
        // indexes. The third episode is left out since it has no digest to compare.
        const std::vector<std::string> stems = {stem(p.episodes[0]), stem(p.episodes[1])};
        c.change(p);
        const auto after = p.compute();
        EXPECT_EQ(after.podcast != before.podcast, c.podcast) << c.name;
        for (int i = 0; i < 2; ++i) {
            const bool changed = after.episodes.at(stems[i]) != before.episodes.at(stems[i]);
            EXPECT_EQ(changed, std::find(c.episodes.begin(), c.episodes.end(), i) != c.episodes.end())
                << c.name << " episode " << i;
        }
    }
}

// A stop that is already requested ends in an exception, so a caller does not get digests of half
// a podcast.
TEST(PublishFingerprints, ACancelledComputationThrows) {
    Podcast p;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PublishFingerprints::compute(p.folder, p.episodes, stop.get_token()), CancellationError);
}

// A single stem or the podcast flag is enough on its own to make the changes count.
TEST(PublishChanges, EmptyOnlyWithoutStemsAndPodcastChange) {
    EXPECT_TRUE(PublishChanges{}.isEmpty());
    EXPECT_FALSE((PublishChanges{{"abc"}, false}).isEmpty());
    EXPECT_FALSE((PublishChanges{{}, true}).isEmpty());
}

}  // namespace
}  // namespace velmarin
