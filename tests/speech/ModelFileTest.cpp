/*
 * Checks the loading of GGUF model files, mostly by forging them. Forge holds the parts of a file
 * and bytes() lays them out; goodPlda() gives a small complete model, and a test spoils one part
 * of it, writes the result to a temporary folder and expects loadModel to fail with a particular
 * kind of error. The cut test hands the bytes straight to GgufFile::parse instead. The last test
 * goes the other way and reads back what GgufWriter wrote.
 */
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/Model.h"
#include "speech/runtime/PldaRhoModel.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using Kind = ModelLoadError::Kind;

// Writes model files byte by byte, so that each field can be forged.
struct Forge {
    // The number of data bytes is stored apart from shape and type, so a test can change ne or
    // type afterwards while the data keeps its size and the other tensors stay where they were.
    struct TensorEntry {
        std::string name;
        std::vector<std::uint64_t> ne;  // innermost first, as stored
        std::uint32_t type = 0;         // 0 F32, 1 F16
        // Left unset, the tensor gets the next free place, worked out in bytes().
        std::optional<std::uint64_t> offset;
        std::size_t dataBytes = 0;
        std::map<std::size_t, float> values;  // F32 values other than 0.25, by index
    };
    std::string magic = "GGUF";
    std::uint32_t version = 3;
    // When set, the header claims this many keys while only those in kvs are written.
    std::optional<std::uint64_t> kvCountOverride;
    // Each entry writes its own bytes, so a test can add a pair that the helpers below couldn't
    // produce, such as one with an unknown type.
    std::vector<std::function<void(std::string&)>> kvs;
    std::vector<TensorEntry> tensors;
    std::size_t cutAt = std::string::npos;

    // Copies the value in the machine's byte order, which agrees with the file format on
    // little-endian machines.
    static void u32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
    static void u64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
    // A 64-bit length and then the bytes, with no terminator, so a text may itself contain a NUL.
    static void text(std::string& out, const std::string& s) {
        u64(out, s.size());
        out += s;
    }
    void kvText(const std::string& key, const std::string& value) {
        // Captures copies, because the function runs only later, in bytes(), when the arguments
        // are gone.
        kvs.push_back([=](std::string& out) {
            text(out, key);
            u32(out, 8);
            text(out, value);
        });
    }
    void kvInt(const std::string& key, std::int64_t value) {
        kvs.push_back([=](std::string& out) {
            text(out, key);
            // Type 11 is a signed 64-bit integer; the cast to unsigned keeps its bits, so negative
            // values survive.
            u32(out, 11);
            u64(out, static_cast<std::uint64_t>(value));
        });
    }
    void tensor(const std::string& name, std::vector<std::uint64_t> ne, std::uint32_t type = 0) {
        // The data size follows from the shape: {4, 2} has 8 elements, which is 32 bytes as F32
        // and 16 as F16.
        std::size_t count = 1;
        for (auto d : ne) count *= d;
        tensors.push_back({name, std::move(ne), type, std::nullopt, count * (type == 1 ? 2 : 4)});
    }
    // Writes the fixed header, the key-value pairs, the tensor entries, padding and then the data.
    // It changes nothing in the Forge, so it can be called again after further edits.
    std::string bytes() const {
        std::string out = magic;
        u32(out, version);
        u64(out, tensors.size());
        u64(out, kvCountOverride.value_or(kvs.size()));
        for (const auto& kv : kvs) kv(out);
        // Offsets count from the start of the data section, not of the file. In the good model
        // mean1 takes 16 bytes, so lda starts at 32, mean2 at 64, plda.mean at 96 and
        // plda.transform at 128.
        std::uint64_t offset = 0;
        for (const auto& t : tensors) {
            text(out, t.name);
            u32(out, static_cast<std::uint32_t>(t.ne.size()));
            for (auto d : t.ne) u64(out, d);
            u32(out, t.type);
            // A forged offset changes only what the entry says; the data and the entries after it
            // stay in their regular places.
            u64(out, t.offset.value_or(offset));
            offset += (t.dataBytes + 31) / 32 * 32;
        }
        // The data section has to start at a multiple of 32. Because it does, padding by the
        // length of the whole file further down gives the same places as the offsets above.
        out.resize((out.size() + 31) / 32 * 32, '\0');
        for (std::size_t n = 0; n < tensors.size(); ++n) {
            const auto& t = tensors[n];
            // Padding goes between tensors and not after the last, so the file ends with the last
            // byte of real data. The tests that cut the end rely on this.
            if (n > 0) out.resize((out.size() + 31) / 32 * 32, '\0');
            std::string data(t.dataBytes, '\0');
            // Only F32 data is filled with 0.25; data of other types stays zero bytes.
            for (std::size_t i = 0; i + 4 <= data.size() && t.type == 0; i += 4) {
                const float v = 0.25f;
                std::memcpy(&data[i], &v, 4);
            }
            // Replaces single values after the filling. The index isn't checked, so it must lie
            // within the tensor's data.
            for (const auto& [index, v] : t.values) std::memcpy(&data[4 * index], &v, 4);
            out += data;
        }
        if (cutAt != std::string::npos) out.resize(cutAt);
        return out;
    }
};

// A complete PLDA model of 4 → 2 values.
Forge goodPlda() {
    // The order here matters to the tests: they erase the first pair to remove the architecture,
    // and reach tensors by position, with 0 for mean1, 1 for lda and 4 for plda.transform. Shapes
    // have the innermost dimension first, so lda {4, 2} is two rows of four.
    Forge forge;
    forge.kvText("general.architecture", "plda_rho");
    forge.kvInt("plda_rho.input_dimension", 4);
    forge.kvInt("plda_rho.output_dimension", 2);
    forge.tensor("mean1", {4});
    forge.tensor("lda", {4, 2});
    forge.tensor("mean2", {2});
    forge.tensor("plda.mean", {2});
    forge.tensor("plda.transform", {2, 2});
    return forge;
}

class ModelFileTest : public ::testing::Test {
protected:
    // The default name is used again for each row of a table, and the stream empties the old file
    // when it opens it. It is closed by the end of the statement, before the loader reads the
    // file.
    fs::path write(const std::string& bytes, const std::string& name = "Model.gguf") {
        const fs::path path = temporary.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TemporaryFolder temporary{"velmarin-model-file-test-"};
};

TEST_F(ModelFileTest, AForgedGoodFileLoads) {
    const auto model = loadModel(write(goodPlda().bytes()));
    EXPECT_EQ(model->architecture(), "plda_rho");
    // The elements of mean1, lda, mean2, plda.mean and plda.transform, 20 in all.
    EXPECT_EQ(model->parameterCount(), 4 + 8 + 2 + 2 + 4);
}

TEST_F(ModelFileTest, CorruptFilesFailWithTheirKind) {
    const std::string good = goodPlda().bytes();
    // Rows hold functions so that each builds its own file and spoils nothing for the next. The
    // cut at 30 bytes falls just behind the fixed header of 4 + 4 + 8 + 8 = 24 bytes, inside the
    // length of the first key.
    const struct {
        const char* name;
        std::function<std::string()> bytes;
        Kind kind;
    } cases[] = {
        {"empty file", [] { return std::string(); }, Kind::truncated},
        {"not a model file", [] { return std::string("PK\x03\x04 zip archive"); }, Kind::notModelFile},
        {"cut inside the header", [&] { return good.substr(0, 30); }, Kind::truncated},
        {"cut inside the tensor data", [&] { return good.substr(0, good.size() - 8); }, Kind::truncated},
        {"unsupported version",
         [] {
             auto f = goodPlda();
             f.version = 7;
             return f.bytes();
         },
         Kind::malformed},
        {"key count beyond the file",
         [] {
             auto f = goodPlda();
             // More than a million keys can't fit into a file this small, so the count itself is
             // judged malformed before the pairs run out.
             f.kvCountOverride = 1u << 20;
             return f.bytes();
         },
         Kind::malformed},
        {"empty key",
         [] {
             auto f = goodPlda();
             f.kvText("", "x");
             return f.bytes();
         },
         Kind::malformed},
        {"repeated key",
         [] {
             auto f = goodPlda();
             // Repeats the key with the same value, which is refused all the same.
             f.kvInt("plda_rho.input_dimension", 4);
             return f.bytes();
         },
         Kind::malformed},
        {"unknown value type",
         [] {
             auto f = goodPlda();
             f.kvs.push_back([](std::string& out) {
                 Forge::text(out, "odd");
                 Forge::u32(out, 99);
             });
             return f.bytes();
         },
         Kind::malformed},
        {"text length beyond the file",
         [] {
             auto f = goodPlda();
             f.kvs.push_back([](std::string& out) {
                 Forge::text(out, "k");
                 Forge::u32(out, 8);
                 // The largest 64-bit length. Adding it to the current position would wrap around,
                 // so it has to be compared with the bytes that are left.
                 Forge::u64(out, ~0ull);
             });
             return f.bytes();
         },
         Kind::malformed},
        {"array longer than the file",
         [] {
             auto f = goodPlda();
             f.kvs.push_back([](std::string& out) {
                 Forge::text(out, "list");
                 // Type 9 is an array, followed by its element type and count. 2^60 integers of 8
                 // bytes would need 2^63 bytes, and this counts as truncated, unlike the text
                 // length above.
                 Forge::u32(out, 9);
                 Forge::u32(out, 11);
                 Forge::u64(out, 1ull << 60);
             });
             return f.bytes();
         },
         Kind::truncated},
        {"five dimensions",
         [] {
             auto f = goodPlda();
             // The product is still 4, so only the number of dimensions is at fault.
             f.tensors[0].ne = {1, 1, 1, 1, 4};
             return f.bytes();
         },
         Kind::malformed},
        {"zero dimension",
         [] {
             auto f = goodPlda();
             f.tensors[0].ne = {0};
             return f.bytes();
         },
         Kind::wrongShape},
        {"huge dimension",
         [] {
             auto f = goodPlda();
             // 2^62 elements of 4 bytes make 2^64 bytes, which wraps to 0, so a size computed
             // without an overflow check would look harmless.
             f.tensors[0].ne = {1ull << 62};
             return f.bytes();
         },
         Kind::wrongShape},
        {"quantised tensor",
         [] {
             auto f = goodPlda();
             f.tensors[0].type = 2;
             return f.bytes();
         },
         Kind::wrongType},
        {"tensor type out of range",
         [] {
             auto f = goodPlda();
             // Far beyond the known types, so it must not be used as an index into a table of
             // them.
             f.tensors[0].type = 0xffffffffu;
             return f.bytes();
         },
         Kind::wrongType},
        {"offset beyond the file",
         [] {
             auto f = goodPlda();
             f.tensors[1].offset = 1ull << 40;
             return f.bytes();
         },
         Kind::offsetOutOfRange},
        {"offset wraps around",
         [] {
             auto f = goodPlda();
             // This is 2^64 - 32, a multiple of 32, so it passes an alignment check. Adding the 32
             // bytes of lda gives exactly 0, which a plain comparison with the file's end would
             // accept.
             f.tensors[1].offset = ~0ull - 31;
             return f.bytes();
         },
         Kind::offsetOutOfRange},
        {"misaligned offset",
         [] {
             auto f = goodPlda();
             f.tensors[1].offset = 33;
             return f.bytes();
         },
         Kind::offsetOutOfRange},
        {"overlapping tensors",
         [] {
             auto f = goodPlda();
             // Offset 0 is aligned and inside the file, but mean1 is already there.
             f.tensors[1].offset = 0;
             return f.bytes();
         },
         Kind::offsetOutOfRange},
        {"repeated tensor name",
         [] {
             auto f = goodPlda();
             f.tensors[1].name = "mean1";
             return f.bytes();
         },
         Kind::malformed},
        {"no architecture",
         [] {
             auto f = goodPlda();
             f.kvs.erase(f.kvs.begin());
             return f.bytes();
         },
         Kind::unknownArchitecture},
        {"unknown architecture",
         [] {
             Forge f;
             f.kvText("general.architecture", "transformer");
             return f.bytes();
         },
         Kind::unknownArchitecture},
        {"hyper-parameter out of range",
         [] {
             Forge f;
             f.kvText("general.architecture", "plda_rho");
             // There are no tensors in this file, so the expected kind shows that the metadata is
             // checked before the tensors are looked up.
             f.kvInt("plda_rho.input_dimension", 0);
             f.kvInt("plda_rho.output_dimension", 2);
             return f.bytes();
         },
         Kind::badMetadata},
        {"hyper-parameter of the wrong type",
         [] {
             Forge f;
             f.kvText("general.architecture", "plda_rho");
             f.kvText("plda_rho.input_dimension", "four");
             f.kvInt("plda_rho.output_dimension", 2);
             return f.bytes();
         },
         Kind::badMetadata},
        {"missing tensor",
         [] {
             auto f = goodPlda();
             f.tensors.pop_back();
             return f.bytes();
         },
         Kind::missingTensor},
        {"tensor of the wrong shape",
         [] {
             auto f = goodPlda();
             // Still 8 elements, only turned round, so the shape must be compared and not just the
             // size.
             f.tensors[1].ne = {2, 4};
             return f.bytes();
         },
         Kind::wrongShape},
    };
    for (const auto& c : cases) {
        const auto path = write(c.bytes());
        try {
            loadModel(path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ModelLoadError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
            EXPECT_EQ(error.path(), path) << c.name;
            // The message has to name the file, so that a person can tell which model is damaged.
            EXPECT_NE(std::string(error.what()).find("Model.gguf"), std::string::npos) << c.name;
        }
    }
}

// Damage inside the data, which the header can't show, is found at load.
TEST_F(ModelFileTest, AWeightThatIsNotAFiniteNumberIsNamed) {
    // Tensor and index are positions in goodPlda(). The second row spoils the last of the four
    // values of the last tensor, so a check that stopped early would miss it.
    const struct {
        const char* name;
        std::size_t tensor;
        std::size_t index;
        float value;
        const char* detail;
    } cases[] = {
        {"not a number in the first tensor", 0, 2, std::nanf(""),
         "tensor mean1 holds a value that is not a finite number"},
        {"infinite as the last value", 4, 3, -INFINITY,
         "tensor plda.transform holds a value that is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto forge = goodPlda();
        forge.tensors[c.tensor].values[c.index] = c.value;
        const auto path = write(forge.bytes());
        try {
            loadModel(path);
            ADD_FAILURE() << "loaded";
        } catch (const ModelLoadError& error) {
            EXPECT_EQ(error.kind(), Kind::nonFiniteWeight);
            // The message uses the file's name without its folder.
            EXPECT_EQ(std::string(error.what()), std::string("Cannot load model Model.gguf: ") + c.detail);
        }
    }
}

// The loader reads a text up to a NUL; the header check names what it will load.
TEST_F(ModelFileTest, TheHeaderNamesTheArchitectureAsTheLoaderReadsIt) {
    auto forge = goodPlda();
    // Removed first, because a second general.architecture would be refused as a repeated key.
    forge.kvs.erase(forge.kvs.begin());
    // The length is given because the constructor would otherwise stop at the NUL: 8 letters, the
    // NUL and the x make 10.
    forge.kvText("general.architecture", std::string("plda_rho\0x", 10));
    const auto path = write(forge.bytes());
    EXPECT_EQ(loadModel(path)->architecture(), "plda_rho");
    EXPECT_EQ(GgufFile::readHeader(path).architecture, "plda_rho");
}

TEST_F(ModelFileTest, EveryCutOfAGoodFileFailsCleanly) {
    const std::string good = goodPlda().bytes();
    // Stops one byte short of the full file, which would load. Even the longest cut must fail,
    // since the last byte belongs to a tensor and isn't padding.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_THROW(GgufFile::parse(std::as_bytes(std::span(good.data(), length)), "cut.gguf"), ModelLoadError)
            << "length " << length;
}

TEST_F(ModelFileTest, MissingFileAndFolderAreUnreadable) {
    // The folder exists but can't be read as a file, and must end in the same kind as a path that
    // isn't there.
    for (const auto& path : {temporary.path() / "absent.gguf", temporary.path()}) {
        try {
            loadModel(path);
            ADD_FAILURE() << path;
        } catch (const ModelLoadError& error) {
            EXPECT_EQ(error.kind(), Kind::unreadable);
        }
    }
}

TEST_F(ModelFileTest, WriterRoundTripsMetadataAndBothFloatTypes) {
    GgufWriter writer;
    writer.set("general.architecture", std::string("test"));
    writer.set("count", std::int64_t{-5});
    writer.set("ratio", 0.5);
    writer.set("sizes", std::vector<std::int64_t>{3, 1, 4});
    writer.set("names", std::vector<std::string>{"a", "bc"});
    writer.addTensor("full", {2, 3}, {1, 2, 3, 4, 5, 6});
    // These values have an exact half-precision form, 65504 being the largest finite one, so they
    // can be compared for equality after the round trip.
    writer.addTensor("half", {3}, {0.5f, -2.0f, 65504.0f}, ElementType::float16);
    const fs::path path = temporary.path() / "round.gguf";
    writer.write(path);

    const GgufFile file = GgufFile::read(path);
    EXPECT_EQ(file.architecture(), "test");
    EXPECT_EQ(file.integer("count", -10, 10), -5);
    EXPECT_EQ(file.number("ratio"), 0.5);
    EXPECT_EQ(file.integers("sizes"), (std::vector<std::int64_t>{3, 1, 4}));
    EXPECT_EQ(file.texts("names"), (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(file.weights("full", {2, 3}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(file.weights("half", {3}), (std::vector<float>{0.5f, -2.0f, 65504.0f}));
    // The weights come back as float either way; the type used in the file is kept separately.
    EXPECT_EQ(file.tensors().at("half").storedType, ElementType::float16);
    // The value -5 is there but outside the range asked for, which is an error and not a reason to
    // clamp it.
    EXPECT_THROW(file.integer("count", 0, 10), ModelLoadError);
    // The same six elements in another shape are refused.
    EXPECT_THROW(file.weights("full", {3, 2}), ModelLoadError);
    // The last argument is the value for a key that is absent; without the key no error is raised.
    EXPECT_EQ(file.integer("absent", 0, 10, 7), 7);
}

}  // namespace
}  // namespace velmarin
