#pragma once

#include <string>

#include "support/Uuid.h"

namespace velmarin::testing {

// The two computers of the pool tests and the certificate fingerprint they pin.
inline const Uuid studioID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
inline const Uuid laptopID = *Uuid::parse("B0B0B0B0-0000-4000-8000-0000000000B0");
inline const std::string fingerprint(64, 'c');

}  // namespace velmarin::testing
