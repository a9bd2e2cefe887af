/*
 * Reads GGUF model files into memory and writes new ones. parse() walks the raw bytes with
 * StructureCheck first, then lets the gguf library decode them, and copies metadata and tensor
 * values into maps of its own, widening half floats to 32 bits. readHeader() runs the same walk
 * over a growing prefix of the file, with MoreBytes as the signal to read further. The lookups
 * check presence, type, range or shape and throw a ModelLoadError that names the file. GgufWriter
 * gathers entries and hands them to the same library, reversing each shape into ggml's order just
 * as parse() reverses it back.
 */
#include "speech/runtime/GgufFile.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

namespace velmarin {
namespace fs = std::filesystem;
namespace {

using Kind = ModelLoadError::Kind;

// Arrays of numbers are not held to this count: their elements have a fixed size, so the bytes
// left in the file bound them.
constexpr std::uint64_t maxCount = 65536;        // keys, tensors, array elements of text
constexpr std::uint64_t maxTextBytes = 1 << 16;  // one key, name or text value
constexpr std::int64_t maxDimension = std::int64_t{1} << 31;

// The order is the file format's numbering, from tU8 = 0 through tString = 8 and tArray = 9 to
// tF64 = 12, so entries cannot be moved or inserted.
enum : std::uint32_t { tU8 = 0, tI8, tU16, tI16, tU32, tI32, tF32, tBool, tString, tArray, tU64, tI64, tF64 };

// Gives 0 for text, arrays and unknown codes, which value() takes as a refusal. Arrays of arrays
// are turned away by the same 0.
std::uint64_t scalarSize(std::uint32_t type) {
    switch (type) {
    case tU8:
    case tI8:
    case tBool: return 1;
    case tU16:
    case tI16: return 2;
    case tU32:
    case tI32:
    case tF32: return 4;
    case tU64:
    case tI64:
    case tF64: return 8;
    default: return 0;
    }
}

// More of the file is needed to read its header.
struct MoreBytes {};

// Walks the container's structure with every count and offset bounded by
// the bytes at hand. The gguf library only ever sees a file that passed.
// `bytes` may be the first part of a file of `total` bytes: what runs past it
// asks for more (MoreBytes). `headerOnly` leaves the tensor data's extent to
// the caller (requiredBytes()).
class StructureCheck {
public:
    // For a whole file: the bytes at hand equal the total, so ranOut() reports a truncated file
    // and MoreBytes is not thrown.
    StructureCheck(std::span<const std::byte> bytes, const fs::path& path)
        : StructureCheck(bytes, path, bytes.size(), false) {}
    StructureCheck(std::span<const std::byte> bytes, const fs::path& path, std::uint64_t total, bool headerOnly)
        : bytes_(bytes), path_(path), total_(total), headerOnly_(headerOnly) {}

    // This and the two accessors below hold their results only once run() has returned.
    const std::string& architecture() const { return architecture_; }
    // Where the last tensor's data ends (the header's end without tensors).
    std::uint64_t requiredBytes() const { return requiredBytes_; }
    // Where the tensor data begin (the header's end without tensors).
    std::uint64_t dataStart() const { return dataStart_; }

    // One pass in file order: magic, version, counts, metadata, tensor descriptions, then the
    // layout of the data. The order matters, since the alignment found among the metadata decides
    // which tensor offsets are accepted.
    void run() {
        // An empty file counts as cut off, while one to three bytes count as some other kind of
        // file. This comes before any need(), so it is reported directly instead of asking for
        // more.
        if (bytes_.size() < 4) fail(bytes_.empty() ? Kind::truncated : Kind::notModelFile, "not a GGUF file");
        if (std::memcmp(bytes_.data(), "GGUF", 4) != 0) fail(Kind::notModelFile, "not a GGUF file");
        pos_ = 4;
        const auto version = u32();
        // Version 1 stores its counts and text lengths in 32 bits, which the 64-bit reads below
        // would misread.
        if (version != 2 && version != 3) fail(Kind::malformed, "unsupported GGUF version " + std::to_string(version));
        const auto tensorCount = u64();
        const auto kvCount = u64();
        if (tensorCount > maxCount || kvCount > maxCount) fail(Kind::malformed, "too many entries");
        // The format's default, in force when the metadata has no general.alignment.
        std::uint64_t alignment = 32;
        std::set<std::string> keys;
        for (std::uint64_t i = 0; i < kvCount; ++i) {
            const auto key = string();
            if (key.empty() || !keys.insert(key).second) fail(Kind::malformed, "empty or repeated metadata key");
            const auto type = u32();
            // An architecture of another type falls through to value(), which skips it and leaves
            // architecture_ empty.
            if (key == "general.architecture" && type == tString) {
                // Up to a NUL, as the loader reads it.
                architecture_ = string();
                // Without a NUL, find() returns npos, the largest size, and min() keeps the whole
                // text.
                architecture_.resize(std::min(architecture_.size(), architecture_.find('\0')));
                continue;
            }
            if (key == "general.alignment") {
                if (type != tU32) fail(Kind::malformed, "alignment is not a 32-bit integer");
                alignment = u32();
                // A power of two shares no bit with the number below it: 32 & 31 is 0, but 48 & 47
                // is 32. Zero would pass that test and then be a divisor below, so it is refused
                // separately.
                if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 4096)
                    fail(Kind::malformed, "alignment is not a power of two");
                continue;
            }
            value(type, true);
        }
        std::set<std::string> names;
        struct Info {
            std::uint64_t offset, bytes;
        };
        // Runs parallel to tensorNames_: the same index describes the same tensor, which the
        // messages below rely on.
        std::vector<Info> infos;
        for (std::uint64_t i = 0; i < tensorCount; ++i) {
            const auto name = string();
            // The library keeps a name in an array of GGML_MAX_NAME characters with its closing
            // NUL, so a name of exactly that length is already too long.
            if (name.empty() || name.size() >= GGML_MAX_NAME || !names.insert(name).second)
                fail(Kind::malformed, "empty, long or repeated tensor name");
            const auto dims = u32();
            if (dims < 1 || dims > 4)
                fail(Kind::malformed, "tensor " + name + " has " + std::to_string(dims) + " dimensions");
            std::uint64_t elements = 1;
            for (std::uint32_t d = 0; d < dims; ++d) {
                // An extent of 2^63 or more turns negative in the cast and fails the lower bound.
                const auto extent = static_cast<std::int64_t>(u64());
                if (extent < 1 || extent > maxDimension)
                    fail(Kind::wrongShape, "tensor " + name + " has a dimension out of range");
                // Dividing the limit avoids a product that could overflow. With 2^20 elements so
                // far and an extent of 2^21, the limit gives 2^19 and the tensor is refused. At
                // most 2^40 elements pass, so the byte sizes fit easily in 64 bits.
                if (elements > (std::uint64_t{1} << 40) / static_cast<std::uint64_t>(extent))
                    fail(Kind::wrongShape, "tensor " + name + " is too large");
                elements *= static_cast<std::uint64_t>(extent);
            }
            const auto type = u32();
            if (type != GGML_TYPE_F32 && type != GGML_TYPE_F16)
                fail(Kind::wrongType, "tensor " + name + " is neither F32 nor F16");
            // Counted from the start of the tensor data, not of the file.
            const auto offset = u64();
            if (offset % alignment != 0) fail(Kind::offsetOutOfRange, "tensor " + name + " is misaligned");
            infos.push_back({offset, elements * (type == GGML_TYPE_F32 ? 4u : 2u)});
            tensorNames_.push_back(name);
        }
        // Rounds up to the next multiple of the alignment: a header ending at byte 100 with
        // alignment 32 puts the data at 131 / 32 * 32 = 128.
        const std::uint64_t dataStart = (pos_ + alignment - 1) / alignment * alignment;
        if (!headerOnly_ && tensorCount > 0 && dataStart > total_)
            fail(Kind::truncated, "file ends before its tensor data");
        // For a header alone, a bound of 2^62 stands in for the data's size, so a file shorter
        // than its tensors still passes and the caller compares requiredBytes() with the size.
        // Otherwise min() keeps the subtraction from wrapping when a file without tensors ends
        // before the rounded start.
        const std::uint64_t dataBytes = headerOnly_ ? std::uint64_t{1} << 62
                                                    : total_ - std::min<std::uint64_t>(dataStart, total_);
        requiredBytes_ = tensorCount > 0 ? dataStart : pos_;
        dataStart_ = requiredBytes_;
        std::uint64_t expected = 0;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            const auto& info = infos[i];
            // The first test guarantees that the subtraction in the second cannot wrap, and no sum
            // of offset and size is formed before both have passed.
            if (info.offset > dataBytes || info.bytes > dataBytes - info.offset) {
                // Data that starts inside the file but runs past its end is a cut file.
                const bool cut = info.offset <= dataBytes && info.offset == expected;
                fail(cut ? Kind::truncated : Kind::offsetOutOfRange,
                     "tensor " + tensorNames_[i] + " lies outside the file");
            }
            // The library expects tensors packed in order; anything else is a forged offset.
            if (info.offset != expected)
                fail(Kind::offsetOutOfRange, "tensor " + tensorNames_[i] + " overlaps or leaves a gap");
            // The next tensor starts at the following aligned offset: 40 bytes from offset 0 with
            // alignment 32 put it at 64.
            expected = (info.offset + info.bytes + alignment - 1) / alignment * alignment;
            // Takes the exact end of the data, without the padding after it. As offsets only rise
            // in this loop, the last tensor sets the final value.
            requiredBytes_ = dataStart + info.offset + info.bytes;
        }
    }

private:
    [[noreturn]] void fail(Kind kind, const std::string& detail) const { throw ModelLoadError(kind, path_, detail); }

    // The bytes at hand end: the file does, or only the part read so far.
    [[noreturn]] void ranOut(const std::string& detail) const {
        // With only a prefix at hand, running out says nothing about the file itself; readHeader()
        // catches this and tries again with more.
        if (bytes_.size() < total_) throw MoreBytes{};
        fail(Kind::truncated, detail);
    }
    // pos_ stays at or below bytes_.size(), so the subtraction cannot wrap, whereas pos_ + count
    // could overflow for a huge count.
    void need(std::uint64_t count) const {
        if (count > bytes_.size() - pos_) ranOut("file ends inside its header");
    }
    template <typename T>
    T scalar() {
        need(sizeof(T));
        T value;
        // Fields follow one another without padding, so a value may sit at any address; memcpy
        // reads it where a pointer cast would need alignment.
        std::memcpy(&value, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return value;
    }
    std::uint32_t u32() { return scalar<std::uint32_t>(); }
    std::uint64_t u64() { return scalar<std::uint64_t>(); }
    // Text is a 64-bit length followed by that many bytes, with no terminator. The length is
    // checked against the limit before need(), so an absurd one is malformed instead of a request
    // for more of the file.
    std::string string() {
        const auto length = u64();
        if (length > maxTextBytes) fail(Kind::malformed, "text too long");
        need(length);
        std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return text;
    }
    // Steps over a value, checking its extent but keeping nothing; readValue() fetches it later
    // through the library.
    void value(std::uint32_t type, bool arrayAllowed) {
        if (type == tString) {
            string();
            return;
        }
        if (type == tArray && arrayAllowed) {
            const auto elementType = u32();
            const auto count = u64();
            if (elementType == tString) {
                if (count > maxCount) fail(Kind::malformed, "array too long");
                for (std::uint64_t i = 0; i < count; ++i) string();
                return;
            }
            const auto size = scalarSize(elementType);
            if (size == 0) fail(Kind::malformed, "unknown array element type");
            // Compares counts instead of bytes so that count * size cannot overflow: with 100
            // bytes left and 8-byte elements, at most 12 pass.
            if (count > (bytes_.size() - pos_) / size) ranOut("file ends inside an array");
            pos_ += count * size;
            return;
        }
        const auto size = scalarSize(type);
        if (size == 0) fail(Kind::malformed, "unknown metadata type " + std::to_string(type));
        need(size);
        // A C++ bool can hold only 0 or 1, so another byte must not reach code that reads it as
        // one.
        if (type == tBool && static_cast<std::uint8_t>(bytes_[pos_]) > 1) fail(Kind::malformed, "boolean out of range");
        pos_ += size;
    }

    std::span<const std::byte> bytes_;
    // A reference, like the view of the bytes above: both must outlive the check.
    const fs::path& path_;
    std::uint64_t total_;
    bool headerOnly_;
    // The next unread byte; moved only after need() or an equal test has shown that the bytes are
    // there.
    std::uint64_t pos_ = 0;
    std::vector<std::string> tensorNames_;
    std::string architecture_;
    std::uint64_t requiredBytes_ = 0;
    std::uint64_t dataStart_ = 0;
};

// T must be the array's stored element type, since the bytes are copied as they are; readValue()
// picks it from gguf_get_arr_type(). An empty array skips the copy, so its data pointer is not
// asked for.
template <typename T>
std::vector<T> arrayOf(const gguf_context* ctx, std::int64_t id) {
    const auto count = gguf_get_arr_n(ctx, id);
    std::vector<T> out(count);
    if (count) std::memcpy(out.data(), gguf_get_arr_data(ctx, id), count * sizeof(T));
    return out;
}

// Folds the file's many types into the few that Value holds: integers up to 64 signed bits become
// int64, both float widths become double. The lookups therefore test one alternative whatever
// width the file used.
GgufFile::Value readValue(const gguf_context* ctx, std::int64_t id) {
    switch (gguf_get_kv_type(ctx, id)) {
    case GGUF_TYPE_UINT8: return std::int64_t{gguf_get_val_u8(ctx, id)};
    case GGUF_TYPE_INT8: return std::int64_t{gguf_get_val_i8(ctx, id)};
    case GGUF_TYPE_UINT16: return std::int64_t{gguf_get_val_u16(ctx, id)};
    case GGUF_TYPE_INT16: return std::int64_t{gguf_get_val_i16(ctx, id)};
    case GGUF_TYPE_UINT32: return std::int64_t{gguf_get_val_u32(ctx, id)};
    case GGUF_TYPE_INT32: return std::int64_t{gguf_get_val_i32(ctx, id)};
    case GGUF_TYPE_INT64: return gguf_get_val_i64(ctx, id);
    // Larger than any hyper-parameter; kept as a number the range checks refuse.
    case GGUF_TYPE_UINT64: return static_cast<double>(gguf_get_val_u64(ctx, id));
    case GGUF_TYPE_FLOAT32: return double{gguf_get_val_f32(ctx, id)};
    case GGUF_TYPE_FLOAT64: return gguf_get_val_f64(ctx, id);
    case GGUF_TYPE_BOOL: return gguf_get_val_bool(ctx, id);
    case GGUF_TYPE_STRING: return std::string(gguf_get_val_str(ctx, id));
    case GGUF_TYPE_ARRAY:
        switch (gguf_get_arr_type(ctx, id)) {
        case GGUF_TYPE_INT32: {
            std::vector<std::int64_t> out;
            for (auto v : arrayOf<std::int32_t>(ctx, id)) out.push_back(v);
            return out;
        }
        case GGUF_TYPE_INT64: return arrayOf<std::int64_t>(ctx, id);
        case GGUF_TYPE_FLOAT32: {
            std::vector<double> out;
            for (auto v : arrayOf<float>(ctx, id)) out.push_back(v);
            return out;
        }
        case GGUF_TYPE_FLOAT64: return arrayOf<double>(ctx, id);
        case GGUF_TYPE_STRING: {
            std::vector<std::string> out;
            for (std::size_t i = 0; i < gguf_get_arr_n(ctx, id); ++i) out.emplace_back(gguf_get_arr_str(ctx, id, i));
            return out;
        }
        default: return std::vector<std::int64_t>{};  // other element types carry nothing we read
        }
    default: return std::int64_t{0};
    }
}

}  // namespace

GgufFile GgufFile::read(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // The size's error is tested first, because is_regular_file() then reuses the same variable.
    if (error || !fs::is_regular_file(path, error))
        throw ModelLoadError(Kind::unreadable, path, "the file cannot be read");
    // Must precede the allocation below, which takes as much memory as the file claims.
    if (size > maxFileBytes) throw ModelLoadError(Kind::malformed, path, "the file is too large");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::byte> bytes(size);
    // Reading zero bytes succeeds, so an empty file gets past here and parse() reports it as
    // truncated.
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw ModelLoadError(Kind::unreadable, path, "the file cannot be read");
    return parse(bytes, path);
}

GgufFile::Header GgufFile::readHeader(const fs::path& path) {
    const auto unreadable = [&] { return ModelLoadError(Kind::unreadable, path, "the file cannot be read"); };
    std::error_code error;
    if (!fs::is_regular_file(path, error)) throw unreadable();
    const std::uint64_t size = fs::file_size(path, error);
    if (error) throw unreadable();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw unreadable();
    // Headers are a few KiB: read a little, and more only when it runs past that.
    std::vector<std::byte> prefix;
    // Each turn quadruples the prefix up to the file's size: a 300 KiB file is tried at 64, 256
    // and then 300 KiB. Bytes already read are kept and only the rest is fetched.
    for (std::uint64_t want = std::min<std::uint64_t>(size, 64 * 1024);; want = std::min(size, want * 4)) {
        if (want > maxHeaderBytes) throw ModelLoadError(Kind::malformed, path, "the header is too large");
        const std::size_t had = prefix.size();
        prefix.resize(static_cast<std::size_t>(want));
        if (want > had &&
            !in.read(reinterpret_cast<char*>(prefix.data() + had), static_cast<std::streamsize>(want - had)))
            throw unreadable();
        try {
            // A new check each turn, as the walk restarts from the first byte. The real size is
            // passed as the total, so a file that ends inside its header raises truncated, which
            // the catch below lets through.
            StructureCheck check(prefix, path, size, true);
            check.run();
            return Header{check.architecture(), size, check.requiredBytes(), check.dataStart()};
        } catch (const MoreBytes&) {
            if (want == size) throw unreadable();
        }
    }
}

GgufFile GgufFile::parse(std::span<const std::byte> bytes, const fs::path& path) {
    StructureCheck(bytes, path).run();

    ggml_context* meta = nullptr;
    // The true asks for tensor descriptions without their data; the values are copied from `bytes`
    // further down.
    gguf_init_params params{true, &meta};
    std::unique_ptr<gguf_context, decltype(&gguf_free)> ctx(gguf_init_from_buffer(bytes.data(), bytes.size(), params),
                                                            &gguf_free);
    // Takes ownership only after the call above has filled in meta. From here on both contexts are
    // freed on each way out, throws included.
    std::unique_ptr<ggml_context, decltype(&ggml_free)> metaOwner(meta, &ggml_free);
    if (!ctx || (!meta && gguf_get_n_tensors(ctx.get()) > 0))
        throw ModelLoadError(Kind::malformed, path, "the file's structure is inconsistent");

    GgufFile file;
    file.path_ = path;
    for (std::int64_t id = 0; id < gguf_get_n_kv(ctx.get()); ++id)
        file.metadata_[gguf_get_key(ctx.get(), id)] = readValue(ctx.get(), id);

    const std::size_t dataOffset = gguf_get_data_offset(ctx.get());
    for (std::int64_t id = 0; id < gguf_get_n_tensors(ctx.get()); ++id) {
        const char* name = gguf_get_tensor_name(ctx.get(), id);
        const ggml_tensor* info = ggml_get_tensor(meta, name);
        const std::size_t offset = dataOffset + gguf_get_tensor_offset(ctx.get(), id);
        const std::size_t size = gguf_get_tensor_size(ctx.get(), id);
        // Tests the library's own offsets, the ones the copies below use, against the buffer once
        // more.
        if (!info || offset > bytes.size() || size > bytes.size() - offset)
            throw ModelLoadError(Kind::offsetOutOfRange, path,
                                 std::string("tensor ") + name + " lies outside the file");
        TensorData data;
        // ggml lists the fastest-varying dimension first and shapes here list it last, so ne = {3,
        // 4} becomes {4, 3}. ggml_n_dims() leaves out trailing ones: ne = {5, 1} gives shape {5},
        // and weights() has to be asked for that.
        for (int d = ggml_n_dims(info); d-- > 0;) data.shape.push_back(info->ne[d]);
        const auto count = static_cast<std::size_t>(ggml_nelements(info));
        data.values.resize(count);
        const std::byte* source = bytes.data() + offset;
        if (info->type == GGML_TYPE_F32) {
            std::memcpy(data.values.data(), source, count * 4);
        } else {
            // Records how the file held the values, since they are 32-bit floats in memory either
            // way.
            data.storedType = ElementType::float16;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint16_t half;
                std::memcpy(&half, source + 2 * i, 2);
                data.values[i] = halfToFloat(half);
            }
        }
        file.tensors_.emplace(name, std::move(data));
    }
    return file;
}

// Unlike text(), returns an empty string when the key is absent or not text.
std::string GgufFile::architecture() const {
    auto found = metadata_.find("general.architecture");
    if (found == metadata_.end() || !std::holds_alternative<std::string>(found->second)) return {};
    return std::get<std::string>(found->second);
}

// Both bounds are allowed values. An unsigned 64-bit entry was read as a double, so it is reported
// as missing here whatever its size.
std::int64_t GgufFile::integer(const std::string& key, std::int64_t minimum, std::int64_t maximum) const {
    auto found = metadata_.find(key);
    if (found == metadata_.end() || !std::holds_alternative<std::int64_t>(found->second))
        throw ModelLoadError(Kind::badMetadata, path_, "missing integer " + key);
    const auto value = std::get<std::int64_t>(found->second);
    if (value < minimum || value > maximum)
        throw ModelLoadError(Kind::badMetadata, path_,
                             key + " is " + std::to_string(value) + ", outside " + std::to_string(minimum) + "…" +
                                 std::to_string(maximum));
    return value;
}

std::int64_t GgufFile::integer(const std::string& key, std::int64_t minimum, std::int64_t maximum,
                               std::int64_t fallback) const {
    // The fallback serves only an absent key and is not held to the range; a key with the wrong
    // type or an outside value still throws.
    return metadata_.count(key) ? integer(key, minimum, maximum) : fallback;
}

// Accepts a whole number too, so a file may store 1 where 1.0 is meant.
double GgufFile::number(const std::string& key) const {
    auto found = metadata_.find(key);
    if (found != metadata_.end()) {
        if (auto* real = std::get_if<double>(&found->second)) return *real;
        if (auto* whole = std::get_if<std::int64_t>(&found->second)) return static_cast<double>(*whole);
    }
    throw ModelLoadError(Kind::badMetadata, path_, "missing number " + key);
}

std::string GgufFile::text(const std::string& key) const {
    auto found = metadata_.find(key);
    if (found == metadata_.end() || !std::holds_alternative<std::string>(found->second))
        throw ModelLoadError(Kind::badMetadata, path_, "missing text " + key);
    return std::get<std::string>(found->second);
}

std::vector<std::int64_t> GgufFile::integers(const std::string& key) const {
    auto found = metadata_.find(key);
    if (found == metadata_.end() || !std::holds_alternative<std::vector<std::int64_t>>(found->second))
        throw ModelLoadError(Kind::badMetadata, path_, "missing integer list " + key);
    return std::get<std::vector<std::int64_t>>(found->second);
}

std::vector<std::string> GgufFile::texts(const std::string& key) const {
    auto found = metadata_.find(key);
    if (found == metadata_.end() || !std::holds_alternative<std::vector<std::string>>(found->second))
        throw ModelLoadError(Kind::badMetadata, path_, "missing text list " + key);
    return std::get<std::vector<std::string>>(found->second);
}

// The shape must match in length, order and each extent; an equal number of elements is not
// enough. The reference points into this object's map and lives no longer than the object does.
const std::vector<float>& GgufFile::weights(const std::string& name, const std::vector<std::int64_t>& shape) const {
    auto found = tensors_.find(name);
    if (found == tensors_.end()) throw ModelLoadError(Kind::missingTensor, path_, "missing tensor " + name);
    if (found->second.shape != shape) {
        auto describe = [](const std::vector<std::int64_t>& dims) {
            std::string text = "[";
            for (std::size_t i = 0; i < dims.size(); ++i) text += (i ? ", " : "") + std::to_string(dims[i]);
            return text + "]";
        };
        throw ModelLoadError(
            Kind::wrongShape, path_,
            "tensor " + name + " has shape " + describe(found->second.shape) + ", expected " + describe(shape));
    }
    return found->second.values;
}

// Only stores the tensor; its dimensions and number of values are checked in write(), where a
// mismatch throws.
void GgufWriter::addTensor(const std::string& name, std::vector<std::int64_t> shape, std::vector<float> values,
                           ElementType stored) {
    GgufFile::TensorData data;
    data.shape = std::move(shape);
    data.storedType = stored;
    data.values = std::move(values);
    tensors_.emplace_back(name, std::move(data));
}

void GgufWriter::write(const fs::path& path) const {
    std::size_t bytes = 0;
    // Counts four bytes per value even for tensors stored as halves, so the pool is at least large
    // enough for their data, with 64 bytes each for padding.
    for (const auto& [name, data] : tensors_) bytes += data.values.size() * 4 + ggml_tensor_overhead() + 64;
    // The false lets ggml allocate the tensors' data inside this pool, which is what makes
    // tensor->data writable below.
    ggml_init_params params{bytes + ggml_tensor_overhead() * 4, nullptr, false};
    std::unique_ptr<ggml_context, decltype(&ggml_free)> tensorContext(ggml_init(params), &ggml_free);
    std::unique_ptr<gguf_context, decltype(&gguf_free)> ctx(gguf_init_empty(), &gguf_free);
    if (!tensorContext || !ctx) throw std::runtime_error("cannot make a model file context");

    for (const auto& [key, value] : metadata_) {
        std::visit(
            [&, &key = key](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    gguf_set_val_i64(ctx.get(), key.c_str(), v);
                } else if constexpr (std::is_same_v<T, double>) {
                    gguf_set_val_f64(ctx.get(), key.c_str(), v);
                } else if constexpr (std::is_same_v<T, bool>) {
                    gguf_set_val_bool(ctx.get(), key.c_str(), v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    gguf_set_val_str(ctx.get(), key.c_str(), v.c_str());
                } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                    gguf_set_arr_data(ctx.get(), key.c_str(), GGUF_TYPE_INT64, v.data(), v.size());
                } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                    gguf_set_arr_data(ctx.get(), key.c_str(), GGUF_TYPE_FLOAT64, v.data(), v.size());
                } else {
                    // The library takes an array of C strings; these pointers borrow from v, which
                    // outlives the call.
                    std::vector<const char*> pointers;
                    for (const auto& s : v) pointers.push_back(s.c_str());
                    gguf_set_arr_str(ctx.get(), key.c_str(), pointers.data(), pointers.size());
                }
            },
            value);
    }
    for (const auto& [name, data] : tensors_) {
        if (data.shape.empty() || data.shape.size() > 4)
            throw std::invalid_argument("tensor " + name + " needs 1 to 4 dimensions");
        std::int64_t ne[4] = {1, 1, 1, 1};
        const int dims = static_cast<int>(data.shape.size());
        // The reverse of what parse() does: shape {4, 3} becomes ne = {3, 4}, while the values
        // keep their order.
        for (int d = 0; d < dims; ++d) ne[d] = data.shape[static_cast<std::size_t>(dims - 1 - d)];
        const bool half = data.storedType == ElementType::float16;
        ggml_tensor* tensor = ggml_new_tensor(tensorContext.get(), half ? GGML_TYPE_F16 : GGML_TYPE_F32, dims, ne);
        // Has to come before the copies below, which run over data.values.size() and would
        // otherwise overrun a smaller tensor.
        if (!tensor || ggml_nelements(tensor) != static_cast<std::int64_t>(data.values.size()))
            throw std::invalid_argument("tensor " + name + " has the wrong number of values");
        ggml_set_name(tensor, name.c_str());
        if (half) {
            auto* out = static_cast<std::uint16_t*>(tensor->data);
            for (std::size_t i = 0; i < data.values.size(); ++i) out[i] = floatToHalf(data.values[i]);
        } else {
            std::memcpy(tensor->data, data.values.data(), data.values.size() * 4);
        }
        // Registers the tensor without copying its data, so tensorContext must stay alive until
        // the file is written.
        gguf_add_tensor(ctx.get(), tensor);
    }
    // The false asks for the tensor data as well as the header.
    if (!gguf_write_to_file(ctx.get(), path.c_str(), false)) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace velmarin
