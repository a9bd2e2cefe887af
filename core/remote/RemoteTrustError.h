#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// Why this computer could not prove itself, or could not trust another computer;
// what() is the text shown to the user.
class RemoteTrustError : public std::runtime_error {
public:
    enum class Case {
        invalidIdentity,     // this computer's stored identity cannot be rebuilt
        unpaired,            // an authorised request without a pairing
        certificateChanged,  // the other computer presented another certificate
        invalidPairingCode,
        protocolMismatch,  // the other computer speaks another protocol version
    };

    explicit RemoteTrustError(Case errorCase);

    static std::string text(Case errorCase);

    Case errorCase() const noexcept { return case_; }

    friend bool operator==(const RemoteTrustError& a, const RemoteTrustError& b) noexcept { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace velmarin
