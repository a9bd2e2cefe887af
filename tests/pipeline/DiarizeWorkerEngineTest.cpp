// The speaker-finding job through the real engine: generated speech of two
// voices, tiny models with random weights. Random weights make the speaker
// labels meaningless; what is checked is the road and the record written.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "DownloadFixture.h"
#include "kit/ExternalTool.h"
#include "pipeline/DiarizeWorker.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerDiarizer.h"
#include "speech/tools/RandomModelFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Reports;

// Binary mode keeps the WAV bytes unchanged, since they are served to the worker exactly as read.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(DiarizeWorkerEngineTest, AFindSpeakersJobWritesARecordTheSpeakersSubsystemReads) {
    // Passing false means the podcast keeps no audio, so the job has to fetch the episode from the
    // loopback server itself.
    DownloadFixture f(false);
    const fs::path work = f.folder.path() / "work";
    fs::create_directories(work);
    const auto first = work / "first.wav", second = work / "second.wav", joined = work / "joined.wav";
    // The test needs the espeak-ng and sox programs. The two recordings differ in voice variant,
    // accent and pitch, so the joined file holds two clearly different speakers.
    testkit::runTool({"espeak-ng", "-v", "en-us+m3", "-w", first.string(),
                      "Welcome back to the night shift. Tonight we talk about lighthouses and the people who kept "
                      "them burning through the long winter storms."});
    testkit::runTool({"espeak-ng", "-v", "en-gb+f4", "-p", "70", "-w", second.string(),
                      "Thank you for having me. My grandfather kept the light on the northern island for thirty "
                      "years, and he wrote down every ship that passed."});
    // Given several inputs, sox appends them in order. That needs equal sample rates and channel
    // counts, which holds as both files come from the same synthesizer.
    testkit::runTool({"sox", first.string(), second.string(), joined.string()});
    DownloadFixture::LoopbackServer::Response audio;
    audio.headers = {{"Content-Type", "audio/wav"}};
    audio.chunks = {bytesOf(joined)};
    // Takes the place of the fixture's filler bytes for this path, which no decoder could read. It
    // has to happen before the job runs.
    f.server.serve("/audio/plain", audio);

    const fs::path models = f.folder.path() / "models";
    RandomModelFolder::install(models, RandomModelFolder::Size::tiny, 7);
    auto diarizer = std::make_shared<SpeakerDiarizer>(models);
    Reports reports;
    // No decoder is passed, unlike in the tests with a scripted diarizer, so the downloaded WAV
    // goes through the worker's own decoding.
    DiarizeWorker worker(*f.library, diarizer, f.downloader, DiarizationOptions{.matchThreshold = 0.3}, f.volume);
    worker.run(PipelineJob(f.entry.id, "plain", "Episode plain", "Night Shift", false), reports.callback(), {});

    const auto file = DiarizationFiles::url(f.ref("plain"), f.entry.folder());
    ASSERT_TRUE(fs::exists(file));
    const auto record = DiarizationFiles::load(file);
    EXPECT_NO_THROW(record.validateNumbers());
    EXPECT_EQ(record.model, SpeakerDiarizer::modelName);
    EXPECT_EQ(record.episodeKey, "plain");
    // The bounds are loose because the exact length depends on the synthesizer. They still catch a
    // record whose duration is missing or in the wrong unit.
    EXPECT_GT(record.duration, 10.0) << "both voices, joined";
    EXPECT_LT(record.duration, 60.0);
    EXPECT_GT(record.diarizeSeconds, 0.0);
    ASSERT_FALSE(record.segments.empty());
    ASSERT_FALSE(record.clusters.empty());
    for (std::size_t i = 0; i < record.segments.size(); ++i) {
        const auto& s = record.segments[i];
        EXPECT_GE(s.start, 0.0) << i;
        EXPECT_LE(s.start, s.end) << i;
        EXPECT_LE(s.end, record.duration + 10.0) << i << ": at most one window past the end";
        // Segments are ordered by start alone. Two voices may overlap, so a segment may begin
        // before the previous one ends; the first has no predecessor to compare with.
        if (i) {
            EXPECT_LE(record.segments[i - 1].start, s.start) << i;
        }
        // Every label used by a segment must resolve to a cluster of the same record, or readers
        // could not tell whose turn it is.
        EXPECT_NE(record.cluster(s.localSpeakerID), nullptr) << s.localSpeakerID;
    }
    for (const auto& cluster : record.clusters) {
        double norm = 0;
        // Embeddings are stored with length 1. The squares are summed as double so that rounding
        // over 256 floats stays well under the 1e-4 tolerance.
        for (float v : cluster.embedding) norm += static_cast<double>(v) * v;
        EXPECT_EQ(cluster.embedding.size(), 256u) << cluster.localSpeakerID;
        EXPECT_NEAR(std::sqrt(norm), 1.0, 1e-4) << cluster.localSpeakerID;
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // that the label begins with "S".
        EXPECT_EQ(cluster.localSpeakerID.rfind("S", 0), 0u) << cluster.localSpeakerID;
    }
    EXPECT_EQ(f.ref("plain").diarizationState, DiarizationState::done);
    // Both halves of a finished job are needed here, the done state in the store and the record on
    // disk, so this also shows that they agree on the file's place.
    EXPECT_TRUE(DiarizeWorker::alreadyDiarized(f.ref("plain"), f.entry.folder()));
    ASSERT_FALSE(reports.list.empty());
    EXPECT_EQ(reports.list.back().first, 1.0);
}

}  // namespace
}  // namespace velmarin
