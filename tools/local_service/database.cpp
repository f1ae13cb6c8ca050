#include "tools/local_service/database.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tools/local_service/schema.h"

namespace torvex::local_service {
namespace {

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
    throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// SQLite's own threshold for copying the log back, in pages.
constexpr int kCheckpointPages = 1000;
// How long a connection waits for another's lock.
constexpr int kBusyWaitMs = 5000;
// A checkpoint waits for the readers of the log in short naps, for 50 ms at least: they are answers
// being read, done in a fraction of a millisecond, while the writers wait behind the checkpoint.
// SQLite's own busy handler would sleep a whole millisecond first, then two, then five.
constexpr auto kCheckpointNap = std::chrono::microseconds(50);
constexpr int kCheckpointNaps = 1000;

int WaitForReaders(void* /*unused*/, int naps_so_far) {
    if (naps_so_far >= kCheckpointNaps) {
        return 0;
    }
    std::this_thread::sleep_for(kCheckpointNap);
    return 1;
}

}  // namespace

void StopSqliteMemoryCount() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Database::Database(const std::string& path, std::mutex* writers) : writers_(writers) {
    // A connection is used by one thread at a time, so SQLite need not lock it on every call:
    // reading a column would otherwise take and give back its lock each time.
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, kFlags, nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    // With a write-ahead log every committed transaction survives the process being killed; only
    // a power loss could take the last ones, which a stand-in service can afford.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
    if (writers_) {
        // The pool copies the log back itself (see CheckpointWhenDue); alone, SQLite's automatic
        // checkpoint does.
        sqlite3_wal_hook(db_, &NoteLogLength, this);
    }
    Migrate();
}

Database::~Database() {
    for (auto& [text, statements] : idle_) {
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db_);
}

void Database::Exec(std::string_view sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "failed";
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

Statement Database::Prepare(std::string_view sql) {
    auto kept = idle_.find(sql);
    if (kept == idle_.end()) {
        kept = idle_.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
    }
    std::vector<sqlite3_stmt*>& home = kept->second;
    if (!home.empty()) {
        sqlite3_stmt* statement = home.back();
        home.pop_back();
        return Statement(home, statement);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK) {
        Fail(db_, "prepare");
    }
    return Statement(home, statement);
}

int Database::NoteLogLength(void* self, sqlite3* /*db*/, const char* /*name*/, int pages) {
    static_cast<Database*>(self)->log_pages_ = pages;
    return SQLITE_OK;
}

void Database::CheckpointWhenDue() {
    if (log_pages_ < kCheckpointPages) {
        return;
    }
    log_pages_ = 0;
    // Run while the pool's other writers wait for the writers' lock, so that no commit comes
    // between: the copy reaches the log's end, and once the readers of the old log are done
    // (the busy handler waits for them; new readers read the file) the next writer starts the
    // log afresh. A passive copy after the lock never catches up with writers that keep
    // appending, nor with readers that always overlap: the log would grow without end. The wait
    // for readers is kept short, since a reader might itself wait for the writers' lock; a
    // checkpoint that gives up is tried again a thousand pages later.
    sqlite3_busy_handler(db_, &WaitForReaders, nullptr);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyWaitMs);
}

int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::Changes() const {
    return sqlite3_changes(db_);
}

void Database::Migrate() {
    // The version is read inside the transaction, so that connections opened together upgrade
    // the file once.
    const auto steps = SchemaSteps();
    for (;;) {
        Transaction transaction(*this);
        int64_t version = 0;
        if (Statement query = Prepare("PRAGMA user_version"); query.Step()) {
            version = query.Int(0);
        }
        if (version > static_cast<int64_t>(steps.size())) {
            throw DatabaseError("the database is of a newer schema than this program");
        }
        if (version == static_cast<int64_t>(steps.size())) {
            return;
        }
        Exec(steps[static_cast<std::size_t>(version)]);
        Exec("PRAGMA user_version=" + std::to_string(version + 1));
        transaction.Commit();
    }
}

ConnectionPool::ConnectionPool(std::string path)
    : path_(std::move(path)), serial_([] {
          static std::atomic<uint64_t> pools{0};
          return ++pools;
      }()) {}

Database& ConnectionPool::ForThisThread() {
    // The thread's connection of the pool it last used, which a web thread always uses.
    thread_local uint64_t last_pool = 0;
    thread_local Database* last_connection = nullptr;
    if (last_pool == serial_) {
        return *last_connection;
    }
    std::lock_guard lock(mutex_);
    std::unique_ptr<Database>& connection = connections_[std::this_thread::get_id()];
    if (!connection) {
        connection = std::make_unique<Database>(path_, &writers_);
    }
    last_pool = serial_;
    last_connection = connection.get();
    return *connection;
}

Statement::~Statement() {
    if (statement_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        home_->push_back(statement_);
    }
}

Statement::Statement(Statement&& other) noexcept
    : home_(other.home_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

void Statement::Fail(std::string_view what) const {
    local_service::Fail(sqlite3_db_handle(statement_), what);
}

Statement& Statement::Bind(int index, std::string_view text) {
    return BindText(index, text, true);
}

Statement& Statement::BindKept(int index, std::string_view text) {
    return BindText(index, text, false);
}

Statement& Statement::BindText(int index, std::string_view text, bool copy) {
    if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          copy ? SQLITE_TRANSIENT : SQLITE_STATIC) != SQLITE_OK) {
        Fail("bind");
    }
    return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        Fail("bind");
    }
    return *this;
}

bool Statement::Step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        Fail("step");
    }
    return false;
}

void Statement::Run() {
    while (Step()) {
    }
}

std::string Statement::Text(int column) const {
    return std::string(View(column));
}

std::string_view Statement::View(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (!text) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(statement_, column);
}

Transaction::Transaction(Database& db) : db_(db) {
    // Found before the lock is taken, as it is waited for.
    Statement begin = db_.Prepare("BEGIN IMMEDIATE");
    if (db_.writers_) {
        writing_ = std::unique_lock(*db_.writers_);
    }
    begin.Run();
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.Prepare("ROLLBACK").Run();
        } catch (const DatabaseError&) {
            // Nothing more can be done: the connection rolls back on its own when it closes.
        }
    }
}

void Transaction::Commit() {
    db_.Prepare("COMMIT").Run();
    done_ = true;
    db_.CheckpointWhenDue();
    StopWriting();
}

void Transaction::CommitAndKeepReading(const std::function<void()>& committed) {
    db_.Prepare("COMMIT").Run();
    if (committed) {
        committed();
    }
    db_.CheckpointWhenDue();
    StopWriting();
    db_.Prepare("BEGIN DEFERRED").Run();
}

void Transaction::StopWriting() {
    if (writing_.owns_lock()) {
        writing_.unlock();
    }
}

}  // namespace torvex::local_service
