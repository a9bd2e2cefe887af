#pragma once

#include <array>

namespace velmarin::EpisodeQueries {

// What an EpisodeRef is made of, in the order the store reads it: the feed's
// long description and the fields only the whole record carries stay on disk.
#define VM_REF_COLUMNS                                                                                       \
    "key, guid, title, publishedAt, summary, enclosureURLString, enclosureLength, enclosureType, duration, " \
    "episodeType, audioStateRaw, audioFileName, audioBytes, transcriptStateRaw, analysisStateRaw, "          \
    "diarizationStateRaw, summaryStateRaw, promptFingerprint, analysisModel, inputTokens, outputTokens, "    \
    "lastError, playbackPosition, promptChars, promptMeasuredAt, transcriptHasWords"
// Newest publication first, then in the order records were made. SQLite sorts
// NULL below every number, so undated episodes come last; the index
// EpisodeNewestFirst holds exactly this order (its ties go by rowid).
#define VM_NEWEST_FIRST " ORDER BY publishedAt DESC, rowid"

inline constexpr const char* byKey = "SELECT " VM_REF_COLUMNS " FROM Episode WHERE key = ?1 LIMIT 1";

// The lists, each newest first; ?1 of the stale-analysis one is the current fingerprint.
struct Listing {
    const char* name;
    const char* sql;
};
inline constexpr Listing all{"all", "SELECT " VM_REF_COLUMNS " FROM Episode" VM_NEWEST_FIRST};
inline constexpr Listing needingDownload{"needing download",
                                         "SELECT " VM_REF_COLUMNS " FROM Episode WHERE audioStateRaw = 'none' AND "
                                         "enclosureURLString IS NOT NULL" VM_NEWEST_FIRST};
inline constexpr Listing needingTranscription{
    "needing transcription", "SELECT " VM_REF_COLUMNS " FROM Episode WHERE transcriptStateRaw <> 'done' AND "
                             "(audioStateRaw = 'downloaded' OR enclosureURLString IS NOT NULL)" VM_NEWEST_FIRST};
inline constexpr Listing needingDiarization{
    "needing diarization", "SELECT " VM_REF_COLUMNS " FROM Episode WHERE diarizationStateRaw <> 'done' AND "
                           "(audioStateRaw = 'downloaded' OR enclosureURLString IS NOT NULL)" VM_NEWEST_FIRST};
inline constexpr Listing transcribed{
    "transcribed", "SELECT " VM_REF_COLUMNS " FROM Episode WHERE transcriptStateRaw = 'done'" VM_NEWEST_FIRST};
inline constexpr Listing needingAnalysis{"needing analysis",
                                         "SELECT " VM_REF_COLUMNS " FROM Episode WHERE transcriptStateRaw = 'done' AND "
                                         "analysisStateRaw <> 'done'" VM_NEWEST_FIRST};
inline constexpr Listing staleAnalysis{"stale analysis",
                                       "SELECT " VM_REF_COLUMNS " FROM Episode WHERE analysisStateRaw = 'done' AND "
                                       "(promptFingerprint IS NULL OR promptFingerprint <> ?1)" VM_NEWEST_FIRST};
inline constexpr Listing needingSummary{"needing summary",
                                        "SELECT " VM_REF_COLUMNS " FROM Episode WHERE analysisStateRaw = 'done' AND "
                                        "summaryStateRaw <> 'done'" VM_NEWEST_FIRST};

inline constexpr std::array<Listing, 8> listings{all,         needingDownload, needingTranscription, needingDiarization,
                                                 transcribed, needingAnalysis, staleAnalysis,        needingSummary};

#undef VM_NEWEST_FIRST
#undef VM_REF_COLUMNS

}  // namespace velmarin::EpisodeQueries
