#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace torvex::local_service {

// A failed SQLite call; the operation that met it is rolled back and refused.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// Stops SQLite counting the memory it holds, which it does under one lock of the whole process at
// every allocation and release, hundreds of times a sign-in: the serving threads, each on a
// connection of its own, would otherwise wait there for one another, each wait a sleep and a
// wake-up. Called once, before the process opens its first database.
void StopSqliteMemoryCount();

// One connection to an SQLite database file, used by one thread at a time. Each statement text is
// compiled once per connection and kept for its next use.
class Database {
public:
    // Opens or creates the file and brings its schema to the current version. The connections of
    // one process that share `writers` write one after another, taking it for each write
    // transaction: a writer waits for the one before it to end, rather than SQLite's sleeping and
    // trying again while the processor idles.
    explicit Database(const std::string& path, std::mutex* writers = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(std::string_view sql);
    // The statement compiled for this text, ready to bind; a second one while the first is in
    // use.
    Statement Prepare(std::string_view sql);
    int64_t LastInsertId() const;
    int Changes() const;

private:
    friend class Transaction;

    void Migrate();
    // The log's length after each commit, kept for CheckpointWhenDue.
    static int NoteLogLength(void* self, sqlite3* db, const char* name, int pages);
    // Copies the whole log back into the file once it has grown long: right after a commit,
    // outside any transaction, while the writers' lock is still held.
    void CheckpointWhenDue();

    sqlite3* db_ = nullptr;
    std::mutex* const writers_;
    int log_pages_ = 0;
    // Found by a hash of a text's length and its end: a sign-in looks up some thirty texts, many of
    // them sharing their first hundred characters, which an ordered map would compare again and
    // again. Their ends (the tables and conditions) tell them apart as well as the whole would,
    // and the hash reads a few dozen bytes of each instead of hundreds.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            constexpr std::size_t kEndBytes = 48;
            const std::string_view end =
                text.substr(text.size() - std::min(text.size(), kEndBytes));
            return std::hash<std::string_view>{}(end) ^ text.size();
        }
    };
    // Compiled statements not in use, by their text.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle_;
};

// A connection of its own for each thread that asks, all on one file: reads run side by side over
// the write-ahead log, and SQLite serialises the writes.
class ConnectionPool {
public:
    explicit ConnectionPool(std::string path);

    // Found without a lock once the thread has its connection.
    Database& ForThisThread();

private:
    const std::string path_;
    // Tells this pool from any other the thread has used, even one since gone at this address.
    const uint64_t serial_;
    // Taken by each connection's write transactions.
    std::mutex writers_;
    std::mutex mutex_;
    std::map<std::thread::id, std::unique_ptr<Database>> connections_;
};

// One prepared statement of a connection, given back to it when destroyed. Bind positions count
// from 1 in the order of the "?" marks.
class Statement {
public:
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
    // Binds a text that stays as it is until the statement is done with it, without a copy.
    Statement& BindKept(int index, std::string_view text);
    Statement& Bind(int index, int64_t value);
    // Binds each argument in turn from position 1.
    template <typename... Args>
    Statement& BindAll(const Args&... args) {
        int index = 0;
        (BindOne(++index, args), ...);
        return *this;
    }

    // True while a row is available.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    std::string Text(int column) const;
    // The text of a column of this row, valid until the next Step.
    std::string_view View(int column) const;
    bool IsNull(int column) const;
    int64_t Int(int column) const;

private:
    friend class Database;
    Statement(std::vector<sqlite3_stmt*>& home, sqlite3_stmt* statement)
        : home_(&home), statement_(statement) {}
    [[noreturn]] void Fail(std::string_view what) const;
    Statement& BindText(int index, std::string_view text, bool copy);

    void BindOne(int index, std::string_view text) { Bind(index, text); }
    void BindOne(int index, const std::string& text) { Bind(index, std::string_view(text)); }
    void BindOne(int index, const char* text) { Bind(index, std::string_view(text)); }
    template <std::integral Number>
    void BindOne(int index, Number value) {
        Bind(index, static_cast<int64_t>(value));
    }

    // Where the connection keeps the compiled statements of this text that are not in use.
    std::vector<sqlite3_stmt*>* home_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolled back on destruction unless committed. Holds the
// connection's writers' lock, when it has one, until its writing ends.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void Commit();
    // Commits what was written and goes on reading in a transaction of its own: other writers
    // wait no longer, and what is read after still comes from one state of the database.
    // `committed` runs right after the commit, before another writer of the connection's pool
    // may commit, so that what it tells others of the write is never overtaken by a later one.
    void CommitAndKeepReading(const std::function<void()>& committed = nullptr);

private:
    void StopWriting();

    Database& db_;
    std::unique_lock<std::mutex> writing_;
    bool done_ = false;
};

}  // namespace torvex::local_service
