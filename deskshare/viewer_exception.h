#pragma once

#include <stdexcept>
#include <string>

namespace torvex {

// The viewer side's failures. Both end the viewer connection at its thread's edge.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& text) : std::runtime_error(text) {}
};

// Socket, clipboard and protocol failures.
class WarningException : public Exception {
public:
    using Exception::Exception;
};

// Buffers that could not be allocated.
class ErrorException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace torvex
