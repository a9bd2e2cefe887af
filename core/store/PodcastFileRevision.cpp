/*
 * Detects that a file changed between two moments by comparing SHA-256 digests: the constructor
 * records one, validate() computes a fresh one and throws if they differ.
 */
#include "store/PodcastFileRevision.h"

#include <system_error>

#include "support/Sha256.h"

namespace velmarin {
namespace {

std::optional<PodcastFileRevision::Digest> digestOf(const std::filesystem::path& file) {
    try {
        return sha256File(file);
    } catch (const std::filesystem::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        throw;
    }
}

}  // namespace

PodcastMutationConflict::PodcastMutationConflict()
    : std::runtime_error(
          "This episode changed while processing was running. The newer result was kept. Run the job again to "
          "replace it.") {}

// path_ is declared before digest_, so it already holds the moved path when digestOf() reads it.
PodcastFileRevision::PodcastFileRevision(std::filesystem::path file)
    : path_(std::move(file)), digest_(digestOf(path_)) {}

void PodcastFileRevision::validate() const {
    // Absence is compared too: a file missing both times passes, and so does one rewritten with
    // the same bytes.
    if (digestOf(path_) != digest_) throw PodcastMutationConflict();
}

bool isMutationConflict(const std::exception_ptr& error) noexcept {
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered first.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const PodcastMutationConflict&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace velmarin
