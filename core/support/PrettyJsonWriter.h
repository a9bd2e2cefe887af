#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Writes the text prettyJson() gives for the same value, byte for byte, while
// the caller walks its own data: no JSON tree is built, which for records of
// tens of thousands of numbers costs more than the writing. The caller gives
// each object's keys in ascending byte order (as prettyJson sorts them); a key
// out of order is a std::logic_error. Values refused as prettyJson refuses
// them (non-finite numbers, invalid UTF-8) throw JsonWriteError.
// Threads: one writer per thread.
class PrettyJsonWriter {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; its value follows.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(double number);
    void value(std::int64_t number);
    void value(bool flag);
    // Numbers as numberText() wrote them, one after another in `texts` and
    // ending at `ends`, as elements of the array being written: for callers
    // that keep the text of numbers they write again and again.
    void formattedNumbers(std::string_view texts, std::span<const std::uint32_t> ends);
    // Room for the whole text, in bytes.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

    // The text value(number) writes. Throws JsonWriteError when not finite.
    static std::string numberText(double number);

    // The text with its final newline; the writer is then empty again.
    std::string finish();

private:
    struct Level {
        bool object = false;
        std::size_t count = 0;
        std::string lastKey;  // objects: for the order check and error paths
    };

    // Separator and indent before a value; none right after a key.
    void beforeValue();
    void open(char bracket, bool object);
    void close(char bracket);
    std::string path() const;

    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace velmarin
