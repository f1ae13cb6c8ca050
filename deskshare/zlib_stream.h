#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace torvex {

// One deflate stream that lives as long as the connection it feeds: every call ends with a sync
// flush, so the peer's inflate stream can decode each piece as it arrives.
class DeflateStream {
public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool IsActive() const;
    // Method 8, window bits 15, memory level 9; the filtered strategy suits gradient data.
    bool Start(int level, bool filtered);
    int Level() const;
    bool SetLevel(int level, bool filtered);
    // Compresses all of input into output; the bytes produced, or -1 on an error, when input is
    // left over or when output filled up.
    long Compress(std::span<const uint8_t> input, std::span<uint8_t> output);
    void End();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The peer's side of a DeflateStream.
class InflateStream {
public:
    enum class Status { kOk, kNeedInput, kError };
    struct Result {
        Status status = Status::kError;
        std::size_t consumed = 0;
        std::size_t produced = 0;
    };

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool IsActive() const;
    bool Start();
    // Inflates with a sync flush. kNeedInput: no progress was possible without more input.
    Result Inflate(std::span<const uint8_t> input, std::span<uint8_t> output);
    void End();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex
