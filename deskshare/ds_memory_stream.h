#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "deskshare/ds_stream.h"

namespace torvex {

// Reads from a block of memory that the caller keeps alive.
class DSMemoryInStream : public DSInStream {
public:
    explicit DSMemoryInStream(std::span<const uint8_t> data) : data_(data) {}

    bool ReadExact(void* buffer, std::size_t length) override;
    std::size_t Remaining() const { return data_.size() - position_; }

private:
    std::span<const uint8_t> data_;
    std::size_t position_ = 0;
};

// Collects everything written to it.
class DSMemoryOutStream : public DSOutStream {
public:
    bool Write(const void* buffer, std::size_t length) override;

    std::vector<uint8_t> bytes;
};

}  // namespace torvex
