/*
 * Decodes NumPy arrays, alone or from a zip, into row-major doubles. An archive's entries and a
 * lone array both end up in parseArray, which checks the fixed prefix, gives the header text to
 * HeaderParser, holds the shape against the limits and the byte count, and only then reserves
 * memory and reads values. One running element total passes through all arrays of an archive, so
 * the limit on it covers their sum.
 */
#include "speech/runtime/NpzArchive.h"

#include "speech/runtime/WeightsZip.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace velmarin {
namespace fs = std::filesystem;
// Named apart: the target compiles its sources in batches, where one file's local names meet another's.
namespace npy_reader {
namespace {

using Kind = CheckpointError::Kind;

// Values are copied out with memcpy and no byte swap, so a build for a big-endian machine has to
// stop here.
static_assert(std::endian::native == std::endian::little, "arrays are read as little-endian in place");

// Six bytes: the hex escape ends at N, which is not a hex digit. The two version bytes follow at
// offsets 6 and 7.
constexpr std::string_view magic = "\x93NUMPY";

// The header is a Python dictionary literal with three keys:
// {'descr': '<f8', 'fortran_order': False, 'shape': (256, 128), }
class HeaderParser {
public:
    // Keeps a view of the text and references to the path and subject, so all three must outlive
    // the parser; parseArray uses it as a temporary within one statement.
    HeaderParser(std::string_view text, const fs::path& path, const std::string& subject)
        : text_(text), path_(path), subject_(subject) {}

    // Takes the keys in any order, one per round of the loop. After a comma the next round may
    // meet '}' at once, which admits the trailing comma NumPy writes. The results may be partly
    // filled when it throws.
    void run(std::string& descr, bool& fortranOrder, std::vector<std::int64_t>& shape) {
        bool haveDescr = false, haveOrder = false, haveShape = false;
        space();
        expect('{');
        for (;;) {
            space();
            if (peek() == '}') {
                ++pos_;
                break;
            }
            const auto key = quoted();
            space();
            expect(':');
            space();
            if (key == "descr" && !haveDescr) {
                // NumPy writes a structured type as a list, so its descr starts with '[' and not a
                // quote. Testing that here gives it an error kind of its own, before quoted()
                // would call the header bad.
                if (peek() != '\'' && peek() != '"')
                    throw CheckpointError(Kind::unsupportedType, path_, subject_ + "is a structured array");
                descr = quoted();
                haveDescr = true;
            } else if (key == "fortran_order" && !haveOrder) {
                fortranOrder = boolean();
                haveOrder = true;
            } else if (key == "shape" && !haveShape) {
                shape = tuple();
                haveShape = true;
            } else {
                // The have flags send a second copy of a known key here too, so a later value
                // cannot replace an earlier one.
                bad("a repeated or unknown key '" + key + "'");
            }
            space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            space();
            expect('}');
            break;
        }
        space();
        // NumPy pads its header with spaces and a final newline, which space() has just passed
        // over; whatever is left does not belong.
        if (pos_ != text_.size()) bad("text after its dictionary");
        if (!haveDescr || !haveOrder || !haveShape) bad("no descr, fortran_order or shape");
    }

private:
    [[noreturn]] void bad(const std::string& detail) const {
        throw CheckpointError(Kind::badArrayHeader, path_, subject_ + "has a header with " + detail);
    }
    // Gives a zero character at the end of the text. No caller looks for that value, so a header
    // cut short fails as a mismatch instead of being read past its end.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t')) ++pos_;
    }
    void expect(char wanted) {
        if (peek() != wanted) bad(std::string("no '") + wanted + "' where one belongs");
        ++pos_;
    }
    std::string quoted() {
        const char quote = peek();
        if (quote != '\'' && quote != '"') bad("a key or type that is not a quoted text");
        // The closing quote must be the same character as the opening one, so a text in single
        // quotes may hold double ones.
        const auto end = text_.find(quote, pos_ + 1);
        if (end == std::string_view::npos) bad("an unterminated text");
        std::string text(text_.substr(pos_ + 1, end - pos_ - 1));
        // Escapes are not decoded, and a backslash before a quote would have made the search above
        // stop too early, so a text with a backslash is refused.
        if (text.find('\\') != std::string::npos) bad("an escape in a text");
        pos_ = end + 1;
        return text;
    }
    bool boolean() {
        for (const bool value : {true, false}) {
            const std::string_view word = value ? "True" : "False";
            // pos_ can reach the end of the text but not pass it, so substr gives a shorter or
            // empty view there, which matches neither word.
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return value;
            }
        }
        bad("a fortran_order that is neither True nor False");
    }
    // Reads the shape: "()" gives an empty list, a scalar, and "(256, 128)" gives {256, 128}.
    // "(5,)" and "(5)" both give {5}, since a number may be followed by a comma or directly by the
    // closing bracket.
    std::vector<std::int64_t> tuple() {
        expect('(');
        std::vector<std::int64_t> out;
        for (;;) {
            space();
            if (peek() == ')') break;
            if (peek() == '-') bad("a negative dimension");
            if (peek() < '0' || peek() > '9') bad("a dimension that is not a number");
            std::int64_t value = 0;
            while (peek() >= '0' && peek() <= '9') {
                const int digit = peek() - '0';
                // Tests before multiplying, because signed overflow is undefined. With a maximum
                // of 127 for illustration, 12 followed by 7 passes, as (127 - 7) / 10 is 12, but
                // 12 followed by 8 fails, as (127 - 8) / 10 is 11.
                if (value > (INT64_MAX - digit) / 10) bad("a dimension too large to hold");
                value = value * 10 + digit;
                ++pos_;
            }
            if (out.size() >= 64) bad("more than 64 dimensions");
            out.push_back(value);
            space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            // A closing bracket is left unread here, so the next round of the loop ends on it and
            // the step after the loop consumes it.
            if (peek() != ')') bad("no ')' closing its shape");
        }
        ++pos_;
        return out;
    }

    std::string_view text_;
    const fs::path& path_;
    const std::string& subject_;
    std::size_t pos_ = 0;
};

std::string describeShape(const std::vector<std::int64_t>& dims) {
    std::string text = "(";
    for (std::size_t i = 0; i < dims.size(); ++i) text += (i ? ", " : "") + std::to_string(dims[i]);
    return text + ")";
}

// `subject` opens every message: "the array " for a lone file, "array <name> " inside an archive.
NpyArray parseArray(std::span<const std::byte> bytes, const fs::path& path, const CheckpointLimits& limits,
                    const std::string& subject, std::uint64_t& totalElements) {
    const auto fail = [&](Kind kind, const std::string& detail) -> void {
        throw CheckpointError(kind, path, subject + detail);
    };
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    // The two extra bytes are the version numbers read next, so this length check must come before
    // them.
    if (bytes.size() < magic.size() + 2 || std::string_view(data, magic.size()) != magic)
        fail(Kind::badArrayHeader, "has no NUMPY mark at its start: not a NumPy array");
    const auto major = static_cast<std::uint8_t>(data[6]);
    const auto minor = static_cast<std::uint8_t>(data[7]);
    if (major < 1 || major > 3 || minor != 0)
        fail(Kind::badArrayHeader,
             "is of NumPy format version " + std::to_string(major) + "." + std::to_string(minor) + ", not read here");
    // Version 1 stores the header length in two bytes, versions 2 and 3 in four. It is
    // little-endian, so the loop starts at the last byte: the hex bytes 76 00 give 0x0076, which
    // is 118.
    const std::size_t lengthBytes = major == 1 ? 2 : 4;
    if (bytes.size() < 8 + lengthBytes) fail(Kind::badArrayHeader, "ends inside its header");
    std::uint64_t headerLength = 0;
    for (std::size_t i = lengthBytes; i-- > 0;)
        headerLength = headerLength << 8 | static_cast<std::uint8_t>(data[8 + i]);
    if (headerLength > limits.arrayHeaderBytes)
        fail(Kind::tooLarge, "has a header of " + std::to_string(headerLength) + " bytes, more than the " +
                                 std::to_string(limits.arrayHeaderBytes) + " accepted");
    const std::size_t headerStart = 8 + lengthBytes;
    // Compares with the bytes that remain instead of adding to the offset. The check on the length
    // field above keeps this subtraction from wrapping.
    if (headerLength > bytes.size() - headerStart) fail(Kind::badArrayHeader, "ends inside its header");
    const std::string_view header(data + headerStart, static_cast<std::size_t>(headerLength));

    std::string descr;
    bool fortranOrder = false;
    NpyArray array;
    HeaderParser(header, path, subject).run(descr, fortranOrder, array.shape);
    // Looks only at the first character, so any big-endian type gets this error kind rather than
    // the general one for unsupported types.
    if (!descr.empty() && descr[0] == '>') fail(Kind::bigEndian, "is stored big-endian ('" + descr + "')");
    if (descr != "<f4" && descr != "<f8")
        fail(Kind::unsupportedType, "holds values of type '" + descr + "'; only '<f4' and '<f8' are read");
    array.storedAsFloat32 = descr == "<f4";
    const std::size_t size = array.storedAsFloat32 ? 4 : 8;

    std::uint64_t elements = 1;
    for (auto extent : array.shape) {
        // Dividing the limit tests the product before it is formed. With a limit of 1000 and 300
        // elements so far, an extent of 4 is refused because 300 is more than 1000 / 4 = 250. An
        // extent of 0 skips the division and makes the count 0.
        if (extent != 0 && elements > limits.tensorElements / static_cast<std::uint64_t>(extent))
            fail(Kind::tooLarge, "of shape " + describeShape(array.shape) + " has more than " +
                                     std::to_string(limits.tensorElements) + " values");
        elements *= static_cast<std::uint64_t>(extent);
    }
    // The total grows only after passing this test, so with the same limits for the whole archive
    // it stays within them and the subtraction does not go below zero.
    if (elements > limits.totalElements - totalElements)
        fail(Kind::tooLarge, "brings the arrays beyond " + std::to_string(limits.totalElements) + " values");
    totalElements += elements;
    const std::uint64_t dataStart = headerStart + headerLength;
    const std::uint64_t dataBytes = bytes.size() - dataStart;
    // The match is exact: surplus bytes after the values are refused as well as missing ones. A 2
    // by 3 array of "<f8" needs 6 * 8 = 48 bytes.
    if (dataBytes != elements * size)
        fail(Kind::badTensor, "of shape " + describeShape(array.shape) + " needs " + std::to_string(elements * size) +
                                  " bytes of data but has " + std::to_string(dataBytes));

    const std::byte* values = bytes.data() + dataStart;
    // Copies byte by byte because the data may start at an offset that is not a multiple of the
    // value size. Widening a float32 to double keeps its value exactly.
    const auto read = [&](std::int64_t index) -> double {
        if (array.storedAsFloat32) {
            float value;
            std::memcpy(&value, values + index * 4, 4);
            return value;
        }
        double value;
        std::memcpy(&value, values + index * 8, 8);
        return value;
    };
    array.values.reserve(static_cast<std::size_t>(elements));
    // Fortran order: the first axis varies fastest.
    std::vector<std::int64_t> strides(array.shape.size(), 1);
    // Strides count elements in the stored order. For shape {2, 3}, Fortran strides are {1, 2}, so
    // the row-major walk reads elements 0, 2, 4, 1, 3, 5; otherwise they are {3, 1} and it reads 0
    // to 5 in turn.
    if (fortranOrder) {
        for (std::size_t axis = 1; axis < array.shape.size(); ++axis)
            strides[axis] = strides[axis - 1] * array.shape[axis - 1];
    } else {
        for (std::size_t axis = array.shape.size(); axis-- > 1;) strides[axis - 1] = strides[axis] * array.shape[axis];
    }
    forEachStrided(array.shape, strides, 0, [&](std::int64_t index) { array.values.push_back(read(index)); });
    return array;
}

}  // namespace
}  // namespace npy_reader

NpyArray parseNpy(std::span<const std::byte> bytes, const fs::path& path, const CheckpointLimits& limits) {
    // A lone array starts its own count, so both the per-array and the total limit apply to it
    // alone.
    std::uint64_t total = 0;
    return npy_reader::parseArray(bytes, path, limits, "the array ", total);
}

NpzArchive NpzArchive::read(const fs::path& path, const CheckpointLimits& limits) {
    // The file's bytes live only until this call returns; the archive keeps converted values, not
    // views of them.
    const auto bytes = readWeightsFile(path, limits);
    return parse(bytes, path, limits);
}

NpzArchive NpzArchive::parse(std::span<const std::byte> bytes, const fs::path& path, const CheckpointLimits& limits) {
    const WeightsZip zip(bytes, path, limits);
    NpzArchive archive;
    archive.path_ = path;
    // Shared by the parseArray calls below, each of which adds its elements to it.
    std::uint64_t total = 0;
    static constexpr std::string_view suffix = ".npy";
    for (const auto& entry : zip.entries()) {
        if (!entry.name.ends_with(suffix)) continue;
        const auto name = entry.name.substr(0, entry.name.size() - suffix.size());
        const auto content = zip.read(entry);
        // For the entry "mean1.npy" the key is "mean1" and messages open with "array mean1 ".
        // emplace keeps the array already held under a name.
        archive.arrays_.emplace(name, npy_reader::parseArray(content, path, limits, "array " + name + " ", total));
    }
    return archive;
}

}  // namespace velmarin
