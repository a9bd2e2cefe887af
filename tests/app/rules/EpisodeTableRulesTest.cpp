/*
 * Pins down what the episode table shows and offers: state marks with their help texts, sort ranks
 * and row order, the context menu, and the status line of the transcript search. Most tests run a
 * table of named cases, and the name is printed on failure. Episodes come from one helper that
 * starts with a bare record and applies small edits, so each case states only the fields that
 * matter to it. Marks take live jobs as a separate argument, while sorting sees the stored fields
 * alone.
 */
#include "rules/EpisodeContextMenu.h"
#include "rules/EpisodeSorting.h"
#include "rules/EpisodeStateMarks.h"
#include "rules/TranscriptSearchRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "feeds/ParsedFeed.h"
#include "store/Episode.h"

namespace velmarin::app {
namespace {

using Edit = std::function<void(Episode&)>;

// Builds a record as if from a feed item, then sets the key so tests can name rows. The edit runs
// last and can override anything set before it. The check on edit is needed because calling an
// empty std::function throws.
EpisodeRef tableEpisode(const std::string& key, const Edit& edit = {}) {
    ParsedEpisode item;
    item.title = "Episode " + key;
    Episode record(item, Instant{});
    record.key = key;
    if (edit) edit(record);
    return EpisodeRef(record);
}

// Gives the episode an audio source. In the menu tests this is what lets an episode without stored
// audio be played, downloaded or transcribed.
const Edit withEnclosure = [](Episode& e) { e.enclosureURLString = "https://example.com/a.mp3"; };

// Joins edits into one that runs them in the given order, so a later edit wins where two set the
// same field. The list is moved into the lambda, which therefore owns it and can outlive this
// call.
Edit all(std::vector<Edit> edits) {
    return [edits = std::move(edits)](Episode& e) {
        for (const auto& edit : edits) edit(e);
    };
}

// The three values are: running here, the name of the machine the job runs on, and queued. All
// three helpers set the queued flag, so the marks can only tell them apart by testing here first,
// then the name, then queued.
LivePlace here() { return {true, std::nullopt, true}; }
LivePlace away(std::string name) { return {false, std::move(name), true}; }
LivePlace queued() { return {false, std::nullopt, true}; }

TEST(StateMarksTest, LiveJobsComeBeforeStoredStatesInEveryColumn) {
    // Each stored state is failed and carries a message, so a column that looked at stored state
    // too early would show "Boom" in one of the first three cases.
    const auto failedEverywhere = tableEpisode("k", [](Episode& e) {
        e.transcriptStateRaw = "failed";
        e.diarizationStateRaw = "failed";
        e.analysisStateRaw = "failed";
        e.lastError = "Boom";
    });
    struct Case {
        const char* name;
        LivePlace live;
        StateMark transcript, speakers, analysis;
    };
    const Case cases[] = {
        {"running here wins over everything",
         here(),
         {StateDotKind::active, "Transcribing"},
         {StateDotKind::active, "Finding speakers"},
         {StateDotKind::active, "Analyzing"}},
        // The pipeline calls a job away queued too: the order tells them apart.
        {"away wins over queued",
         away("Studio"),
         {StateDotKind::away, "Transcribing on Studio"},
         {StateDotKind::away, "Finding speakers on Studio"},
         {StateDotKind::away, "Analyzing on Studio"}},
        {"queued wins over the stored failure",
         queued(),
         {StateDotKind::queued, "Queued for transcription"},
         {StateDotKind::queued, "Queued for diarization"},
         {StateDotKind::queued, "Queued for analysis"}},
        {"stored state when no job holds",
         {},
         {StateDotKind::failed, "Boom"},
         {StateDotKind::failed, "Boom"},
         {StateDotKind::failed, "Boom"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateMarks::transcript(failedEverywhere, c.live), c.transcript) << c.name;
        EXPECT_EQ(StateMarks::speakers(failedEverywhere, c.live), c.speakers) << c.name;
        // Without a standing the analysis column has only the live place and the stored state to
        // go by, as the other two columns do.
        EXPECT_EQ(StateMarks::analysis(failedEverywhere, c.live, std::nullopt), c.analysis) << c.name;
    }
}

TEST(StateMarksTest, AudioColumnHasNoAwayRule) {
    const auto downloaded = tableEpisode("k", [](Episode& e) {
        e.audioStateRaw = "downloaded";
        // Sizes are shown in decimal units: 12,300,000 bytes divided by 1,000,000 gives 12.3 MB.
        e.audioBytes = 12'300'000;
    });
    // A stored file does not hide a live job: the column reads downloading or queued until no job
    // holds, and only then shows the size.
    EXPECT_EQ(StateMarks::audio(downloaded, here()), (StateMark{StateDotKind::active, "Downloading"}));
    EXPECT_EQ(StateMarks::audio(downloaded, queued()), (StateMark{StateDotKind::queued, "Queued for download"}));
    EXPECT_EQ(StateMarks::audio(downloaded, {}), (StateMark{StateDotKind::done, "Downloaded (12.3 MB)"}));
}

// No job is live in these cases, so the marks come from the stored fields alone. One episode is
// read by three columns at once, which also shows that a field meant for one column leaves the
// others as they were.
TEST(StateMarksTest, StoredStatesAndTheirHelpTexts) {
    struct Case {
        const char* name;
        Edit edit;
        StateMark audio, transcript, speakers;
    };
    const Case cases[] = {
        {"nothing done",
         {},
         {StateDotKind::none, "Not downloaded"},
         {StateDotKind::none, "Not transcribed"},
         {StateDotKind::none, "No diarization"}},
        {"size not recorded",
         [](Episode& e) { e.audioStateRaw = "downloaded"; },
         {StateDotKind::done, "Downloaded (—)"},
         {StateDotKind::none, "Not transcribed"},
         {StateDotKind::none, "No diarization"}},
        {"audio discarded, transcript with word timing not recorded",
         [](Episode& e) {
             // Discarded audio is partial rather than none, which keeps it apart from audio that
             // was never fetched. The word timing field is left unset here, and unset counts as a
             // full transcript.
             e.audioStateRaw = "discarded";
             e.transcriptStateRaw = "done";
             e.diarizationStateRaw = "done";
         },
         {StateDotKind::partial, "Audio discarded after transcription"},
         {StateDotKind::done, "Transcribed"},
         {StateDotKind::done, "Speakers found"}},
        {"transcript before word timing",
         [](Episode& e) {
             e.transcriptStateRaw = "done";
             // Only an explicit false marks the transcript as lacking word timing. The mark is
             // then other instead of done, and its text tells the user how to add the timing.
             e.transcriptHasWords = false;
         },
         {StateDotKind::none, "Not downloaded"},
         {StateDotKind::other, "Transcribed before word timing; re-transcribe to add it"},
         {StateDotKind::none, "No diarization"}},
        // The one error field shows only in columns whose state is failed, and
        // in the audio column only while no audio is stored.
        {"no audio and an error",
         [](Episode& e) {
             // The audio state itself is not set to failed: an error with no stored audio is
             // enough for that column. The transcript column ignores the error because its own
             // state is not failed.
             e.lastError = "Server said 404";
             e.diarizationStateRaw = "failed";
         },
         {StateDotKind::failed, "Server said 404"},
         {StateDotKind::none, "Not transcribed"},
         {StateDotKind::failed, "Server said 404"}},
        {"downloaded after an error",
         [](Episode& e) {
             e.lastError = "Server said 404";
             // Stored audio outranks the old error, so the message must vanish from the audio
             // column although the field still holds it.
             e.audioStateRaw = "downloaded";
             e.audioBytes = 2000;
         },
         {StateDotKind::done, "Downloaded (2 KB)"},
         {StateDotKind::none, "Not transcribed"},
         {StateDotKind::none, "No diarization"}},
        {"failures without a message",
         [](Episode& e) {
             // With no message stored, each failed column falls back to a text of its own. The
             // audio column stays at none, since for it the message is the sign of failure.
             e.transcriptStateRaw = "failed";
             e.diarizationStateRaw = "failed";
         },
         {StateDotKind::none, "Not downloaded"},
         {StateDotKind::failed, "Transcription failed"},
         {StateDotKind::failed, "Diarization failed"}},
        {"unknown raw text reads as none",
         [](Episode& e) { e.transcriptStateRaw = "Done"; },
         {StateDotKind::none, "Not downloaded"},
         {StateDotKind::none, "Not transcribed"},
         {StateDotKind::none, "No diarization"}},
    };
    for (const auto& c : cases) {
        // Raw states are compared exactly, letter case included, which is why "Done" in the last
        // case does not count as done.
        const auto e = tableEpisode("k", c.edit);
        EXPECT_EQ(StateMarks::audio(e, {}), c.audio) << c.name;
        EXPECT_EQ(StateMarks::transcript(e, {}), c.transcript) << c.name;
        EXPECT_EQ(StateMarks::speakers(e, {}), c.speakers) << c.name;
    }
}

// The stored state decides first, and the standing only refines an analysis that is done. When
// there is none, the help text depends on the transcript: without a finished one the user is told
// to transcribe first.
TEST(StateMarksTest, AnalysisByStandingAndModel) {
    // Shared by the cases that differ in standing alone, so any difference between their marks
    // comes from the standing.
    const Edit analyzedBy = [](Episode& e) {
        e.analysisStateRaw = "done";
        e.analysisModel = "gpt-x";
    };
    struct Case {
        const char* name;
        Edit edit;
        // Empty means the caller has no judgement about the analysis. This must not make a
        // finished analysis look outdated.
        std::optional<AnalysisStanding> standing;
        StateMark mark;
    };
    const Case cases[] = {
        {"not analyzed, transcript done",
         [](Episode& e) { e.transcriptStateRaw = "done"; },
         std::nullopt,
         {StateDotKind::none, "Not analyzed"}},
        {"not analyzed, no transcript", {}, std::nullopt, {StateDotKind::none, "Transcribe first"}},
        {"failed without message",
         [](Episode& e) { e.analysisStateRaw = "failed"; },
         std::nullopt,
         {StateDotKind::failed, "Analysis failed"}},
        {"no standing counts as current", analyzedBy, std::nullopt, {StateDotKind::done, "Analyzed by gpt-x"}},
        {"current", analyzedBy, AnalysisStanding::current, {StateDotKind::done, "Analyzed by gpt-x"}},
        {"other model",
         analyzedBy,
         AnalysisStanding::otherModel,
         {StateDotKind::other, "Analyzed by gpt-x, another model than the one chosen now"}},
        {"old prompt",
         analyzedBy,
         AnalysisStanding::oldPrompt,
         {StateDotKind::stale, "Analyzed with an older prompt, by gpt-x"}},
        {"model not stored",
         [](Episode& e) { e.analysisStateRaw = "done"; },
         AnalysisStanding::current,
         {StateDotKind::done, "Analyzed by a model that is not named"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateMarks::analysis(tableEpisode("k", c.edit), {}, c.standing), c.mark) << c.name;
    }
}

// Lower ranks sort first. Audio runs downloaded 0, discarded 1, none 2. Transcripts run done 0,
// done without word timing 1, failed 2, none 3. Diarization and analysis run done 0, failed 1,
// none 2.
TEST(StateMarksTest, SortRanksReadStoredStatesOnly) {
    struct Case {
        const char* name;
        Edit edit;
        int audio, transcript, diarization, analysis;
    };
    const Case cases[] = {
        {"nothing", {}, 2, 3, 2, 2},
        {"all done, words not recorded",
         [](Episode& e) {
             e.audioStateRaw = "downloaded";
             e.transcriptStateRaw = "done";
             e.diarizationStateRaw = "done";
             e.analysisStateRaw = "done";
         },
         0, 0, 0, 0},
        {"with words",
         [](Episode& e) {
             e.transcriptStateRaw = "done";
             // Recorded word timing ranks 0, the same as the case above where the field is unset,
             // so older records are not pushed down for lacking the field.
             e.transcriptHasWords = true;
         },
         2, 0, 2, 2},
        {"without words sorts between done and failed",
         [](Episode& e) {
             e.audioStateRaw = "discarded";
             e.transcriptStateRaw = "done";
             // Only the explicit false moves a finished transcript to rank 1.
             e.transcriptHasWords = false;
         },
         1, 1, 2, 2},
        {"failures",
         [](Episode& e) {
             e.transcriptStateRaw = "failed";
             e.diarizationStateRaw = "failed";
             e.analysisStateRaw = "failed";
         },
         2, 2, 1, 1},
        // An analysis by an older prompt still ranks with the done ones.
        {"stale analysis",
         [](Episode& e) {
             e.analysisStateRaw = "done";
             // The fingerprint is set to show that the rank does not depend on it: the analysis
             // still gets 0.
             e.promptFingerprint = "old";
         },
         2, 3, 2, 0},
    };
    for (const auto& c : cases) {
        const auto e = tableEpisode("k", c.edit);
        EXPECT_EQ(StateMarks::audioSortRank(e), c.audio) << c.name;
        EXPECT_EQ(StateMarks::transcriptSortRank(e), c.transcript) << c.name;
        EXPECT_EQ(StateMarks::diarizationSortRank(e), c.diarization) << c.name;
        EXPECT_EQ(StateMarks::analysisSortRank(e), c.analysis) << c.name;
    }
}

// --- Sorting

std::vector<std::string> sortedKeys(const std::vector<EpisodeRef>& episodes, EpisodeSorting::Field field,
                                    SortOrder order) {
    // Sorting rearranges row numbers and leaves the episodes where they are. Rows start in list
    // order, which is what lets the tests see whether ties keep that order.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < episodes.size(); ++i) rows.push_back(i);
    EpisodeSorting::sort(rows, episodes, field, order);
    std::vector<std::string> keys;
    for (auto row : rows) keys.push_back(episodes[row].key);
    return keys;
}

// The undated episode is first in the list, so it has to be moved to come last. The older episode
// is also the longer one, so date and duration give opposite orders and a mix-up of the two fields
// would show.
TEST(EpisodeSortingTest, MissingDatesAndDurationsStayLastInBothOrders) {
    const std::vector<EpisodeRef> episodes = {
        tableEpisode("undated"),
        tableEpisode("old",
                     [](Episode& e) {
                         // Instants count from the clock's epoch, so 24 hours is earlier than the
                         // 48 hours given to "new".
                         e.publishedAt = Instant{std::chrono::hours{24}};
                         e.duration = 600;
                     }),
        tableEpisode("new",
                     [](Episode& e) {
                         e.publishedAt = Instant{std::chrono::hours{48}};
                         e.duration = 60;
                     }),
    };
    using F = EpisodeSorting::Field;
    EXPECT_EQ(sortedKeys(episodes, F::date, SortOrder::forward), (std::vector<std::string>{"old", "new", "undated"}));
    EXPECT_EQ(sortedKeys(episodes, F::date, SortOrder::reverse), (std::vector<std::string>{"new", "old", "undated"}));
    EXPECT_EQ(sortedKeys(episodes, F::duration, SortOrder::forward),
              (std::vector<std::string>{"new", "old", "undated"}));
    EXPECT_EQ(sortedKeys(episodes, F::duration, SortOrder::reverse),
              (std::vector<std::string>{"old", "new", "undated"}));
}

// "stale" and "current" both have rank 0. In reverse the ranks turn round to 2, 1, 0, but "stale"
// still precedes "current", so the reverse order cannot be made by flipping the sorted list.
TEST(EpisodeSortingTest, StateColumnsIgnoreStandingAndKeepTiesInOrder) {
    const std::vector<EpisodeRef> episodes = {
        tableEpisode("none"),
        tableEpisode("stale",
                     [](Episode& e) {
                         e.analysisStateRaw = "done";
                         e.promptFingerprint = "old prompt";
                     }),
        tableEpisode("failed", [](Episode& e) { e.analysisStateRaw = "failed"; }),
        tableEpisode("current", [](Episode& e) { e.analysisStateRaw = "done"; }),
    };
    EXPECT_EQ(sortedKeys(episodes, EpisodeSorting::Field::analysis, SortOrder::forward),
              (std::vector<std::string>{"stale", "current", "failed", "none"}));
    EXPECT_EQ(sortedKeys(episodes, EpisodeSorting::Field::analysis, SortOrder::reverse),
              (std::vector<std::string>{"none", "failed", "stale", "current"}));
}

TEST(EpisodeSortingTest, DimensionValues) {
    using Value = AnalysisCatalog::ColumnValue;
    // The expected lists below hold positions in this vector. Positions 0 and 5 are missing
    // values, 2 and 4 are numbers, and the rest are texts.
    const std::vector<std::optional<Value>> values = {
        std::nullopt,         Value::text("episode 10"),
        Value::number(3),     Value::text("Episode 9"),
        Value::number(12.5),  std::nullopt,
        Value::text("apple"), Value::text("episode 9"),
    };
    // Starts from list order on each call, so the reverse result does not build on the forward
    // one.
    auto sorted = [&](SortOrder order) {
        std::vector<std::size_t> rows = {0, 1, 2, 3, 4, 5, 6, 7};
        EpisodeSorting::sort(rows, values, order);
        return rows;
    };
    // Numbers by value before texts, texts in the file browser's order (digits
    // by value, case second), missing values last.
    EXPECT_EQ(sorted(SortOrder::forward), (std::vector<std::size_t>{2, 4, 6, 7, 3, 1, 0, 5}));
    // Reverse turns only the present values round.
    EXPECT_EQ(sorted(SortOrder::reverse), (std::vector<std::size_t>{1, 3, 7, 6, 4, 2, 0, 5}));
    // The order a column takes at first depends on its kind: numbers and yes-or-no values start in
    // reverse, which puts the largest first. People, and columns without a kind, start forward.
    EXPECT_EQ(EpisodeSorting::firstOrder(AnalyzerDimension::Kind::number), SortOrder::reverse);
    EXPECT_EQ(EpisodeSorting::firstOrder(AnalyzerDimension::Kind::boolean), SortOrder::reverse);
    EXPECT_EQ(EpisodeSorting::firstOrder(AnalyzerDimension::Kind::people), SortOrder::forward);
    EXPECT_EQ(EpisodeSorting::firstOrder(std::nullopt), SortOrder::forward);
}

// --- Context menu

using EpisodeContextMenu::Action;
using EpisodeContextMenu::Item;

// Holds what the menu needs besides the episodes, with defaults for the plain case: nothing queued
// and every kind of work ready. A test changes only the member it is about.
struct Menu {
    // Jobs are looked up by kind and key together, so a queued transcription of one episode
    // affects neither its analysis nor another episode.
    std::set<std::pair<PipelineKind, std::string>> queued;
    EpisodeContextMenu::Readiness ready{true, true, true, true};
    PodcastFolder folder{"/podcasts/show"};

    std::vector<Item> build(const std::vector<EpisodeRef>& episodes) const {
        return EpisodeContextMenu::build(
            episodes,
            [this](PipelineKind kind, const std::string& key) {
                return queued.contains({kind, key});
            },
            ready, folder);
    }
};

// Separators are shown as a dash, so comparing titles also checks how the items are grouped and
// that empty groups keep their separator.
std::vector<std::string> titles(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.action == Action::separator ? "—" : item.title);
    return out;
}

// Returns the first item with this action, or null when the menu does not offer it. The pointer
// leads into the given vector, so that vector must outlive it and stay unchanged.
const Item* find(const std::vector<Item>& items, Action action) {
    for (const auto& item : items)
        if (item.action == action) return &item;
    return nullptr;
}

// The finished transcript brings the redo, delete and show items. The failed analysis counts as
// not done, so it gets Analyze and nothing to delete. The closing separator stands before a
// summary group that is empty.
TEST(EpisodeContextMenuTest, OneDownloadedAndTranscribedEpisode) {
    const auto e = tableEpisode("one", all({withEnclosure, [](Episode& e) {
                                                e.audioStateRaw = "downloaded";
                                                e.audioFileName = "one.mp3";
                                                e.transcriptStateRaw = "done";
                                                e.analysisStateRaw = "failed";
                                            }}));
    const auto items = Menu{}.build({e});
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Play", "—", "Delete Audio File", "Show Audio File in File Manager", "—",
                                        "Re-transcribe", "Delete Transcript", "Show Transcript in File Manager", "—",
                                        "Find Speakers", "—", "Analyze", "—"}));
    // The stored file name is joined to the audio directory inside the podcast's folder.
    EXPECT_EQ(find(items, Action::revealAudio)->file, std::filesystem::path("/podcasts/show/audio/one.mp3"));
    // Only the directory is checked, so the test does not depend on how a transcript file is
    // named.
    EXPECT_EQ(find(items, Action::revealTranscript)->file->parent_path(),
              std::filesystem::path("/podcasts/show/transcripts"));
    EXPECT_TRUE(find(items, Action::deleteAudio)->destructive);
}

// Episodes 1 and 3 are downloaded, which leaves 0, 2 and 4 to download. All five have an audio
// source, so transcribing and finding speakers count five. Play is missing because several
// episodes are selected, and Analyze because none has a transcript.
TEST(EpisodeContextMenuTest, FiveEpisodesOfWhichTwoAreDownloaded) {
    std::vector<EpisodeRef> episodes;
    for (int n = 0; n < 5; ++n) {
        episodes.push_back(tableEpisode("e" + std::to_string(n), all({withEnclosure, [n](Episode& e) {
                                                                          if (n % 2 == 1)
                                                                              e.audioStateRaw = "downloaded";
                                                                      }})));
    }
    const auto items = Menu{}.build(episodes);
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Download 3 Episodes", "Delete 2 Audio Files", "—", "Transcribe 5 Episodes",
                                        "—", "Find Speakers in 5 Episodes", "—", "—"}));
    // Each item keeps the table's order of its own episodes.
    EXPECT_EQ(find(items, Action::download)->keys, (std::vector<std::string>{"e0", "e2", "e4"}));
    EXPECT_EQ(find(items, Action::deleteAudio)->keys, (std::vector<std::string>{"e1", "e3"}));
}

// Each item counts only the episodes it applies to and disappears when that count is zero. A count
// of one uses the singular title even when more episodes are selected. Four separators are there
// in each case, and Play, where offered, brings a fifth.
TEST(EpisodeContextMenuTest, ItemsNarrowToTheEpisodesTheyApplyTo) {
    struct Case {
        const char* name;
        std::vector<EpisodeRef> episodes;
        std::set<std::pair<PipelineKind, std::string>> queued;
        std::vector<std::string> titles;
    };
    // Sets no enclosure, so an episode with this edit alone can be analyzed but offers nothing
    // that needs audio.
    const Edit transcriptDone = [](Episode& e) { e.transcriptStateRaw = "done"; };
    const Case cases[] = {
        {"empty list: only the four separators", {}, {}, {"—", "—", "—", "—"}},
        {"one of several downloaded: counted title for one",
         {tableEpisode("a"), tableEpisode("b",
                                          [](Episode& e) {
                                              e.audioStateRaw = "downloaded";
                                              e.audioFileName = "b.mp3";
                                          })},
         {},
         {"Delete Audio File", "Show Audio File in File Manager", "—", "Transcribe", "—", "Find Speakers", "—", "—"}},
        {"audio discarded with an enclosure downloads again",
         {tableEpisode("a", all({withEnclosure, [](Episode& e) { e.audioStateRaw = "discarded"; }}))},
         {},
         {"Play", "—", "Download", "—", "Transcribe", "—", "Find Speakers", "—", "—"}},
        {"no audio source, transcript done",
         {tableEpisode("a", transcriptDone)},
         {},
         {"—", "Delete Transcript", "Show Transcript in File Manager", "—", "—", "Analyze", "—"}},
        {"queued for transcription: cancel instead of re-transcribe",
         {tableEpisode("a", all({withEnclosure, transcriptDone}))},
         {{PipelineKind::transcribe, "a"}, {PipelineKind::analyze, "a"}},
         {"Play", "—", "Download", "—", "Cancel Transcription", "Delete Transcript", "Show Transcript in File Manager",
          "—", "Find Speakers", "—", "Cancel Analysis", "—"}},
        {"summary left after the analysis was deleted",
         {tableEpisode("a", [](Episode& e) { e.summaryStateRaw = "done"; })},
         {},
         {"—", "—", "—", "—", "Delete Summary"}},
        {"failed transcript offers transcribe, not delete",
         {tableEpisode("a", all({withEnclosure, [](Episode& e) { e.transcriptStateRaw = "failed"; }}))},
         {},
         {"Play", "—", "Download", "—", "Transcribe", "—", "Find Speakers", "—", "—"}},
        {"everything done on two episodes, one summary queued",
         {tableEpisode("a", all({transcriptDone,
                                 [](Episode& e) {
                                     // Neither episode has audio or an enclosure, so nothing
                                     // offers to transcribe or find speakers again, while the
                                     // delete items count both.
                                     e.diarizationStateRaw = "done";
                                     e.analysisStateRaw = "done";
                                     e.summaryStateRaw = "done";
                                 }})),
          tableEpisode("b", all({transcriptDone,
                                 [](Episode& e) {
                                     // This one has no summary, but its summary job is queued, so
                                     // it gets Cancel Summary where Summarize would stand.
                                     // Re-summarize and Delete Summary then apply to the other
                                     // episode alone, hence their singular titles.
                                     e.diarizationStateRaw = "done";
                                     e.analysisStateRaw = "done";
                                 }}))},
         {{PipelineKind::summarize, "b"}, {PipelineKind::download, "b"}},
         {"Cancel Download", "—", "Delete 2 Transcripts", "—", "Delete 2 Diarizations", "—", "Re-analyze 2 Episodes",
          "Delete 2 Analyses", "—", "Re-summarize", "Cancel Summary", "Delete Summary"}},
    };
    for (const auto& c : cases) {
        // A fresh menu per case keeps queued jobs from leaking into the next one. Readiness stays
        // complete, so titles depend on the episodes and the queue only.
        Menu menu;
        menu.queued = c.queued;
        EXPECT_EQ(titles(menu.build(c.episodes)), c.titles) << c.name;
    }
}

TEST(EpisodeContextMenuTest, MissingReadinessGreysOutDoAndRedoItemsOnly) {
    // The two episodes together bring out both kinds of item. This one is done up to the analysis
    // and gives the redo items and Summarize, while the other has only audio to fetch and gives
    // Transcribe and Find Speakers.
    const auto e1 = tableEpisode("a", all({withEnclosure, [](Episode& e) {
                                               e.transcriptStateRaw = "done";
                                               e.diarizationStateRaw = "done";
                                               e.analysisStateRaw = "done";
                                           }}));
    const auto e2 = tableEpisode("b", withEnclosure);
    Menu menu;
    // Clears all four flags, so no kind of work is ready.
    menu.ready = {};
    const auto items = menu.build({e1, e2});
    for (const auto& item : items) {
        const bool doOrRedo = item.action == Action::transcribe || item.action == Action::retranscribe ||
                              item.action == Action::findSpeakers || item.action == Action::rediarize ||
                              item.action == Action::analyze || item.action == Action::reanalyze ||
                              item.action == Action::summarize || item.action == Action::resummarize;
        // Items that start no such work, such as the download, delete and show items and the
        // separators, must stay enabled whatever the readiness.
        EXPECT_EQ(item.enabled, !doOrRedo) << item.title;
    }
    // Stops the test here if Summarize is not offered. The loop above would pass without it, and
    // the last check below reads through the pointer.
    ASSERT_NE(find(items, Action::summarize), nullptr);
    // The flags stand for transcribing, finding speakers, analyzing and summarizing, in that
    // order. Turning off the second and fourth shows that each flag governs its own items.
    menu.ready = {true, false, true, false};
    const auto partly = menu.build({e1, e2});
    EXPECT_TRUE(find(partly, Action::transcribe)->enabled);
    EXPECT_FALSE(find(partly, Action::findSpeakers)->enabled);
    EXPECT_TRUE(find(partly, Action::reanalyze)->enabled);
    EXPECT_FALSE(find(partly, Action::summarize)->enabled);
}

// The first episode has everything done and yields the redo items. The second lacks speakers and a
// summary, so Find Speakers and Summarize appear beside them, and force can be checked on first
// runs and repeats in one menu.
TEST(EpisodeContextMenuTest, OnlyRediarizeForces) {
    const auto e1 = tableEpisode("a", all({withEnclosure, [](Episode& e) {
                                               e.transcriptStateRaw = "done";
                                               e.diarizationStateRaw = "done";
                                               e.analysisStateRaw = "done";
                                               e.summaryStateRaw = "done";
                                           }}));
    const auto e2 = tableEpisode("b", all({withEnclosure, [](Episode& e) {
                                               e.transcriptStateRaw = "done";
                                               e.analysisStateRaw = "done";
                                           }}));
    const auto items = Menu{}.build({e1, e2});
    std::size_t queueItems = 0;
    for (const auto& item : items) {
        if (item.action == Action::separator) continue;
        EXPECT_EQ(item.force, item.action == Action::rediarize) << item.title;
        // Counts the two speaker items, as each true adds one. Without the count the test would
        // also pass on a menu that offers no rediarize item at all.
        queueItems += item.action == Action::findSpeakers || item.action == Action::rediarize;
    }
    EXPECT_EQ(queueItems, 2u);
}

// --- Transcript search

TranscriptSearchResult found(std::string query, std::size_t episodes, std::size_t hits, std::size_t searched) {
    // Builds a search result from its counts. The episode entries are left blank, because the
    // status line and the content choice depend on how many there are and not on what they hold.
    TranscriptSearchResult result;
    result.query = std::move(query);
    result.episodes.resize(episodes);
    result.totalHits = hits;
    result.episodesSearched = searched;
    return result;
}

TEST(TranscriptSearchRulesTest, StatusAndContent) {
    using TranscriptSearchRules::Content;
    using TranscriptSearchRules::IndexState;
    // Reads as transcripts indexed, transcripts in total, and whether indexing has finished.
    const IndexState loaded{120, 120, true};
    struct Case {
        const char* name;
        std::optional<IndexState> index;
        TranscriptSearchResult result;
        std::string query;
        std::string status;
        Content content;
    };
    // The hit counts appear only when the result belongs to the typed query, with outer spaces
    // ignored. The number after "of" comes from the result, so it reads 380 while the index
    // already stands at 400. The indexing part is added for as long as the index is unfinished.
    const Case cases[] = {
        {"nothing known yet", std::nullopt, {}, "x", "", Content::indexing},
        {"still at the first transcript",
         IndexState{0, 50, false},
         {},
         "",
         "0 transcripts · indexing 0 of 50",
         Content::indexing},
        {"no transcripts", IndexState{0, 0, true}, found("x", 0, 0, 0), "x", "0 hits in 0 of 0 transcripts",
         Content::noTranscripts},
        {"blank query prompts", loaded, {}, "   ", "120 transcripts", Content::prompt},
        {"hits of the current query", loaded, found("cafe", 3, 7, 120), "cafe", "7 hits in 3 of 120 transcripts",
         Content::results},
        {"spaces around the same query", loaded, found("cafe", 3, 7, 120), "  cafe ", "7 hits in 3 of 120 transcripts",
         Content::results},
        // Until the newer query's result arrives the old list stays, under the count alone.
        {"newer query waits", loaded, found("caf", 3, 7, 120), "cafe", "120 transcripts", Content::results},
        {"one hit reads the same", loaded, found("x", 1, 1, 120), "x", "1 hits in 1 of 120 transcripts",
         Content::results},
        {"nothing found", loaded, found("zzz", 0, 0, 120), "zzz", "0 hits in 0 of 120 transcripts", Content::noResults},
        {"searching while the rest loads", IndexState{400, 1000, false}, found("cafe", 2, 5, 380), "cafe",
         "5 hits in 2 of 380 transcripts · indexing 400 of 1000", Content::results},
        // A transcript written after the index's count was read: the hits name
        // the transcripts their search went through.
        {"a transcript newer than the count", IndexState{3, 3, true}, found("berg", 4, 4, 4), "berg",
         "4 hits in 4 of 4 transcripts", Content::results},
        {"no grouping of large numbers", IndexState{12000, 12000, true}, found("a", 300, 123456, 12000), "a",
         "123456 hits in 300 of 12000 transcripts", Content::results},
    };
    // Status and content are checked on the same inputs because they may differ on purpose: for a
    // newer query the old hits stay listed while the status no longer counts them.
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptSearchRules::status(c.index, c.result, c.query), c.status) << c.name;
        EXPECT_EQ(TranscriptSearchRules::content(c.index, c.result, c.query), c.content) << c.name;
    }
}

// The argument is the number of hits left out, not the total. Zero gives an empty text, so there
// is nothing to show when an episode's hits all fit.
TEST(TranscriptSearchRulesTest, TruncationRowCountsWhatIsLeftOut) {
    EXPECT_EQ(TranscriptSearchRules::truncationRow(0), "");
    EXPECT_EQ(TranscriptSearchRules::truncationRow(1), "and 1 more in this episode");
    EXPECT_EQ(TranscriptSearchRules::truncationRow(17), "and 17 more in this episode");
}

}  // namespace
}  // namespace velmarin::app
