#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace torvex {

// The system time in 100-nanosecond intervals since 1 January 1601, UTC.
using UuidClock = std::function<uint64_t()>;
uint64_t SystemUuidClock();

// Time-based identifiers (RFC 4122 version 1) whose node is drawn from a digest of machine data,
// kept in memory only: a new generator draws a new node and clock sequence. At most 1025
// identifiers are made per clock reading; the next one waits for the clock to move on.
class UuidGenerator {
public:
    static constexpr size_t kTextSize = 37;  // 36 characters and a NUL

    explicit UuidGenerator(UuidClock clock = SystemUuidClock);

    // Writes "xxxxxxxx-xxxx-1xxx-yxxx-xxxxxxxxxxxx" in lower-case hex and a NUL.
    void Make(char* buffer);

private:
    uint64_t CurrentTime();
    void SetUp();

    UuidClock clock_;
    std::mutex mutex_;
    bool set_up_ = false;
    uint64_t last_timestamp_ = 0;
    uint64_t last_system_time_ = 0;
    uint16_t tick_count_ = 0;
    uint16_t clock_sequence_ = 0;
    uint8_t node_[6] = {};
};

// A new identifier from the process-wide generator, into a buffer of at least 37 bytes.
void MakeUuid(char* buffer);
// The same as a text.
std::string NewUuidString();

}  // namespace torvex
