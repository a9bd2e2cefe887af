#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// Why announcing this computer, or reaching a discovered one, failed; what()
// is the text shown to the user.
class DiscoveryError : public std::runtime_error {
public:
    enum class Case {
        registration,  // the discovery daemon refused the announcement; carries its error code
        unresolvable,  // the service could not be turned into an address in time
        lookup,        // the discovery daemon failed to look the service up; carries its error code
    };

    static DiscoveryError registration(int code);
    static DiscoveryError unresolvable();
    static DiscoveryError lookup(int code);

    Case errorCase() const noexcept { return case_; }
    // The daemon's error code of a registration or lookup failure, else 0.
    int code() const noexcept { return code_; }

    friend bool operator==(const DiscoveryError& a, const DiscoveryError& b) noexcept {
        return a.case_ == b.case_ && a.code_ == b.code_;
    }

private:
    DiscoveryError(Case errorCase, int code, const std::string& text);

    Case case_;
    int code_;
};

}  // namespace velmarin
