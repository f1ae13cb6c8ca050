#include "foundation/make_uuid.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "foundation/md5.h"

namespace torvex {
namespace {

// 100-nanosecond intervals from 15 October 1582 to 1 January 1601.
constexpr uint64_t kGregorianToFileTime = 5748192000000000ull;
// 100-nanosecond intervals from 1 January 1601 to 1 January 1970.
constexpr uint64_t kFileTimeToUnix = 116444736000000000ull;
constexpr uint16_t kMaxPerTick = 1024;

}  // namespace

uint64_t SystemUuidClock() {
    const auto since_unix = std::chrono::system_clock::now().time_since_epoch();
    return kFileTimeToUnix +
           std::chrono::duration_cast<std::chrono::duration<uint64_t, std::ratio<1, 10000000>>>(
               since_unix)
               .count();
}

UuidGenerator::UuidGenerator(UuidClock clock) : clock_(std::move(clock)) {}

uint64_t UuidGenerator::CurrentTime() {
    for (;;) {
        const uint64_t now = clock_();
        if (now != last_system_time_) {
            tick_count_ = 0;
            last_system_time_ = now;
            return now + kGregorianToFileTime;
        }
        if (tick_count_ < kMaxPerTick) {
            ++tick_count_;
            return now + tick_count_ + kGregorianToFileTime;
        }
    }
}

void UuidGenerator::SetUp() {
    last_timestamp_ = CurrentTime();

    // Anything that tells this machine and moment apart from others will do.
    struct {
        struct sysinfo system;
        uint64_t clock;
        timespec realtime;
        timespec monotonic;
        pid_t pid;
        char host[64];
    } machine;
    std::memset(&machine, 0, sizeof machine);
    sysinfo(&machine.system);
    machine.clock = last_timestamp_;
    clock_gettime(CLOCK_REALTIME, &machine.realtime);
    clock_gettime(CLOCK_MONOTONIC, &machine.monotonic);
    machine.pid = getpid();
    gethostname(machine.host, sizeof machine.host - 1);

    Md5Context context;
    Md5Init(context);
    Md5Update(context, &machine, sizeof machine);
    uint8_t digest[16];
    Md5Final(digest, context);
    // The multicast bit marks a node that is no network card's address.
    digest[0] |= 0x80;
    std::memcpy(node_, digest, sizeof node_);

    std::random_device random;
    clock_sequence_ = static_cast<uint16_t>(random());
    set_up_ = true;
}

void UuidGenerator::Make(char* buffer) {
    std::lock_guard lock(mutex_);
    if (!set_up_) {
        SetUp();
    }
    const uint64_t timestamp = CurrentTime();
    if (timestamp < last_timestamp_) {
        // The clock was set back: a new sequence keeps the identifiers apart.
        ++clock_sequence_;
    }
    std::snprintf(buffer, kTextSize, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(timestamp & 0xffffffff),
                  static_cast<unsigned>((timestamp >> 32) & 0xffff),
                  static_cast<unsigned>(((timestamp >> 48) & 0x0fff) | 0x1000),
                  static_cast<unsigned>(((clock_sequence_ >> 8) & 0x3f) | 0x80),
                  static_cast<unsigned>(clock_sequence_ & 0xff), node_[0], node_[1], node_[2],
                  node_[3], node_[4], node_[5]);
    last_timestamp_ = timestamp;
}

void MakeUuid(char* buffer) {
    static UuidGenerator generator;
    generator.Make(buffer);
}

std::string NewUuidString() {
    char text[UuidGenerator::kTextSize];
    MakeUuid(text);
    return text;
}

}  // namespace torvex
