#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// A number read from a file or from another computer lies outside its range.
// what() is "Invalid <field>: expected <expected>."
class InvalidNumericValue : public std::runtime_error {
public:
    InvalidNumericValue(std::string field, std::string expected);

    const std::string& field() const noexcept { return field_; }
    const std::string& expected() const noexcept { return expected_; }

    friend bool operator==(const InvalidNumericValue& a, const InvalidNumericValue& b) noexcept {
        return a.field_ == b.field_ && a.expected_ == b.expected_;
    }

private:
    std::string field_;
    std::string expected_;
};

}  // namespace velmarin
