#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace velmarin {

// A failure reported by SQLite; what() carries its message.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message);
    int code() const noexcept { return code_; }

private:
    int code_;
};

// One SQLite connection. Not shared between threads at the same time: its
// owner serialises every use. Values from outside only ever reach SQL through
// SqliteStatement's bind functions.
class SqliteDatabase {
public:
    // Opens (creating it when missing) the database file. Throws SqliteError.
    explicit SqliteDatabase(const std::filesystem::path& file);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs constant SQL without parameters (schema, pragmas, transaction control).
    void execute(const char* sql);
    // Number of rows changed by the last statement.
    int changes() const noexcept;

    sqlite3* handle() const noexcept { return db_; }
    const std::filesystem::path& file() const noexcept { return file_; }

private:
    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
};

// One prepared statement; parameters are 1-based, columns 0-based.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& database, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bindNull(int index);
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, bool value) { bind(index, std::int64_t{value ? 1 : 0}); }
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    template <class T>
    void bind(int index, const std::optional<T>& value) {
        if (value)
            bind(index, *value);
        else
            bindNull(index);
    }

    // True while a row is available; false when done. Throws SqliteError.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Ready for another round of binds and steps.
    void reset();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<std::string> optionalText(int column) const;

private:
    SqliteDatabase& database_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on creation; rolls back in the destructor unless committed,
// so an operation that fails anywhere leaves the database as it was.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // Throws SqliteError; the destructor then rolls back.
    void commit();

private:
    SqliteDatabase& database_;
    bool done_ = false;
};

}  // namespace velmarin
