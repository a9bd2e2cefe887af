#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// A 128-bit identifier, written upper-case ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
class Uuid {
public:
    // The nil UUID (all zero bytes).
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // Version 4, from the system's cryptographic random source.
    static Uuid random();
    // The 8-4-4-4-12 hex form in either case; anything else gives none.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::Uuid> {
    std::size_t operator()(const velmarin::Uuid& uuid) const noexcept;
};
