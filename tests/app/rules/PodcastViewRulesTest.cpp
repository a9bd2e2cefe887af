/*
 * Checks the rules behind the podcast view: which episodes pass the filters, how filter selections
 * change, how a tab is read from text, how much work is left, and the wording of header, grids and
 * toolbar. Episodes are EpisodeFacts from the shared kit, with their progress row altered where a
 * test needs it. Filtering looks up their analyses in an AnalysisCatalog by key and returns
 * positions, which keys() turns back into keys. The toolbar test starts from literal counts
 * instead of counting episodes, so the two rules are checked apart.
 */
#include "rules/PodcastViewRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EpisodeFactsKit.h"

namespace velmarin::app {
namespace {

using Selection = AnalysisCatalog::Selection;
using ToolbarAction = ToolbarButton::Action;

// Sets just the key, which selections and catalog values are stored under, and the label, which is
// what the user reads. The other fields keep their defaults.
AnalyzerDimension viewDimension(const std::string& key, const std::string& label) {
    AnalyzerDimension::Fields fields;
    fields.key = key;
    fields.label = label;
    return AnalyzerDimension(fields);
}

// Replaces the standard dimensions as a whole, so a test sees the ones it names and no others.
AnalyzerConfig configWith(std::vector<AnalyzerDimension> dimensions) {
    AnalyzerConfig config = AnalyzerConfig::standard("Show");
    config.dimensions = std::move(dimensions);
    return config;
}

using testing::analysis;
using testing::episode;

// Keeps the order of the positions, so a comparison checks the sequence as well as the membership.
// The positions must come from filtering this same vector, because they are used as indexes
// without a bounds check.
std::vector<std::string> keys(const std::vector<EpisodeFacts>& episodes, const std::vector<std::size_t>& kept) {
    std::vector<std::string> out;
    for (std::size_t i : kept) out.push_back(episodes[i].key);
    return out;
}

TEST(PodcastViewRulesTest, FilteredEpisodes) {
    AnalyzerConfig config = configWith({viewDimension("guests", "Guests"), viewDimension("topics", "Topics")});
    // This rule makes "a" a Trailer. The other episodes don't match it and take their type from
    // the feed.
    config.episodeTypeRules = {EpisodeTypeRule{Uuid::random(), "Trailer", "trailer"}};
    const AnalyzerIdentity identity(config, "Show");
    // Newest first, as the store hands them out; "e" has no analysis at all.
    std::vector<EpisodeFacts> episodes{episode("a", "Trailer: soon"), episode("b"), episode("c"), episode("d"),
                                       episode("e")};
    // Position 3 is "d". The feed's lower-case "bonus" has to match the selected value "Bonus"
    // below.
    episodes[3].episodeType = "bonus";
    // "d" has an analysis without guests or topics, and "e" has none. Both must fail a filter on
    // guests, while a filter on type can still keep "d".
    const AnalysisCatalog catalog(std::vector<Analysis>{
        analysis("a", {{"guests", {"Ann"}}, {"topics", {"news"}}}),
        analysis("b", {{"guests", {"Ann", "Bob"}}, {"topics", {"sport"}}}),
        analysis("c", {{"guests", {"Bob"}}, {"topics", {"news", "sport"}}}),
        analysis("d", {{"guests", {}}}),
    });

    struct Case {
        const char* name;
        // The flag in a Selection is requireAll. With Ann and Bob chosen, false keeps a, b and c,
        // which have at least one of them, and true keeps just b, which has both. For the type the
        // flag has no effect: an episode has a single type, so asking for Trailer and Bonus at
        // once could never match.
        Selections selections;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {"no selection keeps every episode in order", {}, {"a", "b", "c", "d", "e"}},
        {"a selection without values filters nothing", {{"guests", Selection{{}, true}}}, {"a", "b", "c", "d", "e"}},
        {"any of the values", {{"guests", Selection{{"Ann", "Bob"}, false}}}, {"a", "b", "c"}},
        {"every value", {{"guests", Selection{{"Ann", "Bob"}, true}}}, {"b"}},
        {"two dimensions must both pass",
         {{"guests", Selection{{"Bob"}, false}}, {"topics", Selection{{"news"}, false}}},
         {"c"}},
        {"a value nobody has", {{"topics", Selection{{"cooking"}, false}}}, {}},
        {"type: one of the chosen types", {{"episode_type", Selection{{"Trailer", "Bonus"}, false}}}, {"a", "d"}},
        {"type ignores requireAll", {{"episode_type", Selection{{"Trailer", "Bonus"}, true}}}, {"a", "d"}},
        {"type and dimension together",
         {{"episode_type", Selection{{"Episode"}, false}}, {"guests", Selection{{"Bob"}, false}}},
         {"b", "c"}},
    };
    for (const Case& c : cases) {
        // The false argument switches the incomplete-only filter off, so the selections alone
        // decide.
        EXPECT_EQ(keys(episodes,
                       PodcastViewRules::filteredEpisodes(episodes, c.selections, false, identity, catalog, config)),
                  c.kept)
            << c.name;
    }
}

TEST(PodcastViewRulesTest, EpisodeMissingFromCatalogueFailsEveryDimensionFilter) {
    const AnalyzerConfig config = configWith({viewDimension("guests", "Guests")});
    const AnalyzerIdentity identity(config, "Show");
    const std::vector<EpisodeFacts> episodes{episode("x")};
    const Selections selections{{"guests", Selection{{"Ann"}, false}}};
    // An episode without an analysis has no values, so it can't match a chosen guest.
    EXPECT_TRUE(
        PodcastViewRules::filteredEpisodes(episodes, selections, false, identity, AnalysisCatalog::empty(), config)
            .empty());
    // Without a catalogue the type still comes from the feed's type.
    const Selections byType{{"episode_type", Selection{{"Episode"}, false}}};
    EXPECT_EQ(
        PodcastViewRules::filteredEpisodes(episodes, byType, false, identity, AnalysisCatalog::empty(), config).size(),
        1U);
}

TEST(PodcastViewRulesTest, IncompleteOnly) {
    const AnalyzerConfig config = configWith({});
    const AnalyzerIdentity identity(config, "Show");
    // Changes the progress row of a fresh episode before it goes into the list. The parameter is
    // auto because every lambda passed in has its own type.
    auto row = [](const std::string& key, auto change) {
        EpisodeFacts facts = episode(key);
        change(facts.progress);
        return facts;
    };
    using Row = PodcastProgress::Row;
    // An enclosure is enough to make an episode incomplete, since its audio can still be fetched
    // and transcribed. With neither audio nor enclosure there is nothing to work on, so the second
    // episode is left out although it has no transcript.
    const std::vector<EpisodeFacts> episodes{
        row("needs-transcript", [](Row& r) { r.hasEnclosure = true; }),
        row("no-audio-at-all", [](Row&) {}),
        row("needs-analysis",
            [](Row& r) {
                // The audio is gone but the transcript is done, and an analysis needs no more than
                // that, so this episode still has work waiting.
                r.audioState = AudioState::discarded;
                r.transcriptState = TranscriptState::done;
            }),
        row("old-prompt",
            [](Row& r) {
                r.analysisState = AnalysisState::done;
                // A finished analysis counts as incomplete again when its fingerprint is not the
                // one the current identity gives.
                r.promptFingerprint = "an older prompt";
            }),
        row("other-model",
            [&](Row& r) {
                r.analysisState = AnalysisState::done;
                r.promptFingerprint = identity.fingerprint();
                // The prompt is current and just the model differs. That doesn't make the episode
                // incomplete, in line with the status box, where another model still counts as
                // current.
                r.analysisModel = "some-other-model";
            }),
        row("summary-missing-only",
            [&](Row& r) {
                // Fingerprint and model both match and no summary state is set: a missing summary
                // alone doesn't bring an episode into this filter.
                r.analysisState = AnalysisState::done;
                r.promptFingerprint = identity.fingerprint();
                r.analysisModel = identity.model();
            }),
    };
    // The selections are empty, so the result comes from the incomplete-only flag, in the order of
    // the input.
    EXPECT_EQ(keys(episodes,
                   PodcastViewRules::filteredEpisodes(episodes, {}, true, identity, AnalysisCatalog::empty(), config)),
              (std::vector<std::string>{"needs-transcript", "needs-analysis", "old-prompt"}));
}

TEST(PodcastViewRulesTest, TypeValuesMostFirstTiesByName) {
    std::vector<std::string> types(10, "Episode");
    types.insert(types.end(), 3, "Trailer");
    types.insert(types.end(), 3, "Bonus");
    // Byte order, not locale order: upper case sorts before lower case.
    types.insert(types.end(), {"bonus", "Zed"});
    // Sorted by count, highest first, then by name: Bonus and Trailer both have 3, so Bonus comes
    // first although it was added later. "Bonus" and "bonus" are counted as separate values.
    const auto values = PodcastViewRules::typeValues(types);
    const std::vector<AnalysisCatalog::ValueCount> expected{
        {"Episode", 10}, {"Bonus", 3}, {"Trailer", 3}, {"Zed", 1}, {"bonus", 1}};
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(PodcastViewRules::typeValues({}).empty());
}

TEST(PodcastViewRulesTest, FilterLabels) {
    // Two clashes in one call. For a repeated key the first label wins, so "guests" stays
    // "Guests". The key "episode_type" belongs to the built-in type filter, so its label is "Type"
    // even when a dimension uses the same key.
    const auto labels = PodcastViewRules::filterLabels(
        configWith({viewDimension("guests", "Guests"), viewDimension("guests", "Visitors"),
                    viewDimension("episode_type", "Kind")}));
    const std::map<std::string, std::string> expected{{"guests", "Guests"}, {"episode_type", "Type"}};
    EXPECT_EQ(labels, expected);
}

TEST(PodcastViewRulesTest, SelectionBindingAndChips) {
    Selections selections;
    // Reading a key that isn't there gives an empty selection, so callers need no check of their
    // own.
    EXPECT_EQ(PodcastViewRules::selection(selections, "guests"), Selection{});

    PodcastViewRules::setSelection(selections, "guests", Selection{{"Ann", "Bob"}, true});
    PodcastViewRules::setSelection(selections, "episode_type", Selection{{"Bonus"}, false});
    EXPECT_EQ(PodcastViewRules::selection(selections, "guests"), (Selection{{"Ann", "Bob"}, true}));

    // Removing one of two keeps the other and the all-of choice.
    PodcastViewRules::removeValue(selections, "guests", "Ann");
    EXPECT_EQ(PodcastViewRules::selection(selections, "guests"), (Selection{{"Bob"}, true}));
    // Removing the last drops the dimension, its choice with it.
    PodcastViewRules::removeValue(selections, "guests", "Bob");
    // Looks at the map itself: selection() also answers for missing keys, so it can't show by
    // itself that the entry is gone.
    EXPECT_FALSE(selections.contains("guests"));
    EXPECT_EQ(PodcastViewRules::selection(selections, "guests"), Selection{});
    // A key without a selection is left alone.
    PodcastViewRules::removeValue(selections, "topics", "news");
    // The one entry left is "episode_type". Removing from an unknown key must not create an entry
    // for it.
    EXPECT_EQ(selections.size(), 1U);

    // Setting no values removes the key and forgets requireAll.
    PodcastViewRules::setSelection(selections, "episode_type", Selection{{}, true});
    EXPECT_TRUE(selections.empty());
}

TEST(PodcastViewRulesTest, TabFromArgument) {
    struct Case {
        const char* text;
        // The second part of a tab is the dimension's key and stays empty for the fixed tabs.
        PodcastTab tab;
    };
    using Kind = PodcastTab::Kind;
    // Fixed names match in upper or lower case, and "all-speakers" is a second name for the
    // speakers tab. Other text is taken as a dimension and turned into a key, lower case with
    // underscores for spaces: "Guest Names" becomes "guest_names". The word "dimension" is not a
    // fixed name, so it becomes a key like other text.
    const std::vector<Case> cases{
        {"episodes", {Kind::episodes, ""}},
        {"Speakers", {Kind::speakers, ""}},
        {"ALL-SPEAKERS", {Kind::speakers, ""}},
        {"Type", {Kind::type, ""}},
        {"transcripts", {Kind::transcripts, ""}},
        {"Analyzer", {Kind::analyzer, ""}},
        {"feed", {Kind::feed, ""}},
        {"Guest Names", {Kind::dimension, "guest_names"}},
        {"dimension", {Kind::dimension, "dimension"}},
    };
    for (const Case& c : cases) EXPECT_EQ(PodcastTab::fromArgument(c.text), c.tab) << c.text;
}

TEST(PodcastViewRulesTest, Counts) {
    using Row = PodcastProgress::Row;
    // Builds an episode from a change to its progress row and an optional audio size. Leaving the
    // size out means that none was recorded, which is not the same as a size of zero.
    auto with = [](auto change, std::optional<std::int64_t> bytes = std::nullopt) {
        EpisodeFacts facts = episode("k");
        change(facts.progress);
        facts.audioBytes = bytes;
        return facts;
    };
    const std::vector<EpisodeFacts> episodes{
        // Discarded audio with an enclosure: no download wanted, still a transcript.
        with([](Row& r) {
            r.audioState = AudioState::discarded;
            r.hasEnclosure = true;
        }),
        // Downloaded with a size, transcript failed: not waiting for an analysis.
        with(
            [](Row& r) {
                r.audioState = AudioState::downloaded;
                r.transcriptState = TranscriptState::failed;
                r.diarizationState = DiarizationState::done;
            },
            1500),
        // Downloaded without a recorded size.
        with([](Row& r) {
            r.audioState = AudioState::downloaded;
            r.transcriptState = TranscriptState::done;
        }),
        // No audio and no enclosure: counted by none of the audio counts.
        with([](Row& r) {
            r.analysisState = AnalysisState::done;
            r.summaryState = SummaryState::failed;
        }),
        with([](Row& r) { r.hasEnclosure = true; }),
    };
    const PodcastCounts counts = PodcastViewRules::counts(episodes, true);
    EXPECT_TRUE(counts.hasFeed);
    // Just the last episode: it has an enclosure and no audio yet.
    EXPECT_EQ(counts.missingAudio, 1);
    // The second episode is the one with a recorded size, and a missing size adds nothing.
    EXPECT_EQ(counts.audioBytes, 1500);
    // The first, second and last episodes. A failed transcript counts as missing, so it is offered
    // again.
    EXPECT_EQ(counts.missingTranscript, 3);
    // The first, third and last: the second one's diarization is done even though its transcript
    // failed, so the two are counted independently.
    EXPECT_EQ(counts.missingDiarization, 3);
    // The third episode, the one whose transcript is done. Episodes still lacking a transcript
    // aren't counted as waiting for an analysis.
    EXPECT_EQ(counts.missingAnalysis, 1);
    // The fourth episode: its analysis is done and its summary failed, and a failed summary counts
    // as missing.
    EXPECT_EQ(counts.missingSummary, 1);
    EXPECT_EQ(PodcastViewRules::counts({}, false), PodcastCounts{});
}

TEST(PodcastViewRulesTest, Elapsed) {
    // The largest unit that fits is used and rounded down: 7199 seconds is one second short of two
    // hours and reads "1 hour". Negative spans are held at zero, and a count of one takes the
    // singular.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {-5, "0 seconds"}, {0, "0 seconds"}, {1, "1 second"},       {59, "59 seconds"},
        {60, "1 minute"},  {7199, "1 hour"}, {86400 * 2, "2 days"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PodcastViewRules::elapsed(seconds), text) << seconds;
}

// The header ticks once a minute: inside the first one it can't count seconds.
TEST(PodcastViewRulesTest, RefreshedText) {
    // Below 60 seconds, negative spans included, the text stays the same. From there on it rounds
    // down as elapsed() does, so 119 seconds is still 1 minute.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {-5, "refreshed just now"},     {0, "refreshed just now"},           {1, "refreshed just now"},
        {59, "refreshed just now"},     {60, "refreshed 1 minute ago"},      {119, "refreshed 1 minute ago"},
        {3600, "refreshed 1 hour ago"}, {86400 * 3, "refreshed 3 days ago"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PodcastViewRules::refreshedText(seconds), text) << seconds;
}

TEST(PodcastViewRulesTest, GridTexts) {
    const AnalyzerConfig config = configWith({viewDimension("guests", "Guests")});
    // The label stays as written in the title and the heading but goes lower case inside the
    // sentence: "Guests" and "their guests".
    EXPECT_EQ(PodcastViewRules::dimensionTexts("guests", config),
              (PodcastViewRules::GridTexts{"Guests", "No Guests Yet",
                                           "Analyze some episodes and their guests will show up here."}));
    // A key the settings don't know is its own title.
    EXPECT_EQ(PodcastViewRules::dimensionTexts("mood_x", config),
              (PodcastViewRules::GridTexts{"mood_x", "No mood_x Yet",
                                           "Analyze some episodes and their mood_x will show up here."}));
    // The type grid asks for a feed refresh rather than an analysis, since an episode has a type
    // without being analyzed.
    EXPECT_EQ(PodcastViewRules::typeTexts(),
              (PodcastViewRules::GridTexts{"Type", "No Episodes", "Refresh the feed to load episodes."}));
}

// Looks a button up by its action and not by its place in the row; the order is checked once at
// the end of the test below. If none matches, the failure is recorded and a default button is
// returned.
ToolbarButton button(const ToolbarInputs& inputs, ToolbarAction action) {
    for (const ToolbarButton& each : PodcastViewRules::toolbarButtons(inputs))
        if (each.action == action) return each;
    ADD_FAILURE() << "no such button";
    return {};
}

TEST(PodcastViewRulesTest, ToolbarDisabledStateAndHelp) {
    ToolbarInputs ready;
    // In order: has feed, missing audio, audio bytes, missing transcript, diarization, analysis
    // and summary. The missing counts all differ, so a button that read the wrong one would show
    // it in its help text.
    ready.counts = {true, 2, 0, 5, 4, 3, 1};
    // Every prerequisite is met and every count has work left, so each case below has to change
    // just the input it is about.
    ready.hasWhisperModel = ready.hasSpeakerModels = ready.canAnalyze = ready.canSummarize = true;

    struct Case {
        const char* name;
        ToolbarAction action;
        std::function<void(ToolbarInputs&)> change;
        bool enabled;
        std::string help;
    };
    // The help text follows a fixed precedence. A missing prerequisite comes first, then a count
    // of zero, and otherwise the text names the count. The number goes in as plain digits, and the
    // noun stays plural even for 1.
    const std::vector<Case> cases{
        {"refresh", ToolbarAction::refresh, [](ToolbarInputs&) {}, true, "Fetch the feed and add new episodes"},
        {"refresh while refreshing keeps its help", ToolbarAction::refresh,
         [](ToolbarInputs& i) { i.refreshing = true; }, false, "Fetch the feed and add new episodes"},
        {"no feed", ToolbarAction::refresh, [](ToolbarInputs& i) { i.counts.hasFeed = false; }, false,
         "This podcast has no feed yet: add one in the Feed tab"},
        {"download", ToolbarAction::downloadAll, [](ToolbarInputs&) {}, true, "Download the 2 episodes without audio"},
        {"download one keeps the plural text", ToolbarAction::downloadAll,
         [](ToolbarInputs& i) { i.counts.missingAudio = 1; }, true, "Download the 1 episodes without audio"},
        {"counts are never grouped", ToolbarAction::downloadAll,
         [](ToolbarInputs& i) { i.counts.missingAudio = 12345; }, true, "Download the 12345 episodes without audio"},
        {"all downloaded", ToolbarAction::downloadAll, [](ToolbarInputs& i) { i.counts.missingAudio = 0; }, false,
         "Every episode is downloaded"},
        {"no whisper model beats the count", ToolbarAction::transcribeAll,
         [](ToolbarInputs& i) { i.hasWhisperModel = false; }, false,
         "Download a whisper model in Settings › Transcription first"},
        {"no whisper model and nothing to do", ToolbarAction::transcribeAll,
         [](ToolbarInputs& i) {
             // Both reasons to disable the button hold at once. The model has to win, because
             // "Every episode is transcribed" would hide the setup step that is needed before the
             // next episode.
             i.hasWhisperModel = false;
             i.counts.missingTranscript = 0;
         },
         false, "Download a whisper model in Settings › Transcription first"},
        {"transcribe", ToolbarAction::transcribeAll, [](ToolbarInputs&) {}, true,
         "Transcribe the 5 episodes without a transcript"},
        {"all transcribed", ToolbarAction::transcribeAll, [](ToolbarInputs& i) { i.counts.missingTranscript = 0; },
         false, "Every episode is transcribed"},
        {"no speaker models", ToolbarAction::diarizeAll, [](ToolbarInputs& i) { i.hasSpeakerModels = false; }, false,
         "Download the speaker models in Settings › Transcription first"},
        {"diarize", ToolbarAction::diarizeAll, [](ToolbarInputs&) {}, true,
         "Find who speaks when in the 4 episodes without a diarization"},
        {"all diarized", ToolbarAction::diarizeAll, [](ToolbarInputs& i) { i.counts.missingDiarization = 0; }, false,
         "Every episode has its speakers"},
        {"no key to analyze", ToolbarAction::analyzeAll, [](ToolbarInputs& i) { i.canAnalyze = false; }, false,
         "Add an API key in Settings › AI Solutions first"},
        {"analyze", ToolbarAction::analyzeAll, [](ToolbarInputs&) {}, true,
         "Analyze the 3 transcribed episodes without an analysis"},
        {"all analyzed", ToolbarAction::analyzeAll, [](ToolbarInputs& i) { i.counts.missingAnalysis = 0; }, false,
         "Every transcribed episode is analyzed"},
        {"copy and paste has no model", ToolbarAction::summarizeAll,
         [](ToolbarInputs& i) {
             // The summary button has more than one possible blocker, so the reason comes in with
             // the inputs and is shown word for word. The analyze button's reason is a fixed text.
             i.canSummarize = false;
             i.summarizeBlocker = "Summaries use the analyzer's model, and Copy & Paste has none: choose a provider "
                                  "in the Analyzer tab";
         },
         false, "Summaries use the analyzer's model, and Copy & Paste has none: choose a provider in the Analyzer tab"},
        {"provider without a key", ToolbarAction::summarizeAll,
         [](ToolbarInputs& i) {
             i.canSummarize = false;
             i.summarizeBlocker = "Add an API key in Settings › AI Solutions first";
         },
         false, "Add an API key in Settings › AI Solutions first"},
        {"summarize", ToolbarAction::summarizeAll, [](ToolbarInputs&) {}, true,
         "Summarize the 1 analyzed episodes without a summary, each in about a minute read aloud"},
        {"all summarized", ToolbarAction::summarizeAll, [](ToolbarInputs& i) { i.counts.missingSummary = 0; }, false,
         "Every analyzed episode has a summary"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one case's change can't reach the next.
        ToolbarInputs inputs = ready;
        c.change(inputs);
        const ToolbarButton b = button(inputs, c.action);
        EXPECT_EQ(b.enabled, c.enabled) << c.name;
        EXPECT_EQ(b.help, c.help) << c.name;
    }

    std::vector<std::string> titles;
    // Checks the titles together with their order from left to right.
    for (const ToolbarButton& b : PodcastViewRules::toolbarButtons(ready)) titles.push_back(b.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Refresh Feed", "Download All", "Transcribe All", "Diarize All",
                                                "Analyze All", "Summarize All"}));
}

}  // namespace
}  // namespace velmarin::app
