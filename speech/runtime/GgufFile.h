#pragma once

#include "speech/runtime/ModelLoadError.h"
#include "speech/runtime/Tensor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velmarin {

// A model file in the GGUF container: metadata and named F32/F16 tensors.
// Reading checks the whole structure before the gguf library sees the bytes,
// so a hostile file ends in a ModelLoadError, never in a crash.
class GgufFile {
public:
    // Larger files are refused outright.
    static constexpr std::uint64_t maxFileBytes = std::uint64_t{1} << 30;

    using Value = std::variant<std::int64_t, double, bool, std::string, std::vector<std::int64_t>, std::vector<double>,
                               std::vector<std::string>>;

    struct TensorData {
        std::vector<std::int64_t> shape;  // row-major, outermost first
        ElementType storedType = ElementType::float32;
        std::vector<float> values;  // widened to float32
    };

    // Throws ModelLoadError.
    static GgufFile read(const std::filesystem::path& path);

    // What a file's header says, read without its tensor data: cheap enough
    // to ask of every model file whenever a folder is looked at.
    struct Header {
        std::string architecture;  // "general.architecture"; empty when absent
        std::uint64_t fileBytes = 0;
        std::uint64_t requiredBytes = 0;  // where the header says the last tensor ends
        std::uint64_t dataStart = 0;      // where the tensor data begin
    };
    static constexpr std::uint64_t maxHeaderBytes = std::uint64_t{16} << 20;
    // Checks the header as read() does; the file being shorter than
    // requiredBytes is left to the caller. Throws ModelLoadError.
    static Header readHeader(const std::filesystem::path& path);
    static GgufFile parse(std::span<const std::byte> bytes, const std::filesystem::path& pathForMessages);

    const std::filesystem::path& path() const { return path_; }
    const std::map<std::string, Value>& metadata() const { return metadata_; }
    const std::map<std::string, TensorData>& tensors() const { return tensors_; }

    // "general.architecture"; empty when absent.
    std::string architecture() const;

    // Typed look-ups that throw ModelLoadError(badMetadata) when the key is
    // absent, of another type, or (for integers) outside [minimum, maximum].
    std::int64_t integer(const std::string& key, std::int64_t minimum, std::int64_t maximum) const;
    std::int64_t integer(const std::string& key, std::int64_t minimum, std::int64_t maximum,
                         std::int64_t fallback) const;
    double number(const std::string& key) const;
    std::string text(const std::string& key) const;
    std::vector<std::int64_t> integers(const std::string& key) const;
    std::vector<std::string> texts(const std::string& key) const;

    // The tensor's values when it has exactly `shape`; throws missingTensor or wrongShape.
    const std::vector<float>& weights(const std::string& name, const std::vector<std::int64_t>& shape) const;

private:
    std::filesystem::path path_;
    std::map<std::string, Value> metadata_;
    std::map<std::string, TensorData> tensors_;
};

// Builds a model file; used by the model-folder tool and by tests.
class GgufWriter {
public:
    void set(const std::string& key, std::int64_t value) { metadata_[key] = value; }
    void set(const std::string& key, double value) { metadata_[key] = value; }
    void set(const std::string& key, const std::string& value) { metadata_[key] = value; }
    void set(const std::string& key, std::vector<std::int64_t> value) { metadata_[key] = std::move(value); }
    void set(const std::string& key, std::vector<std::string> value) { metadata_[key] = std::move(value); }
    // `shape` row-major; stored as F16 when asked.
    void addTensor(const std::string& name, std::vector<std::int64_t> shape, std::vector<float> values,
                   ElementType stored = ElementType::float32);
    // Throws std::runtime_error when the file cannot be written.
    void write(const std::filesystem::path& path) const;

private:
    std::map<std::string, GgufFile::Value> metadata_;
    std::vector<std::pair<std::string, GgufFile::TensorData>> tensors_;
};

}  // namespace velmarin
