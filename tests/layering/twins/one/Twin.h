#pragma once

namespace velmarin {

class Twin {
public:
    int kind() const { return 1; }
};

enum class Mode { plain };

// Declared here, defined once elsewhere: not a twin.
class Forward;

}  // namespace velmarin
