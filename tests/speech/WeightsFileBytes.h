/*
 * Assembles binary test input in std::string values, used as byte buffers that may hold zeros.
 * ZipBytes collects entries and lays out the archive in build, PickleBytes appends one opcode per
 * chained call, and the functions at the end combine them: a TensorClaim becomes a pickle through
 * stateDictPickle, and checkpointZip packs that pickle with its storages. Nothing here compares a
 * claim with the storage data, so a test can make them disagree on purpose. Multi-byte numbers are
 * written low byte first throughout.
 */
#pragma once

// Builds the bytes of hand-made weights files for the reader tests: zip
// archives of stored entries, pickle programs and .npy arrays, each easy to
// get wrong in exactly one place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::testing {

// The length comes from size(), so zero bytes inside the text are kept.
inline std::vector<std::byte> bytesOf(const std::string& text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return {begin, begin + text.size()};
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bitwise CRC-32 that zip uses, without a table. Empty data gives 0, and "123456789" gives
// 0xCBF43926.
inline std::uint32_t crc32Of(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // The unsigned type matters: a negative char would be sign-extended and disturb the upper 24
    // bits of crc.
    for (unsigned char c : data) {
        crc ^= c;
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of stored entries, written the plain way (sizes in the local headers).
class ZipBytes {
public:
    // `badChecksum` records a checksum that does not match the data.
    ZipBytes& add(std::string name, std::string data, bool badChecksum = false) {
        entries_.push_back({std::move(name), std::move(data), badChecksum});
        return *this;
    }

    // Each pass writes one local header with its data to out and the matching central record to
    // directory, which is appended once all entries are placed. The object is not changed, so
    // build can be called again after further add calls.
    std::string build() const {
        std::string out, directory;
        for (const auto& entry : entries_) {
            // Taken before the header is appended, because the central record must point at the
            // start of that header.
            const auto offset = static_cast<std::uint32_t>(out.size());
            // Flipping the lowest bit guarantees a mismatch. The same value goes into the local
            // header and the central record, so the two still agree with each other.
            const std::uint32_t crc = crc32Of(entry.data) ^ (entry.badChecksum ? 1u : 0u);
            const auto size = static_cast<std::uint32_t>(entry.data.size());
            const auto nameLength = static_cast<std::uint16_t>(entry.name.size());
            put32(out, 0x04034b50);
            put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
            // The size appears twice, as compressed and uncompressed size, which are equal for
            // stored entries.
            put32(out, crc), put32(out, size), put32(out, size);
            put16(out, nameLength), put16(out, 0);
            out += entry.name + entry.data;

            put32(directory, 0x02014b50);
            put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
            put16(directory, 0), put16(directory, 0x21);
            put32(directory, crc), put32(directory, size), put32(directory, size);
            put16(directory, nameLength), put16(directory, 0), put16(directory, 0);
            put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
            directory += entry.name;
        }
        // Must be read before the directory is appended, or the end record would point past it.
        const auto directoryOffset = static_cast<std::uint32_t>(out.size());
        out += directory;
        put32(out, 0x06054b50);
        put16(out, 0), put16(out, 0);
        // The count is written twice: entries on this disk and entries in total.
        put16(out, static_cast<std::uint16_t>(entries_.size())),
            put16(out, static_cast<std::uint16_t>(entries_.size()));
        put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directoryOffset);
        put16(out, 0);
        return out;
    }

private:
    struct Entry {
        std::string name, data;
        bool badChecksum;
    };
    static void put16(std::string& out, std::uint16_t v) {
        out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8);
    }
    // The low half goes first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04,
    // which begin with "PK".
    static void put32(std::string& out, std::uint32_t v) {
        put16(out, static_cast<std::uint16_t>(v & 0xFFFF)), put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<Entry> entries_;
};

// A pickle program, instruction by instruction.
class PickleBytes {
public:
    PickleBytes& op(char code) { return raw(std::string(1, code)); }
    PickleBytes& raw(const std::string& bytes) {
        text_ += bytes;
        return *this;
    }
    PickleBytes& proto(int version) { return op('\x80').raw(std::string(1, static_cast<char>(version))); }
    // The length prefix counts bytes, not characters, so non-ASCII text needs no special care.
    PickleBytes& text(const std::string& s) {
        op('X');
        put32(static_cast<std::uint32_t>(s.size()));
        return raw(s);
    }
    // Both names end at a newline, so neither may contain one.
    PickleBytes& global(const std::string& module, const std::string& name) {
        return op('c').raw(module + "\n" + name + "\n");
    }
    PickleBytes& integer(std::int32_t value) {
        op('J');
        put32(static_cast<std::uint32_t>(value));
        return *this;
    }
    // A 64-bit integer (LONG1 with 8 bytes).
    PickleBytes& integer64(std::int64_t value) {
        op('\x8a').raw(std::string(1, '\x08'));
        // Shifting the unsigned form keeps two's complement: -1 becomes eight FF bytes. Small
        // values take all eight bytes too.
        for (int i = 0; i < 8; ++i) text_ += static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
        return *this;
    }
    // The memo index is a single byte, so it must lie in 0 to 255. The same holds for get.
    PickleBytes& put(int index) { return op('q').raw(std::string(1, static_cast<char>(index))); }
    PickleBytes& get(int index) { return op('h').raw(std::string(1, static_cast<char>(index))); }
    PickleBytes& mark() { return op('('); }
    PickleBytes& tuple() { return op('t'); }
    // The tuple takes everything pushed since the mark, so an empty vector yields an empty tuple.
    PickleBytes& integerTuple(const std::vector<std::int64_t>& values) {
        mark();
        for (auto v : values) integer64(v);
        return tuple();
    }
    const std::string& bytes() const { return text_; }

private:
    void put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) text_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    std::string text_;
};

// What one hand-made tensor claims about itself and its storage.
struct TensorClaim {
    // The defaults agree with each other: shape 2 by 3 with strides 3 and 1 reaches element 1*3 +
    // 2*1 = 5 at most, which fits a storage of 6. A test then changes one field to break that.
    std::string storageType = "FloatStorage";
    std::string key = "0";
    std::int64_t storageCount = 6;
    std::int64_t offset = 0;
    std::vector<std::int64_t> shape{2, 3};
    std::vector<std::int64_t> stride{3, 1};
};

// Pushes the REDUCE that rebuilds the tensor, as torch.save writes it.
inline PickleBytes& pushTensor(PickleBytes& p, const TensorClaim& claim) {
    // This mark opens the argument tuple that the last line closes: storage, offset, shape,
    // stride, a false flag and an empty OrderedDict. The order must stay as it is, since the
    // arguments are positional.
    p.global("torch._utils", "_rebuild_tensor_v2").mark();
    p.mark().text("storage").global("torch", claim.storageType).text(claim.key).text("cpu");
    // The inner tuple ends here, and 'Q' replaces it with the persistent object it names, the
    // storage.
    p.integer64(claim.storageCount).tuple().op('Q');
    p.integer64(claim.offset).integerTuple(claim.shape).integerTuple(claim.stride).op('\x89');
    p.global("collections", "OrderedDict").op(')').op('R');
    return p.tuple().op('R');
}

// {'weight': tensor} as an OrderedDict, the pickle of a bare state dict.
inline std::string stateDictPickle(const TensorClaim& claim) {
    PickleBytes p;
    p.proto(2).global("collections", "OrderedDict").op(')').op('R').mark().text("weight");
    // 'u' stores the pairs pushed since the mark in the dictionary below it, and '.' ends the
    // program.
    pushTensor(p, claim).op('u').op('.');
    return p.bytes();
}

// A checkpoint archive: <folder>/data.pkl, <folder>/version and the storages given.
inline std::string checkpointZip(const std::string& pickle,
                                 const std::vector<std::pair<std::string, std::string>>& storages,
                                 const std::string& folder = "model") {
    ZipBytes zip;
    zip.add(folder + "/data.pkl", pickle).add(folder + "/version", "3\n");
    // A storage is found by its entry name, so its key here has to equal the claim's key for the
    // tensor to have data.
    for (const auto& [key, data] : storages) zip.add(folder + "/data/" + key, data);
    return zip.build();
}

// A .npy array: magic, version, header length (2 bytes for version 1, else 4), header, data.
inline std::string npyBytes(const std::string& header, const std::string& data, int major = 1) {
    // The hex escape ends at 'N', which is no hex digit, so the first byte is 0x93.
    std::string out = "\x93NUMPY";
    out += static_cast<char>(major);
    out += '\0';
    const auto length = header.size();
    // A header of 118 bytes gives 76 00 in version 1 and 76 00 00 00 otherwise. The header is used
    // as passed, with no padding or newline added.
    for (int i = 0; i < (major == 1 ? 2 : 4); ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
    return out + header + data;
}

}  // namespace velmarin::testing
