/*
 * Reads a PyTorch checkpoint, a zip archive of one pickle and raw storages, into named float
 * arrays without executing what the pickle asks for. TorchCheckpoint::parse finds the pickle,
 * checks the byte order and hands the instructions to PickleMachine. Its run builds small Values
 * that index into tables; on the way persistentLoad registers storages and checks their sizes, and
 * rebuildTensor checks that a view stays inside its storage. After that stateDict picks the
 * dictionary of tensors and materialise reads and converts the bytes. That order matters, since
 * materialise relies on the bounds proved during run.
 */
#include "speech/runtime/TorchCheckpoint.h"

#include "speech/runtime/Tensor.h"
#include "speech/runtime/WeightsZip.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace velmarin {
namespace fs = std::filesystem;
// Named apart: the target compiles its sources in batches, where one file's local names meet another's.
namespace torch_reader {
namespace {

using Kind = CheckpointError::Kind;

// materialise copies storage bytes straight into native numbers. Pickle operands do not depend on
// this, because little and the BINFLOAT case put them together byte by byte.
static_assert(std::endian::native == std::endian::little, "storages are read as little-endian in place");

// persistentLoad multiplies by this width to check an entry's size and materialise steps by it, so
// it must equal the number of bytes the conversions there copy.
std::size_t elementBytes(StorageType type) {
    switch (type) {
    case StorageType::float16:
    case StorageType::bfloat16: return 2;
    case StorageType::float32:
    case StorageType::int32: return 4;
    case StorageType::float64:
    case StorageType::int64: return 8;
    }
    return 4;
}

std::optional<StorageType> storageTypeNamed(std::string_view name) {
    // Searching through storageTypeName lets one table serve both directions. A type missing from
    // this list is refused as unsupported even if storageTypeName knows it.
    for (auto type : {StorageType::float32, StorageType::float16, StorageType::bfloat16, StorageType::float64,
                      StorageType::int64, StorageType::int32})
        if (storageTypeName(type) == name) return type;
    return std::nullopt;
}

// Every pickle instruction by name, so that a refusal says which one it met.
struct OpcodeName {
    unsigned char code;
    const char* name;
};
// Serves messages only. Several of these, such as INST and EXT1, are named here yet refused by
// run, and adding a row does not make an instruction understood.
constexpr OpcodeName opcodeNames[] = {
    {'(', "MARK"},
    {'.', "STOP"},
    {'0', "POP"},
    {'1', "POP_MARK"},
    {'2', "DUP"},
    {'F', "FLOAT"},
    {'I', "INT"},
    {'J', "BININT"},
    {'K', "BININT1"},
    {'L', "LONG"},
    {'M', "BININT2"},
    {'N', "NONE"},
    {'P', "PERSID"},
    {'Q', "BINPERSID"},
    {'R', "REDUCE"},
    {'S', "STRING"},
    {'T', "BINSTRING"},
    {'U', "SHORT_BINSTRING"},
    {'V', "UNICODE"},
    {'X', "BINUNICODE"},
    {'a', "APPEND"},
    {'b', "BUILD"},
    {'c', "GLOBAL"},
    {'d', "DICT"},
    {'}', "EMPTY_DICT"},
    {'e', "APPENDS"},
    {'g', "GET"},
    {'h', "BINGET"},
    {'i', "INST"},
    {'j', "LONG_BINGET"},
    {'l', "LIST"},
    {']', "EMPTY_LIST"},
    {'o', "OBJ"},
    {'p', "PUT"},
    {'q', "BINPUT"},
    {'r', "LONG_BINPUT"},
    {'s', "SETITEM"},
    {'t', "TUPLE"},
    {')', "EMPTY_TUPLE"},
    {'u', "SETITEMS"},
    {'G', "BINFLOAT"},
    {0x80, "PROTO"},
    {0x81, "NEWOBJ"},
    {0x82, "EXT1"},
    {0x83, "EXT2"},
    {0x84, "EXT4"},
    {0x85, "TUPLE1"},
    {0x86, "TUPLE2"},
    {0x87, "TUPLE3"},
    {0x88, "NEWTRUE"},
    {0x89, "NEWFALSE"},
    {0x8a, "LONG1"},
    {0x8b, "LONG4"},
    {'B', "BINBYTES"},
    {'C', "SHORT_BINBYTES"},
    {0x8c, "SHORT_BINUNICODE"},
    {0x8d, "BINUNICODE8"},
    {0x8e, "BINBYTES8"},
    {0x8f, "EMPTY_SET"},
    {0x90, "ADDITEMS"},
    {0x91, "FROZENSET"},
    {0x92, "NEWOBJ_EX"},
    {0x93, "STACK_GLOBAL"},
    {0x94, "MEMOIZE"},
    {0x95, "FRAME"},
    {0x96, "BYTEARRAY8"},
    {0x97, "NEXT_BUFFER"},
    {0x98, "READONLY_BUFFER"},
};

// "instruction INST (0x69)", or "an unknown instruction (0xff)".
std::string describeOpcode(unsigned char code) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string number = std::string("(0x") + hex[code >> 4] + hex[code & 15] + ")";
    for (const auto& known : opcodeNames)
        if (known.code == code) return std::string("instruction ") + known.name + " " + number;
    return "an unknown instruction " + number;
}

enum class Type : std::uint8_t {
    none,
    // Kept apart from integer, so integerArgument refuses True as a size. The truth value sits in
    // Value::integer as 0 or 1.
    boolean,
    integer,
    bigInteger,  // beyond 64 bits: kept, never a size
    real,
    text,
    bytes,
    tuple,
    list,
    dict,  // also an OrderedDict
    global,
    opaque,  // an object the reader does not build
    storage,
    tensor,
};

// A value on the machine's stack. Containers, texts and the rest live in the
// machine's tables and are referred to by index, so a list that holds itself
// is no cycle of owners and nothing is ever freed recursively.
struct Value {
    Type type = Type::none;
    std::uint32_t ref = 0;  // texts_, containers_, globals_, storages_ or tensors_, by type
    // Also carries booleans. A bigInteger leaves it 0, so the type has to be checked before this
    // is read.
    std::int64_t integer = 0;
    double real = 0;
};

// A class or function known by its two names alone; nothing is looked up or imported. reduce and
// persistentLoad compare the names as text.
struct Global {
    std::string module;
    std::string name;
};

struct Storage {
    StorageType type = StorageType::float32;
    // Name of the entry under data/ in the archive, and the key in storageByKey_, so tensors over
    // the same weights share one Storage.
    std::string key;
    // In values, not bytes.
    std::int64_t count = 0;
    // Borrowed when the storage is registered and used again in materialise, so the archive must
    // stay alive until stateDict is done.
    const WeightsZip::Entry* entry = nullptr;
    std::vector<std::byte> bytes;  // read on first use
    bool loaded = false;
};

// A strided window on a storage, with offset and strides counted in values. rebuildTensor is the
// one place that adds to tensors_, after its bounds checks, so materialise can index without
// repeating them.
struct TensorView {
    std::uint32_t storage = 0;
    std::int64_t offset = 0;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> strides;
};

std::string describeShape(const std::vector<std::int64_t>& dims) {
    std::string text = "(";
    for (std::size_t i = 0; i < dims.size(); ++i) text += (i ? ", " : "") + std::to_string(dims[i]);
    return text + ")";
}

// Runs the pickle's instructions over a stack, executing nothing: only the
// instructions torch.save writes are known, and only two calls are understood.
class PickleMachine {
public:
    // The pickle bytes, the archive and the limits are borrowed and must outlive the machine. The
    // prefix is the archive folder with its closing slash.
    PickleMachine(std::span<const std::byte> pickle, const WeightsZip& zip, std::string prefix,
                  const CheckpointLimits& limits)
        : pickle_(pickle), zip_(zip), prefix_(std::move(prefix)), limits_(limits) {}

    Value run();
    std::map<std::string, CheckpointTensor> stateDict(const Value& top);

private:
    [[noreturn]] void fail(Kind kind, const std::string& detail) const { zip_.fail(kind, detail); }
    [[noreturn]] void malformed(const std::string& detail) const {
        fail(Kind::malformedPickle, "the pickle " + detail + " (instruction at byte " + std::to_string(at_) + ")");
    }

    // Reading the instruction stream.
    void need(std::uint64_t count) const {
        // pos_ does not pass the end, so the subtraction cannot wrap, while adding a huge count to
        // pos_ could.
        if (count > pickle_.size() - pos_) malformed("ends inside an instruction");
    }
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(pickle_[pos_++]);
    }
    // Goes from the highest byte down: bytes 34 12 give 0x12 and then 0x1234. The width must not
    // exceed 8.
    std::uint64_t little(int width) {
        need(static_cast<std::uint64_t>(width));
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | static_cast<std::uint8_t>(pickle_[pos_ + static_cast<std::size_t>(i)]);
        pos_ += static_cast<std::size_t>(width);
        return value;
    }
    std::string chars(std::uint64_t count) {
        // Comes before the string is built, so a length of gigabytes declared in a short pickle
        // fails here instead of allocating.
        need(count);
        std::string text(reinterpret_cast<const char*>(pickle_.data() + pos_), static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return text;
    }
    std::string line() {
        const auto* begin = reinterpret_cast<const char*>(pickle_.data() + pos_);
        const auto* end = static_cast<const char*>(std::memchr(begin, '\n', pickle_.size() - pos_));
        if (end == nullptr) malformed("ends inside a GLOBAL name");
        std::string text(begin, end);
        // The newline that ends the name is stepped over but not returned.
        pos_ += text.size() + 1;
        return text;
    }

    // The stack, with MARKs as positions in it.
    std::size_t base() const { return marks_.empty() ? 0 : marks_.back(); }
    void push(const Value& value) {
        if (stack_.size() >= limits_.stackItems)
            fail(Kind::tooLarge, "the pickle's stack grows beyond " + std::to_string(limits_.stackItems) + " values");
        stack_.push_back(value);
    }
    Value pop() {
        if (stack_.size() <= base()) malformed("takes a value from an empty stack");
        Value value = stack_.back();
        stack_.pop_back();
        return value;
    }
    // The reference points into stack_ and is good until the next push or pop.
    Value& top() {
        if (stack_.size() <= base()) malformed("uses a value from an empty stack");
        return stack_.back();
    }
    std::vector<Value> popToMark() {
        if (marks_.empty()) malformed("closes a MARK it never opened");
        std::vector<Value> items(stack_.begin() + static_cast<std::ptrdiff_t>(marks_.back()), stack_.end());
        // The items keep the order in which they were pushed. The stack is cut before marks_
        // shrinks because the cut is made at the MARK's position.
        stack_.resize(marks_.back());
        marks_.pop_back();
        return items;
    }

    Value make(Type type, std::uint32_t ref = 0) { return Value{type, ref, 0, 0}; }
    // Stores the text in a table and refers to it by position. The tables grow and do not shrink,
    // so a ref stays valid after its Value has left the stack, which the memo depends on.
    Value makeText(Type type, std::string text) {
        texts_.push_back(std::move(text));
        return make(type, static_cast<std::uint32_t>(texts_.size() - 1));
    }
    Value makeContainer(Type type, std::vector<Value> items = {}) {
        containers_.push_back(std::move(items));
        return make(type, static_cast<std::uint32_t>(containers_.size() - 1));
    }
    Value makeInteger(std::int64_t integer) { return Value{Type::integer, 0, integer, 0}; }
    const std::string& textOf(const Value& value) const { return texts_[value.ref]; }
    bool isText(const Value& value, std::string_view text) const {
        return value.type == Type::text && textOf(value) == text;
    }
    bool isGlobal(const Value& value, std::string_view module, std::string_view name) const {
        return value.type == Type::global && globals_[value.ref].module == module && globals_[value.ref].name == name;
    }

    void memoPut(std::uint64_t index) {
        // The Value is copied but not what it refers to. Both copies of a container carry the same
        // ref, so items added later are seen through either one.
        const Value value = top();
        auto found = memo_.find(index);
        // Rewriting an index takes no new room, so it is allowed even when the memo is full.
        if (found != memo_.end()) {
            found->second = value;
            return;
        }
        if (memo_.size() >= limits_.memoEntries)
            fail(Kind::tooLarge, "the pickle keeps more than " + std::to_string(limits_.memoEntries) + " values");
        memo_.emplace(index, value);
    }
    Value memoGet(std::uint64_t index) {
        auto found = memo_.find(index);
        if (found == memo_.end()) malformed("reads memo entry " + std::to_string(index) + " before writing it");
        return found->second;
    }

    void addItems(const Value& target, std::vector<Value>& items, Type wanted, const char* what) {
        // An object the reader keeps opaque may take items; they go with it.
        if (target.type == Type::opaque) return;
        if (target.type != wanted) malformed(std::string("adds items to a value that is not a ") + what);
        // A dictionary is stored flat as key, value, key, value. SETITEM and SETITEMS both hand
        // over an even number of items, which keeps the pairs aligned. Repeated keys are all kept
        // here, and stateDict lets the last one win.
        auto& into = containers_[target.ref];
        into.insert(into.end(), items.begin(), items.end());
    }

    Value reduce(const Value& callable, const Value& arguments);
    Value rebuildTensor(const std::vector<Value>& arguments);
    Value persistentLoad(const Value& id);
    std::int64_t integerArgument(const Value& value, const char* what) const {
        if (value.type != Type::integer) malformed(std::string("gives a tensor a ") + what + " that is not an integer");
        return value.integer;
    }
    std::vector<std::int64_t> integerTuple(const Value& value, const char* what) const {
        if (value.type != Type::tuple) malformed(std::string("gives a tensor a ") + what + " that is not a tuple");
        std::vector<std::int64_t> out;
        for (const auto& item : containers_[value.ref]) out.push_back(integerArgument(item, what));
        return out;
    }
    CheckpointTensor materialise(const std::string& name, const TensorView& view);

    std::span<const std::byte> pickle_;
    const WeightsZip& zip_;
    std::string prefix_;
    const CheckpointLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t at_ = 0;  // where the current instruction starts

    std::vector<Value> stack_;
    std::vector<std::size_t> marks_;
    std::unordered_map<std::uint64_t, Value> memo_;
    std::vector<std::string> texts_;
    std::vector<std::vector<Value>> containers_;
    std::vector<Global> globals_;
    std::vector<Storage> storages_;
    std::map<std::string, std::uint32_t> storageByKey_;
    std::vector<TensorView> tensors_;
    // Values copied out so far. It stays at or below limits_.totalElements, so the subtraction in
    // materialise cannot wrap.
    std::uint64_t totalElements_ = 0;
};

Value PickleMachine::run() {
    for (;;) {
        if (pos_ >= pickle_.size()) {
            // Moves the reported position to the end, where an instruction was expected, instead
            // of leaving it at the last one run.
            at_ = pos_;
            malformed("ends before its STOP instruction");
        }
        at_ = pos_;
        const std::uint8_t code = u8();
        switch (code) {
        case 0x80: {  // PROTO
            const auto version = u8();
            // The version decides acceptance and nothing else: it switches no instruction on or
            // off, and a pickle that does not state one still runs.
            if (version < 2 || version > 5) malformed("is of protocol " + std::to_string(version));
            break;
        }
        case 0x95: {  // FRAME: a length hint only
            const auto length = little(8);
            // Frames are not followed. pos_ stays just past the length and the next instruction is
            // read as usual; an impossible length is still refused.
            if (length > pickle_.size() - pos_) malformed("announces a frame longer than itself");
            break;
        }
        case '.': {  // STOP
            // An open MARK means a group was begun and not collected, so the top value would be
            // one of its parts and not the result.
            if (!marks_.empty()) malformed("stops with a MARK still open");
            return top();
        }
        case '(':  // MARK
            if (marks_.size() >= limits_.markDepth)
                fail(Kind::tooLarge,
                     "the pickle nests values more than " + std::to_string(limits_.markDepth) + " deep");
            // This is the position the next pushed value will take, so popToMark collects what
            // follows the MARK.
            marks_.push_back(stack_.size());
            break;
        case '}': push(makeContainer(Type::dict)); break;
        case ']': push(makeContainer(Type::list)); break;
        case ')': push(makeContainer(Type::tuple)); break;
        case 'X': push(makeText(Type::text, chars(little(4)))); break;
        case 0x8c: push(makeText(Type::text, chars(u8()))); break;
        case 'B': push(makeText(Type::bytes, chars(little(4)))); break;
        case 'C': push(makeText(Type::bytes, chars(u8()))); break;
        case 'c': {  // GLOBAL
            auto module = line();
            auto name = line();
            globals_.push_back({std::move(module), std::move(name)});
            push(make(Type::global, static_cast<std::uint32_t>(globals_.size() - 1)));
            break;
        }
        case 0x93: {  // STACK_GLOBAL
            // The module was pushed before the name, so they come off in reverse.
            const Value name = pop();
            const Value module = pop();
            if (name.type != Type::text || module.type != Type::text) malformed("names a class with a non-text");
            globals_.push_back({textOf(module), textOf(name)});
            push(make(Type::global, static_cast<std::uint32_t>(globals_.size() - 1)));
            break;
        }
        case 'q': memoPut(u8()); break;
        case 'r': memoPut(little(4)); break;
        // MEMOIZE carries no index. It uses the number of entries so far, which gives 0, 1, 2 when
        // the memo is filled in order.
        case 0x94: memoPut(memo_.size()); break;
        case 'h': push(memoGet(u8())); break;
        case 'j': push(memoGet(little(4))); break;
        // Going through 32 bits brings back the sign: bytes FE FF FF FF read as 4294967294 and
        // become -2.
        case 'J': push(makeInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(little(4))))); break;
        case 'K': push(makeInteger(u8())); break;
        case 'M': push(makeInteger(static_cast<std::int64_t>(little(2)))); break;
        case 0x8a: {  // LONG1: little-endian two's complement
            const auto width = u8();
            // A number too wide for 64 bits is stepped over and marked, so it may sit in a part of
            // the checkpoint that is not used. Where a size or an offset is wanted, the type check
            // refuses it.
            if (width > 8) {
                need(width);
                pos_ += width;
                push(make(Type::bigInteger));
                break;
            }
            std::uint64_t bits = width ? little(width) : 0;
            // Fills the bytes above a short negative number with ones: width 1 with byte FF has
            // bit 7 set and becomes -1. Width 8 is left out because it is already complete and a
            // shift by 64 is undefined. Width 0 stands for 0.
            if (width > 0 && width < 8 && (bits >> (8 * width - 1)) & 1) bits |= ~std::uint64_t{0} << (8 * width);
            push(makeInteger(static_cast<std::int64_t>(bits)));
            break;
        }
        case 'G': {  // BINFLOAT, big-endian
            need(8);
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<std::uint8_t>(pickle_[pos_++]);
            Value value = make(Type::real);
            value.real = std::bit_cast<double>(bits);
            push(value);
            break;
        }
        case 't': push(makeContainer(Type::tuple, popToMark())); break;
        case 0x85:
        case 0x86:
        case 0x87: {  // TUPLE1..3
            // 0x85 less 0x84 makes one item and 0x87 makes three. The last item lies on top of the
            // stack, so the tuple is filled from its end.
            std::vector<Value> items(code - 0x84u);
            for (auto item = items.rbegin(); item != items.rend(); ++item) *item = pop();
            push(makeContainer(Type::tuple, std::move(items)));
            break;
        }
        case 'R': {  // REDUCE
            const Value arguments = pop();
            const Value callable = pop();
            push(reduce(callable, arguments));
            break;
        }
        case 'Q': push(persistentLoad(pop())); break;
        case 0x89: push(Value{Type::boolean, 0, 0, 0}); break;
        case 0x88: push(Value{Type::boolean, 0, 1, 0}); break;
        case 'N': push(make(Type::none)); break;
        case 's': {  // SETITEM
            std::vector<Value> pair(2);
            // The value was pushed after its key and comes off first; the pair is put back in the
            // key-first order that addItems stores. The dictionary itself stays on the stack for
            // further items.
            pair[1] = pop();
            pair[0] = pop();
            addItems(top(), pair, Type::dict, "dictionary");
            break;
        }
        case 'u': {  // SETITEMS
            // This also removes the MARK, so top() below reaches the dictionary that was pushed
            // before it.
            auto items = popToMark();
            // An odd count would shift all later keys of this dictionary into value positions.
            if (items.size() % 2 != 0) malformed("sets a key without a value");
            addItems(top(), items, Type::dict, "dictionary");
            break;
        }
        case 'a': {  // APPEND
            std::vector<Value> items{pop()};
            addItems(top(), items, Type::list, "list");
            break;
        }
        case 'e': {  // APPENDS
            auto items = popToMark();
            addItems(top(), items, Type::list, "list");
            break;
        }
        case 'b':  // BUILD: object state is not applied to anything
            // The state is dropped and the object stays on the stack. top() is called for its
            // check that an object is there at all.
            pop();
            top();
            break;
        case 0x81:  // NEWOBJ: an instance of a class is not made
            // The arguments come off first and then the class. Both are dropped and an opaque
            // placeholder takes their place.
            pop();
            pop();
            push(make(Type::opaque));
            break;
        default:
            // Reading on is no option, since the operands of an instruction that is not handled
            // would be taken for instructions.
            fail(Kind::unsupportedOpcode, "the pickle uses " + describeOpcode(code) + " at byte " +
                                              std::to_string(at_) + ", which this reader refuses");
        }
    }
}

Value PickleMachine::reduce(const Value& callable, const Value& arguments) {
    if (arguments.type != Type::tuple) malformed("calls with arguments that are not a tuple");
    const auto& items = containers_[arguments.ref];
    // The callable's name is compared and nothing is called. These are the names torch.save writes
    // for a tensor and for the dictionary around it.
    if (isGlobal(callable, "torch._utils", "_rebuild_tensor_v2")) return rebuildTensor(items);
    // The dictionary starts empty and later SETITEM or SETITEMS instructions fill it. An
    // OrderedDict called with arguments becomes opaque instead, and its contents do not reach
    // stateDict.
    if (isGlobal(callable, "collections", "OrderedDict") && items.empty()) return makeContainer(Type::dict);
    // Other calls yield a placeholder that can be stored, memoised and given items, so objects
    // lying beside the weights do not stop the reading.
    return make(Type::opaque);
}

Value PickleMachine::persistentLoad(const Value& id) {
    // parts is null unless the tuple has five items, and the condition below tests shaped first so
    // that it is not dereferenced then. Item 3, the location, is not looked at: the values are
    // read into ordinary memory wherever they lived before.
    const bool shaped = id.type == Type::tuple && containers_[id.ref].size() == 5;
    const auto* parts = shaped ? &containers_[id.ref] : nullptr;
    if (!shaped || !isText((*parts)[0], "storage") || (*parts)[1].type != Type::global ||
        (*parts)[2].type != Type::text || (*parts)[4].type != Type::integer)
        malformed("refers to a storage as something other than ('storage', type, key, location, count)");
    const Global& typeName = globals_[(*parts)[1].ref];
    // The module has to be torch itself: torch.FloatStorage is float32, while a FloatStorage from
    // another module is refused.
    const auto type = typeName.module == "torch" ? storageTypeNamed(typeName.name) : std::nullopt;
    if (!type)
        fail(Kind::unsupportedType,
             "a storage is of type " + typeName.module + "." + typeName.name + ", which is not read here");
    const std::string key = textOf((*parts)[2]);
    const std::int64_t count = (*parts)[4].integer;
    if (count < 0) malformed("gives storage " + key + " a negative size");

    // Tensors over shared weights name the same storage again. The first mention fixes type and
    // count, and later ones must agree, because views may already have been checked against that
    // count.
    if (auto known = storageByKey_.find(key); known != storageByKey_.end()) {
        const Storage& storage = storages_[known->second];
        if (storage.type != *type || storage.count != count)
            malformed("names storage " + key + " twice with different types or sizes");
        return make(Type::storage, known->second);
    }
    // With prefix archive/ and key 0 this is archive/data/0.
    const std::string entryName = prefix_ + "data/" + key;
    const WeightsZip::Entry* entry = zip_.find(entryName);
    if (entry == nullptr) fail(Kind::missingEntry, "storage " + key + " is not in the archive (no " + entryName + ")");
    const auto size = elementBytes(*type);
    // Comparing by division keeps the product below from wrapping. A limit of 1000 bytes would
    // allow 250 float32 values.
    if (static_cast<std::uint64_t>(count) > limits_.entryBytes / size)
        fail(Kind::tooLarge,
             "storage " + key + " holds more than the " + std::to_string(limits_.entryBytes) + " bytes accepted");
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
    // An exact match ties count, the bound that views are checked against, to the entry's real
    // size.
    if (entry->size != bytes)
        fail(Kind::badTensor, "storage " + key + " holds " + std::to_string(entry->size) + " bytes where " +
                                  std::to_string(count) + " values of " + storageTypeName(*type) + " need " +
                                  std::to_string(bytes));
    Storage storage;
    storage.type = *type;
    storage.key = key;
    storage.count = count;
    storage.entry = entry;
    storages_.push_back(std::move(storage));
    storageByKey_.emplace(key, static_cast<std::uint32_t>(storages_.size() - 1));
    return make(Type::storage, static_cast<std::uint32_t>(storages_.size() - 1));
}

Value PickleMachine::rebuildTensor(const std::vector<Value>& arguments) {
    // (storage, storage offset, size, stride, requires_grad, backward hooks[, metadata])
    if (arguments.size() != 6 && arguments.size() != 7)
        malformed("rebuilds a tensor from " + std::to_string(arguments.size()) + " arguments");
    if (arguments[0].type != Type::storage) malformed("rebuilds a tensor over something other than a storage");
    TensorView view;
    view.storage = arguments[0].ref;
    view.offset = integerArgument(arguments[1], "storage offset");
    view.shape = integerTuple(arguments[2], "size");
    view.strides = integerTuple(arguments[3], "stride");
    const Storage& storage = storages_[view.storage];
    const std::string subject = "a tensor over storage " + storage.key;
    if (view.shape.size() != view.strides.size())
        fail(Kind::badTensor,
             subject + " has size " + describeShape(view.shape) + " but stride " + describeShape(view.strides));
    if (view.shape.size() > 64) fail(Kind::badTensor, subject + " has " + std::to_string(view.shape.size()) + " axes");
    if (view.offset < 0) fail(Kind::badTensor, subject + " starts at a negative offset");
    // Limited separately from the storage's size because a stride of 0 repeats values: size
    // (1000000) with stride (0) needs one stored value but a million floats once copied out.
    std::uint64_t elements = 1;
    for (std::size_t axis = 0; axis < view.shape.size(); ++axis) {
        if (view.shape[axis] < 0 || view.strides[axis] < 0)
            fail(Kind::badTensor, subject + " has a negative size or stride: size " + describeShape(view.shape) +
                                      ", stride " + describeShape(view.strides));
        // The limit is divided instead of the product being tested after the fact, so the
        // multiplication cannot wrap. An axis of 0 skips the division and makes the product 0 from
        // there on.
        if (view.shape[axis] != 0 && elements > limits_.tensorElements / static_cast<std::uint64_t>(view.shape[axis]))
            fail(Kind::tooLarge, subject + " of size " + describeShape(view.shape) + " has more than " +
                                     std::to_string(limits_.tensorElements) + " values");
        elements *= static_cast<std::uint64_t>(view.shape[axis]);
    }
    // A view without elements reads nothing, so its offset and strides are not held to the
    // storage's size.
    if (elements > 0) {
        // The last element the view reaches; a sum past 64 bits is past any storage.
        std::int64_t last = view.offset;
        bool overflow = false;
        for (std::size_t axis = 0; axis < view.shape.size(); ++axis) {
            // Strides are not negative here, so the farthest element sits at the last index of all
            // axes. Offset 2, size (2, 3) and stride (3, 1) give 2 + 3 + 2 = 7, and the storage
            // needs at least 8 values.
            std::int64_t step = 0;
            overflow = overflow || __builtin_mul_overflow(view.shape[axis] - 1, view.strides[axis], &step) ||
                       __builtin_add_overflow(last, step, &last);
        }
        if (overflow || last >= storage.count)
            fail(Kind::badTensor, subject + " (offset " + std::to_string(view.offset) + ", size " +
                                      describeShape(view.shape) + ", stride " + describeShape(view.strides) +
                                      ") reaches beyond its " + std::to_string(storage.count) + " values");
    }
    tensors_.push_back(std::move(view));
    return make(Type::tensor, static_cast<std::uint32_t>(tensors_.size() - 1));
}

CheckpointTensor PickleMachine::materialise(const std::string& name, const TensorView& view) {
    Storage& storage = storages_[view.storage];
    // A storage is read for the first tensor that needs it and then kept, so tensors that share it
    // do not read it again. One that no selected tensor uses is not read at all.
    if (!storage.loaded) {
        storage.bytes = zip_.read(*storage.entry);
        storage.loaded = true;
    }
    CheckpointTensor tensor;
    tensor.shape = view.shape;
    // The values all become float, which can round doubles and integers beyond 2^24, so this keeps
    // the type they were stored in.
    tensor.storedType = storage.type;
    std::uint64_t elements = 1;
    for (auto extent : view.shape) elements *= static_cast<std::uint64_t>(extent);
    // Copied values are what counts, so tensors that share a storage are charged in full for their
    // own elements.
    if (elements > limits_.totalElements - totalElements_)
        fail(Kind::tooLarge,
             "the tensors up to " + name + " hold more than " + std::to_string(limits_.totalElements) + " values");
    totalElements_ += elements;
    tensor.values.reserve(static_cast<std::size_t>(elements));
    const std::byte* data = storage.bytes.data();
    const auto convert = [&](std::int64_t index) -> float {
        // The index counts values and is scaled to bytes here. rebuildTensor has already shown
        // that it lies below the storage's count. The cases copy with memcpy because a byte buffer
        // may not be read through pointers to wider types.
        const std::byte* at = data + static_cast<std::size_t>(index) * elementBytes(storage.type);
        switch (storage.type) {
        case StorageType::float32: {
            float value;
            std::memcpy(&value, at, 4);
            return value;
        }
        case StorageType::float16: {
            std::uint16_t half;
            std::memcpy(&half, at, 2);
            return halfToFloat(half);
        }
        case StorageType::bfloat16: {
            std::uint16_t half;
            std::memcpy(&half, at, 2);
            // A bfloat16 is the upper half of a float32: 0x3f80 becomes 0x3f800000, which is 1.0.
            return std::bit_cast<float>(std::uint32_t{half} << 16);
        }
        case StorageType::float64: {
            double value;
            std::memcpy(&value, at, 8);
            return static_cast<float>(value);
        }
        case StorageType::int64: {
            std::int64_t value;
            std::memcpy(&value, at, 8);
            return static_cast<float>(value);
        }
        case StorageType::int32: {
            std::int32_t value;
            std::memcpy(&value, at, 4);
            return static_cast<float>(value);
        }
        }
        return 0;
    };
    forEachStrided(view.shape, view.strides, view.offset,
                   [&](std::int64_t index) { tensor.values.push_back(convert(index)); });
    return tensor;
}

std::map<std::string, CheckpointTensor> PickleMachine::stateDict(const Value& top) {
    if (top.type != Type::dict) fail(Kind::noTensors, "the checkpoint is not a dictionary of tensors");
    // The checkpoint may be the dictionary of tensors itself or hold it under state_dict beside
    // other things. A state_dict that is not a dictionary is passed over, and the last suitable
    // one counts.
    const Value* state = &top;
    const auto& entries = containers_[top.ref];
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2)
        if (isText(entries[i], "state_dict") && entries[i + 1].type == Type::dict) state = &entries[i + 1];
    std::map<std::string, CheckpointTensor> out;
    const auto& items = containers_[state->ref];
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        // Counters, settings and nested dictionaries are skipped without an error. Ending up with
        // no tensor at all is the error.
        if (items[i].type != Type::text || items[i + 1].type != Type::tensor) continue;
        const auto& name = textOf(items[i]);
        // As in Python, the later of two equal keys wins. The earlier tensor has still been
        // converted and still counts towards totalElements_.
        out.insert_or_assign(name, materialise(name, tensors_[items[i + 1].ref]));
    }
    if (out.empty()) fail(Kind::noTensors, "the checkpoint holds no tensors");
    return out;
}

}  // namespace
}  // namespace torch_reader

// storageTypeNamed matches these spellings exactly against the pickle, so changing one changes
// which files are accepted and not just the messages.
std::string storageTypeName(StorageType type) {
    switch (type) {
    case StorageType::float32: return "FloatStorage";
    case StorageType::float16: return "HalfStorage";
    case StorageType::bfloat16: return "BFloat16Storage";
    case StorageType::float64: return "DoubleStorage";
    case StorageType::int64: return "LongStorage";
    case StorageType::int32: return "IntStorage";
    }
    return "?";
}

TorchCheckpoint TorchCheckpoint::read(const fs::path& path, const CheckpointLimits& limits) {
    const auto bytes = readWeightsFile(path, limits);
    return parse(bytes, path, limits);
}

TorchCheckpoint TorchCheckpoint::parse(std::span<const std::byte> bytes, const fs::path& path,
                                       const CheckpointLimits& limits) {
    using namespace torch_reader;
    const WeightsZip zip(bytes, path, limits);
    const WeightsZip::Entry* pickle = nullptr;
    static constexpr std::string_view pickleName = "/data.pkl";
    for (const auto& entry : zip.entries()) {
        // The name must have a folder before the slash, so a data.pkl at the top level of the
        // archive is not taken for the pickle.
        if (entry.name.size() <= pickleName.size() || !entry.name.ends_with(pickleName)) continue;
        // The search goes on after a match so that a second pickle is noticed; choosing between
        // two would be a guess.
        if (pickle != nullptr)
            zip.fail(Kind::duplicateEntry, "the archive holds two pickles, " + pickle->name + " and " + entry.name);
        pickle = &entry;
    }
    if (pickle == nullptr) zip.fail(Kind::missingEntry, "the archive holds no data.pkl: not a PyTorch checkpoint");
    // Keeps the slash: archive/data.pkl has 16 characters, and 16 - 9 + 1 = 8 leaves archive/.
    // Storages are looked up below the same folder.
    const std::string prefix = pickle->name.substr(0, pickle->name.size() - pickleName.size() + 1);

    // An archive without this entry is read as little-endian. The text must match exactly, so even
    // a trailing newline is refused.
    if (const auto* order = zip.find(prefix + "byteorder")) {
        const auto text = zip.read(*order);
        const std::string_view value(reinterpret_cast<const char*>(text.data()), text.size());
        if (value == "big") zip.fail(Kind::bigEndian, "the tensors are stored big-endian");
        if (value != "little") zip.fail(Kind::unsupportedType, "the byte order is neither little nor big");
    }
    // Judged by the entry's recorded size, before the pickle is read into memory.
    if (pickle->size > limits.pickleBytes)
        zip.fail(Kind::tooLarge, "data.pkl holds " + std::to_string(pickle->size) + " bytes, more than the " +
                                     std::to_string(limits.pickleBytes) + " accepted");
    const auto program = zip.read(*pickle);
    PickleMachine machine(program, zip, prefix, limits);
    // The result holds indexes into this machine's tables, so stateDict has to be called on the
    // same machine, after run.
    const Value top = machine.run();
    TorchCheckpoint checkpoint;
    checkpoint.path_ = path;
    checkpoint.tensors_ = machine.stateDict(top);
    return checkpoint;
}

}  // namespace velmarin
