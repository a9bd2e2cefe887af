/*
 * Checks the reader of torch checkpoints against files saved by torch and against archives built
 * by hand. The hand-made ones come from small builders: a tensor claim describes a view on a
 * storage, a pickle is written instruction by instruction, and both are packed into a zip with the
 * storage bytes. Sound archives must give exact values; malformed ones must raise a
 * CheckpointError whose kind and message fit the fault. Limits can be lowered per case, so that
 * small inputs are enough to exceed them.
 */
#include "speech/runtime/TorchCheckpoint.h"

#include "WeightsFileBytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>

// Named apart: the test sources are compiled in batches.
namespace velmarin::torch_checkpoint_test {
namespace {

namespace fs = std::filesystem;
using Kind = CheckpointError::Kind;
using testing::bytesOf;
using testing::checkpointZip;
using testing::PickleBytes;
using testing::pushTensor;
using testing::stateDictPickle;
using testing::TensorClaim;
using testing::ZipBytes;

const fs::path fixtures = fs::path(VELMARIN_TEST_SOURCE_DIR) / "speech" / "fixtures" / "checkpoints";

// Parsing throws if the file is missing or not valid JSON, so a missing fixture fails the test
// that asks for it.
nlohmann::json expectations() {
    std::ifstream in(fixtures / "checkpoints.json");
    return nlohmann::json::parse(in);
}

// Copies the values' bytes as they lie in memory, four per float, so six floats make a storage of
// 24 bytes.
std::string floats(std::initializer_list<float> values) {
    std::string out(values.size() * 4, '\0');
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Each value equals its own index, so the values a view returns show directly which elements it
// read.
const std::string sixFloats = floats({0, 1, 2, 3, 4, 5});

// The buffer is gone when this returns, so the checkpoint has to hold its values itself. The name
// given here is the one that error messages must repeat.
TorchCheckpoint parse(const std::string& bytes, const CheckpointLimits& limits = {}) {
    const auto data = bytesOf(bytes);
    return TorchCheckpoint::parse(data, "weights.bin", limits);
}

// A name not listed counts as float32, so a fixture with a further element type needs a line here.
StorageType storageTypeOf(const std::string& name) {
    if (name == "float16") return StorageType::float16;
    if (name == "bfloat16") return StorageType::bfloat16;
    if (name == "float64") return StorageType::float64;
    if (name == "int64") return StorageType::int64;
    if (name == "int32") return StorageType::int32;
    return StorageType::float32;
}

// Every tensor torch.save wrote, with the element type, shape and values torch
// itself reports: views and shared storages come out contiguous, row-major.
TEST(TorchCheckpointTest, ReadsWhatTorchSaved) {
    const auto expected = expectations();
    for (const char* name : {"training.ckpt", "plain.bin"}) {
        SCOPED_TRACE(name);
        const auto checkpoint = TorchCheckpoint::read(fixtures / name);
        const auto& want = expected.at(name);
        // Together with the lookup of each expected name below, equal counts rule out extra
        // tensors.
        ASSERT_EQ(checkpoint.tensors().size(), want.size()) << "the opaque entries are left out";
        // From here on `expected` means the entry of a single tensor and hides the whole document
        // of the same name above.
        for (const auto& [tensorName, expected] : want.items()) {
            SCOPED_TRACE(tensorName);
            const auto found = checkpoint.tensors().find(tensorName);
            ASSERT_NE(found, checkpoint.tensors().end());
            const auto& tensor = found->second;
            EXPECT_EQ(tensor.shape, expected.at("shape").get<std::vector<std::int64_t>>());
            // The type in the file is reported separately, because the values are handed out as
            // float whatever they were stored as.
            EXPECT_EQ(tensor.storedType, storageTypeOf(expected.at("type")));
            std::vector<float> values;
            // JSON gives doubles, so they are narrowed to float before the exact comparison.
            for (double v : expected.at("values")) values.push_back(static_cast<float>(v));
            EXPECT_EQ(tensor.values, values);
        }
    }
}

TEST(TorchCheckpointTest, ViewsAndSharedStorageAreIndependentCopies) {
    const auto checkpoint = TorchCheckpoint::read(fixtures / "training.ckpt");
    // The checks below index this as 4 rows of 6, where row r, column c sits at r * 6 + c.
    const auto& whole = checkpoint.tensors().at("views.whole").values;  // arange(24) / 8 as (4, 6)
    const auto& transposed = checkpoint.tensors().at("views.transposed");
    EXPECT_EQ(transposed.shape, (std::vector<std::int64_t>{6, 4}));
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(transposed.values[r * 4 + c], whole[c * 6 + r]);
    // Divided by 8 these are elements 6, 8, 10, 12, 14 and 16 of the whole: rows 1 and 2, every
    // second column. A reader that ignored the stride would return neighbouring elements instead.
    EXPECT_EQ(checkpoint.tensors().at("views.slice").values, (std::vector<float>{0.75, 1, 1.25, 1.5, 1.75, 2}));
    // A scalar has an empty shape but still holds one value.
    EXPECT_EQ(checkpoint.tensors().at("norm.num_batches_tracked").shape, std::vector<std::int64_t>{});
    EXPECT_EQ(checkpoint.tensors().at("norm.num_batches_tracked").values, std::vector<float>{7});
    EXPECT_EQ(checkpoint.path(), fixtures / "training.ckpt");
}

// Hand-made archives that a reader can get wrong, each with one fault.
TEST(TorchCheckpointTest, HandMadeArchivesThatAreSound) {
    {
        // Any folder name; a strided view with an offset.
        TensorClaim claim;
        // Element (r, c) lies at 1 + r * 1 + c * 2, so reading row by row visits indexes 1, 3, 2
        // and 4, and with this storage those are the values too.
        claim.offset = 1, claim.shape = {2, 2}, claim.stride = {1, 2}, claim.storageCount = 6;
        const auto checkpoint = parse(checkpointZip(stateDictPickle(claim), {{"0", sixFloats}}, "anything_at_all"));
        EXPECT_EQ(checkpoint.tensors().at("weight").values, (std::vector<float>{1, 3, 2, 4}));
    }
    {
        // A byteorder entry saying "little", as newer versions of torch write.
        ZipBytes zip;
        zip.add("m/data.pkl", stateDictPickle({})).add("m/byteorder", "little").add("m/data/0", sixFloats);
        EXPECT_EQ(parse(zip.build()).tensors().at("weight").values, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    }
    {
        // A list that holds itself is no trouble (and no leak) for a reader that executes nothing.
        PickleBytes p;
        // The list is stored in the memo, fetched again and appended to itself, then set under
        // "loop". A reader that walked into nested values without care would never finish.
        p.proto(2).op('}').text("loop").op(']').put(0).get(0).op('a').op('s').text("weight");
        pushTensor(p, {}).op('s').op('.');
        EXPECT_EQ(parse(checkpointZip(p.bytes(), {{"0", sixFloats}})).tensors().size(), 1u);
    }
    {
        // Beside the state dict, the entries a training checkpoint holds: an enum
        // through getattr, an object made by NEWOBJ that takes items and a state,
        // and a call of anything else. None is executed; all are passed over.
        PickleBytes p;
        // The MARK stays open across all the entries; the 'u' near the end sets everything above
        // it into the outer dictionary at once.
        p.proto(2).op('}').mark();
        p.text("task").global("__builtin__", "getattr").global("trainer.task", "Problem");
        // '\x86' packs the two values above into a tuple, which 'R' takes as the arguments of
        // getattr.
        p.text("MULTI_LABEL_CLASSIFICATION").op('\x86').op('R');
        // '\x85' makes a tuple of one, and '\x81' is NEWOBJ, which builds the object from class
        // and arguments.
        p.text("version").global("torch.torch_version", "TorchVersion").text("1.13.1").op('\x85').op('\x81');
        // This inner MARK closes with its own 'u', which puts an item on the object rather than
        // into a dictionary; 'b' then gives it an empty state.
        p.mark().text("k").text("v").op('u').op('}').op('b');
        // Here the call is only data to step over: the reader must use up its operands, so that
        // the entries after it still line up, without running anything.
        p.text("call").global("os", "system").text("rm -rf /").op('\x85').op('R');
        // The state dict is itself the result of a call, OrderedDict with no arguments, so this
        // one call has to be understood as a dictionary and not passed over.
        p.text("state_dict").global("collections", "OrderedDict").op(')').op('R').text("w");
        pushTensor(p, {}).op('s').op('}').op('b').op('u').op('.');
        const auto checkpoint = parse(checkpointZip(p.bytes(), {{"0", sixFloats}}));
        ASSERT_EQ(checkpoint.tensors().size(), 1u);
        // The tensor is listed as "w", without the "state_dict" key it was nested under.
        EXPECT_EQ(checkpoint.tensors().at("w").values, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    }
}

// One refused input with the error it must cause. The bytes come from a function, so an archive is
// built only when its row's turn comes, inside that row's trace.
struct Malformed {
    const char* name;
    std::function<std::string()> bytes;
    Kind kind;
    const char* says;  // part of the message
    CheckpointLimits limits{};
};

// Starts from the default claim, which reads all six values in order, and lets the caller spoil
// one part of it.
std::string withClaim(const std::function<void(TensorClaim&)>& change, const std::string& storage = sixFloats) {
    TensorClaim claim;
    change(claim);
    return checkpointZip(stateDictPickle(claim), {{"0", storage}});
}

std::string withPickle(const std::string& pickle) { return checkpointZip(pickle, {{"0", sixFloats}}); }

std::string fixture(const char* name) { return testing::fileText(fixtures / name); }

// Starts from the default limits, so that only the limit under test is tightened.
CheckpointLimits limited(const std::function<void(CheckpointLimits&)>& change) {
    CheckpointLimits limits;
    change(limits);
    return limits;
}

TEST(TorchCheckpointTest, RefusesMalformedInput) {
    // The rows run from the archive through the pickle's instructions to tensor geometry and
    // limits. Errors at byte 2 concern the first instruction after proto(2), which fills bytes 0
    // and 1. In the cut instruction, 'X' announces 16 bytes but only two follow; its length of 7
    // is passed explicitly because the text contains zero bytes. The limit rows go just past their
    // limit where they can: three memo entries against 2, four stack items against 3, six values
    // against 5.
    const Malformed cases[] = {
        {"empty file", [] { return std::string(); }, Kind::damagedArchive, "not a zip archive"},
        {"not a zip", [] { return std::string("just some text, long enough to be looked at"); }, Kind::damagedArchive,
         "not a zip archive"},
        {"truncated zip", [] { return fixture("training.ckpt").substr(0, 3000); }, Kind::damagedArchive, "cut short"},
        {"checksum mismatch",
         [] { return ZipBytes().add("m/data.pkl", stateDictPickle({}), true).add("m/data/0", sixFloats).build(); },
         Kind::corruptEntry, "checksum"},
        {"missing data.pkl", [] { return ZipBytes().add("m/version", "3").add("m/data/0", sixFloats).build(); },
         Kind::missingEntry, "no data.pkl"},
        {"two data.pkl", [] { return ZipBytes().add("a/data.pkl", stateDictPickle({})).add("b/data.pkl", "").build(); },
         Kind::duplicateEntry, "two pickles"},
        {"big-endian",
         [] { return ZipBytes().add("m/data.pkl", stateDictPickle({})).add("m/byteorder", "big").build(); },
         Kind::bigEndian, "big-endian"},
        {"unknown byte order",
         [] { return ZipBytes().add("m/data.pkl", stateDictPickle({})).add("m/byteorder", "middle").build(); },
         Kind::unsupportedType, "byte order"},
        {"refused instruction", [] { return withPickle(PickleBytes().proto(2).raw("i__main__\nEvil\n").bytes()); },
         Kind::unsupportedOpcode, "INST (0x69) at byte 2"},
        {"instruction pickle does not have", [] { return withPickle(PickleBytes().proto(2).op('\xff').bytes()); },
         Kind::unsupportedOpcode, "an unknown instruction (0xff) at byte 2"},
        {"protocol 6", [] { return withPickle(PickleBytes().proto(6).op('}').op('.').bytes()); }, Kind::malformedPickle,
         "protocol 6"},
        {"no STOP", [] { return withPickle(PickleBytes().proto(2).op('}').bytes()); }, Kind::malformedPickle,
         "before its STOP"},
        {"cut inside an instruction",
         [] { return withPickle(PickleBytes().proto(2).raw(std::string("X\x10\0\0\0ab", 7)).bytes()); },
         Kind::malformedPickle, "ends inside an instruction"},
        {"empty stack", [] { return withPickle(PickleBytes().proto(2).op('R').bytes()); }, Kind::malformedPickle,
         "empty stack"},
        // An instruction's operands come from above the open MARK, never below it.
        {"REDUCE across a MARK", [] { return withPickle(PickleBytes().proto(2).raw("))(Rt.").bytes()); },
         Kind::malformedPickle, "takes a value from an empty stack"},
        {"BUILD across a MARK", [] { return withPickle(PickleBytes().proto(2).raw("}N(bt.").bytes()); },
         Kind::malformedPickle, "takes a value from an empty stack"},
        {"SETITEM across a MARK", [] { return withPickle(PickleBytes().proto(2).raw("}NN(st.").bytes()); },
         Kind::malformedPickle, "takes a value from an empty stack"},
        {"TUPLE2 across a MARK", [] { return withPickle(PickleBytes().proto(2).raw("NN(\x86t.").bytes()); },
         Kind::malformedPickle, "takes a value from an empty stack"},
        {"STOP inside a MARK", [] { return withPickle(PickleBytes().proto(2).op('}').mark().op('.').bytes()); },
         Kind::malformedPickle, "MARK still open"},
        {"memo read before written", [] { return withPickle(PickleBytes().proto(2).get(3).op('.').bytes()); },
         Kind::malformedPickle, "memo entry 3"},
        {"items set on a list",
         [] { return withPickle(PickleBytes().proto(2).op(']').text("k").text("v").op('s').op('.').bytes()); },
         Kind::malformedPickle, "not a dictionary"},
        {"storage key missing",
         [] {
             // The pickle refers to storage 0, but the archive holds only storage 1.
             return checkpointZip(stateDictPickle({}), {{"1", sixFloats}});
         },
         Kind::missingEntry, "storage 0 is not in the archive"},
        {"storage of another type", [] { return withClaim([](auto& c) { c.storageType = "ComplexFloatStorage"; }); },
         Kind::unsupportedType, "torch.ComplexFloatStorage"},
        {"storage bytes and count disagree", [] { return withClaim([](auto& c) { c.storageCount = 5; }); },
         Kind::badTensor, "holds 24 bytes where 5 values"},
        {"size beyond the storage", [] { return withClaim([](auto& c) {
                                             // The last element would lie at 1 * 4 + 3 = 7, while
                                             // the storage ends at index 5.
                                             c.shape = {2, 4}, c.stride = {4, 1};
                                         }); },
         Kind::badTensor, "reaches beyond its 6 values"},
        {"offset beyond the storage", [] { return withClaim([](auto& c) { c.offset = 1; }); }, Kind::badTensor,
         "reaches beyond"},
        {"stride beyond the storage", [] { return withClaim([](auto& c) {
                                               // Only the row stride changes; the shape still fits
                                               // six values, so counting elements is not enough to
                                               // catch this.
                                               c.stride = {4, 1};
                                           }); }, Kind::badTensor,
         "reaches beyond"},
        {"stride overflowing",
         [] { return withClaim([](auto& c) {
                  // The stride is 2 to the 62nd, and the last of three rows lies two strides in,
                  // at 2 to the 63rd, one more than a signed 64-bit number holds. Wrapped around
                  // it would be negative and could slip under an upper bound.
                  c.shape = {3, 1}, c.stride = {INT64_MAX / 2 + 1, 1};
              }); },
         Kind::badTensor, "reaches beyond"},
        {"negative shape", [] { return withClaim([](auto& c) {
                                    // Refused for its sign before any count is made of it.
                                    c.shape = {-2, 3};
                                }); }, Kind::badTensor,
         "negative size"},
        {"negative offset", [] { return withClaim([](auto& c) { c.offset = -1; }); }, Kind::badTensor,
         "negative offset"},
        {"overflowing shape", [] { return withClaim([](auto& c) {
                                       // The product is 2 to the 80th, which would wrap to 0 in 64
                                       // bits and look like an empty tensor. It is reported as too
                                       // large, not as a bad tensor.
                                       c.shape = {INT64_C(1) << 40, INT64_C(1) << 40};
                                   }); },
         Kind::tooLarge, "values"},
        {"size and stride of different lengths", [] { return withClaim([](auto& c) { c.stride = {3}; }); },
         Kind::badTensor, "but stride"},
        {"top is not a dictionary", [] { return withPickle(PickleBytes().proto(2).op(']').op('.').bytes()); },
         Kind::noTensors, "not a dictionary"},
        {"dictionary without tensors",
         [] { return withPickle(PickleBytes().proto(2).op('}').text("state_dict").op('}').op('s').op('.').bytes()); },
         Kind::noTensors, "no tensors"},
        {"nested too deep", [] { return withPickle(PickleBytes().proto(2).raw(std::string(300, '(')).bytes()); },
         Kind::tooLarge, "nests values more than 256 deep"},
        {"memo beyond its limit",
         [] { return withPickle(PickleBytes().proto(2).op('N').put(0).put(1).put(2).op('.').bytes()); }, Kind::tooLarge,
         "keeps more than 2 values", limited([](auto& l) { l.memoEntries = 2; })},
        {"stack beyond its limit", [] { return withPickle(PickleBytes().proto(2).raw("NNNN.").bytes()); },
         Kind::tooLarge, "stack grows beyond 3", limited([](auto& l) { l.stackItems = 3; })},
        {"pickle beyond its limit", [] { return withClaim([](auto&) {}); }, Kind::tooLarge, "data.pkl holds",
         limited([](auto& l) { l.pickleBytes = 64; })},
        {"entries beyond their limit", [] { return fixture("training.ckpt"); }, Kind::tooLarge,
         "more than the 4 accepted", limited([](auto& l) { l.entries = 4; })},
        {"tensor beyond its limit", [] { return withClaim([](auto&) {}); }, Kind::tooLarge, "more than 5 values",
         limited([](auto& l) { l.tensorElements = 5; })},
        {"tensors beyond their total", [] { return fixture("training.ckpt"); }, Kind::tooLarge,
         "hold more than 20 values", limited([](auto& l) { l.totalElements = 20; })},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            // Building and parsing both happen inside the try. An exception of another type is not
            // caught here and fails the test.
            parse(row.bytes(), row.limits);
            // Does not end the test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const CheckpointError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.what();
            // Only part of the message is compared, so its wording around that part may change.
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
            // Whatever the fault, the message must begin by naming the file passed to parse.
            EXPECT_EQ(std::string(error.what()).rfind("Cannot read weights file weights.bin: ", 0), 0u) << error.what();
        }
    }
}

TEST(TorchCheckpointTest, ReadingAFileThatIsNotThereSaysSo) {
    try {
        TorchCheckpoint::read(fixtures / "no-such.bin");
        ADD_FAILURE() << "accepted";
    } catch (const CheckpointError& error) {
        // A missing file has a kind of its own, apart from the kinds for damaged content, and the
        // error carries the path.
        EXPECT_EQ(error.kind(), Kind::unreadable);
        EXPECT_EQ(error.path(), fixtures / "no-such.bin");
    }
    CheckpointLimits small;
    // The fixture is longer than 3000 bytes, as the truncated case above relies on, so a limit of
    // 100 must refuse it.
    small.fileBytes = 100;
    try {
        TorchCheckpoint::read(fixtures / "training.ckpt", small);
        ADD_FAILURE() << "accepted";
    } catch (const CheckpointError& error) {
        EXPECT_EQ(error.kind(), Kind::tooLarge);
    }
}

}  // namespace
}  // namespace velmarin::torch_checkpoint_test
