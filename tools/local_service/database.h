#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace torvex::local_service {

// A failed SQLite call; the operation that met it is rolled back and refused.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

// One SQLite database file, used by one thread at a time (the caller serialises).
class Database {
public:
    // Opens or creates the file and brings its schema to the current version.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(std::string_view sql);
    Statement Prepare(std::string_view sql);
    int64_t LastInsertId() const;
    int Changes() const;

private:
    friend class Statement;
    void Migrate();

    sqlite3* db_ = nullptr;
};

// One prepared statement. Bind positions count from 1 in the order of the "?" marks.
class Statement {
public:
    Statement(Database& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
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
    bool IsNull(int column) const;
    int64_t Int(int column) const;

private:
    void BindOne(int index, std::string_view text) { Bind(index, text); }
    void BindOne(int index, const std::string& text) { Bind(index, std::string_view(text)); }
    void BindOne(int index, const char* text) { Bind(index, std::string_view(text)); }
    template <std::integral Number>
    void BindOne(int index, Number value) {
        Bind(index, static_cast<int64_t>(value));
    }

    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction; rolled back on destruction unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace torvex::local_service
