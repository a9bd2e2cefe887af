#include "speech/runtime/NpzArchive.h"

#include "WeightsFileBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>

// Named apart: the test sources are compiled in batches.
namespace velmarin::npz_archive_test {
namespace {

namespace fs = std::filesystem;
using Kind = CheckpointError::Kind;
using testing::bytesOf;
using testing::npyBytes;
using testing::ZipBytes;

const fs::path fixtures = fs::path(VELMARIN_TEST_SOURCE_DIR) / "speech" / "fixtures" / "checkpoints";

nlohmann::json expectations() {
    std::ifstream in(fixtures / "checkpoints.json");
    return nlohmann::json::parse(in);
}

void expectArray(const NpyArray& array, const nlohmann::json& expected) {
    EXPECT_EQ(array.shape, expected.at("shape").get<std::vector<std::int64_t>>());
    EXPECT_EQ(array.storedAsFloat32, expected.at("type") == "<f4");
    EXPECT_EQ(array.values, expected.at("values").get<std::vector<double>>());
}

// What numpy saved, stored and deflated, row-major whatever the order it was saved in.
TEST(NpzArchiveTest, ReadsWhatNumpySaved) {
    const auto expected = expectations();
    for (const char* name : {"arrays.npz", "compressed.npz"}) {
        SCOPED_TRACE(name);
        const auto archive = NpzArchive::read(fixtures / name);
        EXPECT_EQ(archive.path(), fixtures / name);
        const auto& want = expected.at(name);
        ASSERT_EQ(archive.arrays().size(), want.size());
        for (const auto& [arrayName, expected] : want.items()) {
            SCOPED_TRACE(arrayName);
            ASSERT_EQ(archive.arrays().count(arrayName), 1u);
            expectArray(archive.arrays().at(arrayName), expected);
        }
    }
    for (const char* name : {"version1.npy", "version2.npy", "version3.npy"}) {
        SCOPED_TRACE(name);
        const auto bytes = bytesOf(testing::fileText(fixtures / name));
        expectArray(parseNpy(bytes, name), expected.at(name));
    }
}

TEST(NpzArchiveTest, FortranOrderIsTransposed) {
    // (2, 3) saved column-major: the stored order is a00 a10 a01 a11 a02 a12.
    double stored[] = {1, 4, 2, 5, 3, 6};
    std::string data(sizeof stored, '\0');
    std::memcpy(data.data(), stored, sizeof stored);
    const auto bytes = bytesOf(npyBytes("{'descr': '<f8', 'fortran_order': True, 'shape': (2, 3), }  \n", data));
    const auto array = parseNpy(bytes, "a.npy");
    EXPECT_EQ(array.shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(array.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Keys in another order, in double quotes.
    const auto one = parseNpy(
        bytesOf(npyBytes("{\"shape\": (1,), \"fortran_order\": False, \"descr\": \"<f8\"}", data.substr(0, 8))),
        "b.npy");
    EXPECT_EQ(one.values, std::vector<double>{1});
}

struct Malformed {
    const char* name;
    std::string bytes;
    Kind kind;
    const char* says;
    CheckpointLimits limits{};
};

std::string header(const std::string& descr, const std::string& shape, const std::string& order = "False") {
    return "{'descr': " + descr + ", 'fortran_order': " + order + ", 'shape': " + shape + ", }\n";
}

const std::string twoDoubles(16, '\0');

TEST(NpzArchiveTest, RefusesMalformedArrays) {
    CheckpointLimits smallHeader;
    smallHeader.arrayHeaderBytes = 32;
    const Malformed cases[] = {
        {"empty", "", Kind::badArrayHeader, "the array has no NUMPY mark"},
        {"bad magic", std::string("\x93NUMPZ\x01\x00\x10\x00", 10), Kind::badArrayHeader,
         "the array has no NUMPY mark"},
        {"version 4", npyBytes(header("'<f8'", "(2,)"), twoDoubles, 4), Kind::badArrayHeader, "version 4.0"},
        {"cut inside the length", std::string("\x93NUMPY\x02\x00\x10", 9), Kind::badArrayHeader, "ends inside"},
        {"header longer than the file", npyBytes(header("'<f8'", "(2,)"), "").substr(0, 30), Kind::badArrayHeader,
         "ends inside its header"},
        {"header too long", npyBytes(header("'<f8'", "(2,)"), twoDoubles), Kind::tooLarge, "more than the 32 accepted",
         smallHeader},
        {"integer type", npyBytes(header("'<i8'", "(2,)"), twoDoubles), Kind::unsupportedType, "'<i8'"},
        {"half type", npyBytes(header("'<f2'", "(2,)"), twoDoubles), Kind::unsupportedType, "'<f2'"},
        {"native byte order", npyBytes(header("'=f8'", "(2,)"), twoDoubles), Kind::unsupportedType, "'=f8'"},
        {"big-endian", npyBytes(header("'>f8'", "(2,)"), twoDoubles), Kind::bigEndian, "big-endian"},
        {"structured", npyBytes(header("[('a', '<f8')]", "(2,)"), twoDoubles), Kind::unsupportedType, "structured"},
        {"key missing", npyBytes("{'descr': '<f8', 'shape': (2,)}", twoDoubles), Kind::badArrayHeader,
         "no descr, fortran_order or shape"},
        {"key repeated",
         npyBytes("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", twoDoubles),
         Kind::badArrayHeader, "repeated or unknown key 'descr'"},
        {"unknown key", npyBytes("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'x': 1}", twoDoubles),
         Kind::badArrayHeader, "unknown key 'x'"},
        {"not a dictionary", npyBytes("('<f8', False, (2,))", twoDoubles), Kind::badArrayHeader, "'{'"},
        {"text after the dictionary", npyBytes(header("'<f8'", "(2,)") + "x", twoDoubles), Kind::badArrayHeader,
         "text after"},
        {"unterminated text", npyBytes("{'descr: '<f8'}", twoDoubles), Kind::badArrayHeader, ""},
        {"order neither True nor False", npyBytes(header("'<f8'", "(2,)", "0"), twoDoubles), Kind::badArrayHeader,
         "neither True nor False"},
        {"negative dimension", npyBytes(header("'<f8'", "(-2,)"), twoDoubles), Kind::badArrayHeader, "negative"},
        {"dimension not a number", npyBytes(header("'<f8'", "(2.0,)"), twoDoubles), Kind::badArrayHeader, "no ')'"},
        {"dimension beyond 64 bits", npyBytes(header("'<f8'", "(99999999999999999999,)"), twoDoubles),
         Kind::badArrayHeader, "too large"},
        {"overflowing shape", npyBytes(header("'<f8'", "(4294967296, 4294967296)"), twoDoubles), Kind::tooLarge,
         "more than"},
        {"data cut short", npyBytes(header("'<f8'", "(3,)"), twoDoubles), Kind::badTensor, "needs 24 bytes"},
        {"data too long", npyBytes(header("'<f4'", "(3,)"), twoDoubles), Kind::badTensor, "but has 16"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            parseNpy(bytesOf(row.bytes), "mean.npy", row.limits);
            ADD_FAILURE() << "accepted";
        } catch (const CheckpointError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("Cannot read weights file mean.npy: ", 0), 0u) << error.what();
        }
    }
}

TEST(NpzArchiveTest, RefusesMalformedArchives) {
    const std::string fixture = testing::fileText(fixtures / "arrays.npz");
    const std::string good = npyBytes(header("'<f8'", "(2,)"), twoDoubles);
    CheckpointLimits fewEntries;
    fewEntries.entries = 2;
    CheckpointLimits smallEntries;
    smallEntries.entryBytes = 64;
    CheckpointLimits fewValues;
    fewValues.totalElements = 3;
    const Malformed cases[] = {
        {"truncated", fixture.substr(0, fixture.size() / 2), Kind::damagedArchive, "cut short"},
        {"checksum mismatch", ZipBytes().add("mean.npy", good, true).build(), Kind::corruptEntry, "checksum"},
        {"an array that is not one", ZipBytes().add("mean.npy", good).add("lda.npy", "text").build(),
         Kind::badArrayHeader, "array lda has no NUMPY mark"},
        {"entries beyond their limit", fixture, Kind::tooLarge, "5 entries", fewEntries},
        {"entry beyond its limit", fixture, Kind::tooLarge, "expands to", smallEntries},
        {"values beyond their total", ZipBytes().add("a.npy", good).add("b.npy", good).build(), Kind::tooLarge,
         "array b brings the arrays beyond 3 values", fewValues},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            NpzArchive::parse(bytesOf(row.bytes), "plda.npz", row.limits);
            ADD_FAILURE() << "accepted";
        } catch (const CheckpointError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("Cannot read weights file plda.npz: ", 0), 0u) << error.what();
        }
    }
}

}  // namespace
}  // namespace velmarin::npz_archive_test
