#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/AnalysisCatalog.h"
#include "analysis/AnalyzerConfig.h"
#include "store/PodcastProgress.h"

namespace velmarin::app {

struct EpisodeFacts;

// What a podcast view's filters read of its episodes, worked out once for a
// list of episodes, a catalogue and the type settings, so that a change of
// filters compares small numbers instead of looking up long episode keys and
// value texts. The catalogue's values become numbers once per catalogue (an
// index made for new episodes over the same catalogue takes them from the
// previous one); each episode's type is classified the first time types are
// asked for. Immutable but for that; any thread.
class EpisodeFilterIndex {
public:
    using Episodes = std::shared_ptr<const std::vector<EpisodeFacts>>;
    using Catalog = std::shared_ptr<const AnalysisCatalog>;

    // Holds both for as long as it lives.
    EpisodeFilterIndex(Episodes episodes, Catalog catalog, const AnalyzerConfig& config,
                       const EpisodeFilterIndex* previous = nullptr);
    EpisodeFilterIndex(const EpisodeFilterIndex&) = delete;
    EpisodeFilterIndex& operator=(const EpisodeFilterIndex&) = delete;

    // Made from these very lists and the same type settings.
    bool isFor(const Episodes& episodes, const Catalog& catalog, const AnalyzerConfig& config) const;

    const std::vector<EpisodeFacts>& episodes() const { return *episodes_; }
    const std::vector<PodcastProgress::Row>& rows() const { return rows_; }

    // The dimension selections with values (type left out), as numbers.
    struct Filter {
        std::vector<std::uint32_t> values;  // the chosen values some analysis holds
        bool unheld = false;                // a chosen value no analysis holds
        bool requireAll = false;
        std::uint32_t dimension = 0;
        bool known = false;  // some analysis holds values in the dimension
    };
    std::vector<Filter> filters(const std::map<std::string, AnalysisCatalog::Selection>& selections) const;
    // The episode is in the catalogue and passes every filter.
    bool matches(std::size_t episode, const std::vector<Filter>& filters) const;

    // Each episode's type, in the order of the episodes.
    const std::vector<std::string>& types() const;

private:
    // The catalogue's analyses with their values as numbers.
    struct Numbered {
        static constexpr std::uint32_t none = UINT32_MAX;
        explicit Numbered(const AnalysisCatalog& catalog);
        std::vector<std::string_view> names;  // the dimensions' keys by number
        // Per dimension; the texts are the catalogue's own.
        std::vector<std::unordered_map<std::string_view, std::uint32_t>> values;
        std::unordered_map<std::string_view, std::uint32_t> analyses;  // episode key -> analysis number
        std::vector<const DimensionValueMap*> stored;                  // by analysis number
        // Analysis a's values in dimension d: held[offsets[a * names.size() + d] .. offsets[... + 1]).
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> held;
    };

    Episodes episodes_;
    Catalog catalog_;
    AnalyzerConfig config_;
    std::shared_ptr<const Numbered> numbered_;
    std::vector<PodcastProgress::Row> rows_;
    std::vector<std::uint32_t> analysis_;  // per episode; Numbered::none when not analysed
    mutable std::once_flag typed_;
    mutable std::vector<std::string> types_;
};

}  // namespace velmarin::app
