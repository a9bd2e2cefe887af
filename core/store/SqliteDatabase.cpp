/*
 * Wraps SQLite's C interface so that a failed open, prepare, bind, step or exec throws a
 * SqliteError with SQLite's result code. A statement is prepared on the database's handle, bound,
 * stepped row by row and read column by column, while a transaction sends its BEGIN, COMMIT and
 * ROLLBACK over the same connection. Error texts live in the connection, so they are copied before
 * another call on it can replace them. Statements and transactions keep a reference to the
 * database, which must outlive them.
 */
#include "store/SqliteDatabase.h"

#include <sqlite3.h>

#include <cerrno>

namespace velmarin {
namespace {

// SQLite's own words for a full disk ("database or disk is full") say neither
// where nor what to do.
std::string described(sqlite3* db, int code, std::string message) {
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF gives 10, SQLITE_IOERR.
    const int primary = code & 0xFF;
    // A full disk can also surface as a plain I/O error; only the errno that the connection
    // remembers tells it apart.
    const bool full = primary == SQLITE_FULL || (primary == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC);
    if (!full) return message;
    // The name is null or empty for an in-memory or temporary database; the message then leaves
    // the folder out.
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const std::string folder = file && *file ? std::filesystem::path(file).parent_path().string() : std::string();
    return "There is no free space left on the disk" +
           (folder.empty() ? std::string() : " that holds \u201C" + folder + "\u201D") +
           ", so the podcast's records couldn't be saved. Free some space on that disk, then try again.";
}

[[noreturn]] void fail(sqlite3* db, int code) {
    throw SqliteError(code, described(db, code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

}  // namespace

SqliteError::SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file) : file_(file) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. It owns the message, so
        // the text is copied before the close, and the close happens here because a throwing
        // constructor never reaches the destructor.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(code, message + ": " + file.string());
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another process (or a tool) may hold the file briefly.
    sqlite3_busy_timeout(db_, 5000);
}

// Unlike sqlite3_close, this form doesn't refuse while statements are still unfinalized; SQLite
// frees the connection after the last of them.
SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

void SqliteDatabase::execute(const char* sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // SQLite allocated this text: it is copied first and then freed, so the throw doesn't leak
        // it.
        std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw SqliteError(code, described(db_, code, std::move(text)));
    }
}

int SqliteDatabase::changes() const noexcept { return sqlite3_changes(db_); }

SqliteStatement::SqliteStatement(SqliteDatabase& database, const char* sql) : database_(database) {
    // Only the first statement in the text is compiled. On failure statement_ stays null, so
    // nothing is left to finalize.
    const int code = sqlite3_prepare_v2(database.handle(), sql, -1, &statement_, nullptr);
    if (code != SQLITE_OK) fail(database.handle(), code);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::bindNull(int index) {
    const int code = sqlite3_bind_null(statement_, index);
    if (code != SQLITE_OK) fail(database_.handle(), code);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(statement_, index, value);
    if (code != SQLITE_OK) fail(database_.handle(), code);
}

void SqliteStatement::bind(int index, double value) {
    const int code = sqlite3_bind_double(statement_, index, value);
    if (code != SQLITE_OK) fail(database_.handle(), code);
}

void SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy at once, so the caller's text may disappear
    // before step().
    const int code = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) fail(database_.handle(), code);
}

bool SqliteStatement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // The error message belongs to the connection; reset clears the statement.
    std::string message = described(database_.handle(), code, sqlite3_errmsg(database_.handle()));
    // Comes after the message is copied, since a reset is itself a call on the connection and may
    // change its error.
    sqlite3_reset(statement_);
    throw SqliteError(code, std::move(message));
}

void SqliteStatement::run() {
    while (step()) {}
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    // A reset alone keeps the old bindings; after this, a parameter not bound in the next round is
    // NULL rather than the previous row's value.
    sqlite3_clear_bindings(statement_);
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// A NULL column reads as 0 here; optionalInt64 keeps the two apart.
std::int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::string SqliteStatement::text(int column) const {
    // Must come before sqlite3_column_bytes: this call may convert the value to UTF-8, and the
    // count has to be that of the converted text.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    // The explicit length keeps zero bytes inside the text, where a plain C string would end
    // early.
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::int64_t> SqliteStatement::optionalInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return int64(column);
}

std::optional<double> SqliteStatement::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database_(database) {
    // IMMEDIATE takes the write lock now, so a busy database fails here and not halfway through,
    // at the first write.
    database_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    if (done_) return;
    // Never throws: a failed rollback leaves SQLite to undo the journal itself.
    sqlite3_exec(database_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    database_.execute("COMMIT");
    done_ = true;
}

}  // namespace velmarin
