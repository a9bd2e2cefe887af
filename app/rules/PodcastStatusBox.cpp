/*
 * Turns a podcast's progress figures into the texts, symbols and colours of the header's box. Four
 * of the lines go through countLine; the analysis and speaker lines are put together in lines
 * itself, because their details come from several figures and differ between the wide and narrow
 * forms. Every figure written out passes through number, so digits are grouped alike throughout.
 */
#include "rules/PodcastStatusBox.h"

#include "analysis/PromptAssembler.h"

namespace velmarin::app::PodcastStatusBox {

namespace {

using Mark = PodcastProgress::Mark;

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    // The separator depends on the text so far, so a leading empty part would get none after it;
    // callers pass a figure and a word.
    for (const std::string& part : parts) {
        if (!text.empty()) text += " · ";
        text += part;
    }
    return text;
}

// The values fill Line in the order of its fields; the two false values are opens and byOthers,
// which would swap unnoticed.
Line countLine(std::string title, const PodcastProgress::Count& count, std::string help) {
    // A total below 1 gives an open 0 %, never a division.
    return {std::move(title),
            count.mark(),
            count.percent(),
            number(count.done) + " of " + number(count.total),
            false,
            false,
            std::move(help)};
}

}  // namespace

std::string number(std::int64_t value) { return PromptAssembler::groupedInteger(value); }

// A passable mark gets the check too; only its colour tells it from a complete one.
std::string symbol(Mark mark) { return mark == Mark::open ? "circle" : "checkmark.circle.fill"; }

std::string colour(Mark mark, bool byOthers) {
    // Tested before the switch because blue replaces only the green of a complete mark; a passable
    // one stays orange whoever made the analyses.
    if (mark == Mark::complete && byOthers) return "blue";
    switch (mark) {
    case Mark::open: return "secondary";
    case Mark::passable: return "orange";
    case Mark::complete: return "green";
    }
    return "secondary";
}

// The first part stays even at 0, the others drop out. 12 current, 3 by another model, 0 stale and
// 2 missing read "12 current · 3 other model · 2 not analyzed". The 3 are among the 12, so the
// parts need not add up to the total.
std::string analyzedText(const PodcastProgress::Analyzed& a) {
    std::vector<std::string> parts{number(a.current) + " current"};
    if (a.otherModel > 0) parts.push_back(number(a.otherModel) + " other model");
    if (a.stale > 0) parts.push_back(number(a.stale) + " old prompt");
    if (a.missing > 0) parts.push_back(number(a.missing) + " not analyzed");
    return joined(parts);
}

// No tally means the count isn't there yet, which reads differently from a tally that found
// nobody.
std::string speakersText(const std::optional<SpeakerTally>& tally, bool detailed) {
    if (!tally) return "counting…";
    if (tally->total() < 1) return "none found yet";
    if (!detailed) return number(tally->confirmed) + " of " + number(tally->total());
    std::vector<std::string> parts{number(tally->confirmed) + " confirmed"};
    if (tally->probable > 0) parts.push_back(number(tally->probable) + " probable");
    if (tally->unknown > 0) parts.push_back(number(tally->unknown) + " unknown");
    return joined(parts);
}

std::string incompleteSuffix(std::int64_t incomplete) {
    return incomplete == 0 ? " · none" : " · " + number(incomplete);
}

std::vector<Line> lines(const PodcastProgress& p, bool wide) {
    std::vector<Line> lines;
    // This line must be the last one pushed when the discarded count is added, since that goes
    // through lines.back().
    lines.push_back(countLine("Downloaded", p.downloaded,
                              "Episodes whose audio was downloaded. Audio discarded after transcription, as the Feed "
                              "tab can ask, counts."));
    // A deleted audio file of a transcribed episode still counts as
    // downloaded; the detailed form says so, so the box follows the deletion.
    if (wide && p.audioDiscarded > 0) lines.back().detail += " · " + number(p.audioDiscarded) + " discarded";
    lines.push_back(
        countLine("Transcribed", p.transcribed, "Episodes with a transcript, of those with audio to transcribe."));
    lines.push_back(
        countLine("Speakers found", p.diarized, "Episodes whose speakers were told apart, of those with audio."));
    lines.push_back(
        {"Analyzed", p.analyzed.mark(), p.analyzed.percent(),
         wide ? analyzedText(p.analyzed)
              : number(p.analyzed.current + p.analyzed.stale) + " of " + number(p.analyzed.total()),
         false, p.analyzed.otherModel > 0,
         "Current: analyzed with the prompt as it is now. Other model: of those, the ones made by another model than "
         "the one chosen now, as a package's are; they are as good as they were, and the check is blue. Old prompt: "
         "analyzed before the prompt changed. The percentage is of episodes analyzed in any way."});
    lines.push_back(countLine("Summarized", p.summarized,
                              "Episodes with a summary to read aloud, of those analyzed. Summaries are optional: Show "
                              "incomplete only does not ask for them."));
    lines.push_back({"Speakers named", p.speakersMark(), p.speakersPercent(), speakersText(p.speakers, wide), true,
                     false,
                     "Every speaker of every episode: named by your word, named by a guess at the voice, or not "
                     "named. Click to go through them across episodes."});
    return lines;
}

}  // namespace velmarin::app::PodcastStatusBox
