#include "deskshare/ds_memory_stream.h"

#include <cstring>

namespace torvex {

bool DSMemoryInStream::ReadExact(void* buffer, std::size_t length) {
    if (length > Remaining()) {
        position_ = data_.size();
        return false;
    }
    if (length > 0) {
        std::memcpy(buffer, data_.data() + position_, length);
    }
    position_ += length;
    return true;
}

bool DSMemoryOutStream::Write(const void* buffer, std::size_t length) {
    const auto* bytes_in = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), bytes_in, bytes_in + length);
    return true;
}

}  // namespace torvex
