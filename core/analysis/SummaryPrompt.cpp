/*
 * Builds the text of a summary request and turns the model's answer back into plain paragraphs.
 * The system prompt, the JSON schema and the parser share one contract, an object with a string
 * member "summary", so a change to that name has to reach all three. The user message is collected
 * as blocks, and the character count and truncation flag travel with it for the caller to record.
 * The parser also accepts answers that ignore the contract, and fails only when no text remains.
 */
#include "analysis/SummaryPrompt.h"

#include "analysis/AnalysisParser.h"
#include "support/Text.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace velmarin {

SummaryError SummaryError::noAnalysis() {
    return SummaryError(Case::noAnalysis, "Analyze the episode first; the summary reads what the analysis found.");
}

SummaryError SummaryError::emptyAnswer() {
    return SummaryError(Case::emptyAnswer, "The model answered with no summary.");
}

namespace SummaryPrompt {

namespace {

constexpr std::string_view episodeTypeKey = "episode_type";

// The separator goes between parts only, so one part comes back unchanged and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// Keeps empty pieces and returns at least one: "a,,b" split at "," gives "a", "" and "b", and text
// without the separator comes back whole.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, from)) {
        pieces.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

}  // namespace

std::string systemPrompt(std::string_view podcastTitle) {
    return "You write the summary of one episode of the podcast \"" + std::string(podcastTitle) +
           "\", to be read aloud to its fans. It must take about one minute to say: " + std::to_string(fewestWords) +
           " to " + std::to_string(mostWords) +
           " words.\n\nWrite for the ear: plain sentences in the present tense, in one or two short paragraphs. "
           "No lists, headings, markdown, emoji, links, or timestamps. Say what the episode is about, who takes "
           "part, and what happens in it, with the moments, opinions, and running jokes a fan would want to hear "
           "of. Use people's names as the analysis and show notes give them; a label like \"Speaker 2\" is an "
           "unnamed voice and is never named. Don't open with \"In this episode\" and don't end with a call to "
           "listen.\n\nReply with JSON: {\"summary\": \"<the summary>\"}.";
}

PromptAssembler::EpisodeInput input(std::string_view title, std::optional<TimePoint> publishedAt,
                                    std::string_view showNotes, const Analysis& analysis, const AnalyzerConfig& config,
                                    std::string_view transcript, bool speakerLabelled,
                                    const PromptAssembler::InputFormat& format) {
    PromptAssembler::EpisodeInput result;
    std::vector<std::string> blocks;
    // Blocks are joined with one newline at the end. Those that begin with a newline of their own
    // therefore get a blank line above them, while title and date stay on adjacent lines.
    blocks.push_back("Episode title: " + std::string(title));
    if (publishedAt) blocks.push_back("Published: " + PromptAssembler::longDate(*publishedAt, format));
    if (const std::string notes = text::trimmed(showNotes); !notes.empty()) {
        blocks.push_back("\nShow notes:\n" + notes);
    }

    std::vector<std::string> lines;
    // The type is read straight from the analysis, so it comes first and appears even when the
    // configuration has no such dimension. The loop below skips the key to avoid listing it twice.
    if (const auto types = analysis.valuesFor(episodeTypeKey); !types.empty()) {
        lines.push_back("- Type: " + joined(types, ", "));
    }
    for (const auto& dimension : config.dimensions) {
        if (dimension.key() == episodeTypeKey) continue;
        const auto values = analysis.valuesFor(dimension.key());
        if (values.empty()) continue;
        lines.push_back("- " + dimension.label + ": " + joined(values, ", "));
    }
    if (!lines.empty()) blocks.push_back("\nWhat the analysis found:\n" + joined(lines, "\n"));

    if (!transcript.empty()) {
        // A configured limit below 1000 is raised: 200 gives 1000, while 50000 stays as it is.
        const std::int64_t limit = config.maxTranscriptChars > 1000 ? config.maxTranscriptChars : 1000;
        const std::string heading = speakerLabelled ? "Transcript, one line per speaker turn" : "Transcript";
        // Count and cut both use graphemes, not bytes, so the cut can't split an accented letter
        // or an emoji, and the numbers in the heading match the text.
        const auto count = static_cast<std::int64_t>(text::graphemeCount(transcript));
        if (count <= limit) {
            blocks.push_back("\n" + heading + ":\n" + std::string(transcript));
            result.transcriptChars = count;
        } else {
            blocks.push_back("\n" + heading + " (the first " + PromptAssembler::groupedInteger(limit, format) + " of " +
                             PromptAssembler::groupedInteger(count, format) + " characters; the rest was cut off):\n" +
                             text::graphemePrefix(transcript, static_cast<std::size_t>(limit)));
            result.transcriptChars = limit;
            result.transcriptTruncated = true;
        }
    }
    result.text = joined(blocks, "\n");
    return result;
}

std::string schemaData() {
    // The brace nesting decides the JSON types: a list of pairs that each start with a string
    // becomes an object, while {"summary"} becomes a one-element array.
    const nlohmann::json schema{{"type", "object"},
                                {"properties", {{"summary", {{"type", "string"}}}}},
                                {"required", {"summary"}},
                                {"additionalProperties", false}};
    return schema.dump();  // keys in ascending order, no white space
}

std::string parse(std::string_view answer) {
    std::string text = text::trimmed(answer);
    if (text.starts_with("```")) {
        auto lines = split(text, "\n");
        std::vector<std::string> kept;
        // Starts at 1 because the opening fence line goes as a whole, with a language tag such as
        // "json" after the backticks.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (!lines[i].starts_with("```")) kept.push_back(std::move(lines[i]));
        }
        text = joined(kept, "\n");
    }
    // Taking the first "{" to the last "}" tolerates prose around the object. If nothing usable is
    // found there, the text stays as it is and is read as a plain summary.
    const auto open = text.find('{');
    const auto close = text.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        // The false turns exceptions off, so malformed JSON gives a discarded value instead of
        // throwing.
        const auto json = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
        if (!json.is_discarded() && json.is_object()) {
            const auto summary = json.find("summary");
            if (summary != json.end() && summary->is_string()) text = summary->get<std::string>();
        }
    }
    std::vector<std::string> paragraphs;
    // The split has to come before whitespace is collapsed, which would swallow the paragraph
    // breaks. Four newlines in a row leave an empty piece, which is dropped.
    for (const auto& paragraph : split(text, "\n\n")) {
        std::string mended = AnalysisParser::mend(text::collapsedWhitespace(paragraph));
        if (!mended.empty()) paragraphs.push_back(std::move(mended));
    }
    if (paragraphs.empty()) throw SummaryError::emptyAnswer();
    return joined(paragraphs, "\n\n");
}

}  // namespace SummaryPrompt

}  // namespace velmarin
