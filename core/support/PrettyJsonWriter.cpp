/*
 * Appends JSON to one string as the caller makes its calls, with a stack of open containers in
 * place of a tree. A value normally goes through beforeValue(), which writes the comma, line break
 * and indent from the innermost level's count, unless key() has just written them and set
 * afterKey_. A missing, misplaced or unordered key throws std::logic_error. finish() hands over
 * the text once the stack is empty and no key waits for its value.
 */
#include "support/PrettyJsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/JsonFile.h"

namespace velmarin {

namespace {

// Plain text goes out as it is; anything to escape or check goes through the
// library's own writer, so the bytes and the refusals are prettyJson's.
void appendString(std::string& out, std::string_view text) {
    // The bytes of a multi-byte UTF-8 character fall outside 0x20 to 0x7E whether char is signed
    // or not, so such text takes the slower path below, where dump() throws type_error for invalid
    // UTF-8.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    try {
        out += nlohmann::json(std::string(text)).dump();
    } catch (const nlohmann::json::type_error& error) {
        throw JsonWriteError(std::string("Can't write JSON: ") + error.what());
    }
}

}  // namespace

void PrettyJsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    auto& level = levels_.back();
    if (level.object) throw std::logic_error("PrettyJsonWriter: a member needs its key first");
    // The count picks the separator and then takes in this value, so only the first element goes
    // without a comma. With two levels open the indent is four spaces.
    text_ += level.count++ == 0 ? "\n" : ",\n";
    text_.append(2 * levels_.size(), ' ');
}

void PrettyJsonWriter::open(char bracket, bool object) {
    // Has to come before the push: the bracket is itself an element of the enclosing level and
    // takes that level's separator, indent and count.
    beforeValue();
    text_ += bracket;
    levels_.push_back({object, 0, {}});
}

void PrettyJsonWriter::close(char bracket) {
    if (levels_.empty() || afterKey_) throw std::logic_error("PrettyJsonWriter: nothing to close");
    // An empty container closes on the line it was opened on. Otherwise the bracket gets its own
    // line at the enclosing level's indent, which is why the level is popped before the indent is
    // written.
    const bool empty = levels_.back().count == 0;
    levels_.pop_back();
    if (!empty) {
        text_ += '\n';
        text_.append(2 * levels_.size(), ' ');
    }
    text_ += bracket;
}

void PrettyJsonWriter::beginObject() { open('{', true); }
void PrettyJsonWriter::endObject() { close('}'); }
void PrettyJsonWriter::beginArray() { open('[', false); }
void PrettyJsonWriter::endArray() { close(']'); }

void PrettyJsonWriter::key(std::string_view name) {
    if (levels_.empty() || !levels_.back().object || afterKey_)
        throw std::logic_error("PrettyJsonWriter: a key outside an object");
    auto& level = levels_.back();
    // An equal key isn't below the new one either, so a duplicate is refused too.
    if (level.count > 0 && !(level.lastKey < name))
        throw std::logic_error("PrettyJsonWriter: keys out of order at \"" + std::string(name) + "\"");
    level.lastKey = name;
    text_ += level.count++ == 0 ? "\n" : ",\n";
    text_.append(2 * levels_.size(), ' ');
    appendString(text_, name);
    text_ += ": ";
    afterKey_ = true;
}

void PrettyJsonWriter::value(std::string_view text) {
    beforeValue();
    appendString(text_, text);
}

namespace {

// The library's own conversion: the shortest text that reads back exactly.
std::string_view formatted(double number, char (&buffer)[64]) {
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
    return {buffer, static_cast<std::size_t>(end - buffer)};
}

}  // namespace

void PrettyJsonWriter::value(double number) {
    // Tested before beforeValue() raises the count: path() takes the innermost array's count as
    // the index of the refused element.
    if (!std::isfinite(number)) throw JsonWriteError("Can't write a non-finite number at " + path());
    beforeValue();
    char buffer[64];
    text_ += formatted(number, buffer);
}

void PrettyJsonWriter::formattedNumbers(std::string_view texts, std::span<const std::uint32_t> ends) {
    if (ends.empty()) return;
    if (levels_.empty() || levels_.back().object || afterKey_)
        throw std::logic_error("PrettyJsonWriter: numbers outside an array");
    // What beforeValue() writes, made once.
    std::string separator = ",\n";
    separator.append(2 * levels_.size(), ' ');
    auto& level = levels_.back();
    std::uint32_t start = 0;
    // Each end is an offset into texts and also the start of the next number: "1.02.5" with ends 3
    // and 6 gives 1.0 and 2.5.
    for (const auto end : ends) {
        // The first element skips the separator's comma and starts at its line break.
        text_.append(level.count++ == 0 ? std::string_view(separator).substr(1) : std::string_view(separator));
        text_.append(texts.substr(start, end - start));
        start = end;
    }
}

std::string PrettyJsonWriter::numberText(double number) {
    if (!std::isfinite(number)) throw JsonWriteError("Can't write a non-finite number");
    char buffer[64];
    return std::string(formatted(number, buffer));
}

void PrettyJsonWriter::value(std::int64_t number) {
    beforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion can't run
    // out of room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    text_.append(buffer, static_cast<std::size_t>(end - buffer));
}

void PrettyJsonWriter::value(bool flag) {
    beforeValue();
    text_ += flag ? "true" : "false";
}

std::string PrettyJsonWriter::finish() {
    if (!levels_.empty() || afterKey_) throw std::logic_error("PrettyJsonWriter: a container left open");
    text_ += '\n';
    std::string result = std::move(text_);
    // A moved-from string has unspecified content; clearing it lets the writer start on a new
    // text.
    text_.clear();
    return result;
}

// As prettyJson names the place of a refused number: "/speakers/0/duration".
std::string PrettyJsonWriter::path() const {
    std::string result;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const auto& level = levels_[i];
        const bool last = i + 1 == levels_.size();
        if (level.object) {
            result += "/" + level.lastKey;
        } else {
            // The element being written: its index is the count before it.
            result += "/" + std::to_string(last ? level.count : level.count - 1);
        }
    }
    return result.empty() ? "/" : result;
}

}  // namespace velmarin
