#include "support/ErrorText.h"

namespace velmarin {

std::string errorText(const std::exception_ptr& error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(fallback);
    }
}

}  // namespace velmarin
