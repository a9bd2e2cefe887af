/*
 * Gives adapters their two default behaviours, so a kind without special needs implements just the
 * pure virtual operations.
 */
#include "remote/RemoteJobAdapter.h"

namespace velmarin {

bool RemoteJobAdapter::wantsRemote(const PipelineJob&, std::stop_token) const { return true; }

void RemoteJobAdapter::recordFailure(const PipelineJob& job, const RemoteJobManifest&,
                                     const std::string& message) const {
    recordFailure(job, message);
}

}  // namespace velmarin
