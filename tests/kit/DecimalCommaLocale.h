#pragma once

#include <clocale>
#include <cstring>
#include <string>

namespace velmarin::testkit {

// Switches the process's LC_NUMERIC to an installed locale that writes a decimal
// comma, as the app runs for a German user, and back when it goes.
// `name()` is empty when no such locale is installed (scripts/install-deps
// generates de_DE.UTF-8); callers then skip with `skipReason`.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        if (const char* current = std::setlocale(LC_NUMERIC, nullptr)) previous_ = current;
        for (const char* candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, candidate) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                name_ = candidate;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, previous_.c_str());
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    const std::string& name() const { return name_; }
    static constexpr const char* skipReason =
        "no locale with a decimal comma is installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";

private:
    std::string previous_ = "C";
    std::string name_;
};

}  // namespace velmarin::testkit
