#include <functional>

namespace velmarin {

struct Twin final : Base {
    double kind = 2.0;
};

namespace {
// Local to this file: not a twin of anything.
class Forward {};
}  // namespace

struct Outer {
    struct Mode {};  // nested, so velmarin::Outer::Mode
};

const char* note = "class Twin { }";  // text, not code

}  // namespace velmarin

template <>
struct std::hash<velmarin::Twin> {};
