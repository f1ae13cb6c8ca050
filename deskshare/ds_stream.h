#pragma once

#include <cstddef>

namespace torvex {

// The byte stream the RFB codec reads from: a socket on the wire, memory in tests and fuzzing.
class DSInStream {
public:
    virtual ~DSInStream() = default;
    // Reads exactly length bytes; false when the stream ends or fails first.
    virtual bool ReadExact(void* buffer, std::size_t length) = 0;
};

// The byte stream encoders write leading parts of their output to.
class DSOutStream {
public:
    virtual ~DSOutStream() = default;
    // False when the stream has failed; encoders leave noticing that to the connection's owner.
    virtual bool Write(const void* buffer, std::size_t length) = 0;
};

}  // namespace torvex
