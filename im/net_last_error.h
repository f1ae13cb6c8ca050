#pragma once

#include <cstdint>

// The failure codes of the plug-ins' network library. They keep the numbers plug-ins were written
// against (Win32 and Winsock), whatever the system's own errno values are, and live in a
// thread-local value that each failing call sets, the way the plug-in interface expects.
namespace torvex {

inline constexpr uint32_t kNetErrorNone = 0;
inline constexpr uint32_t kNetErrorInvalidFunction = 1;  // HTTP 405, 406
inline constexpr uint32_t kNetErrorNotFound = 2;         // HTTP 404
inline constexpr uint32_t kNetErrorAccessDenied = 5;     // refused by a proxy
inline constexpr uint32_t kNetErrorMalformed = 11;       // a truncated or malformed answer
inline constexpr uint32_t kNetErrorInvalidAccess = 12;   // SOCKS 4 answer 93
inline constexpr uint32_t kNetErrorBadData = 13;
inline constexpr uint32_t kNetErrorOutOfMemory = 14;
inline constexpr uint32_t kNetErrorGeneral = 31;
inline constexpr uint32_t kNetErrorEndOfStream = 38;
inline constexpr uint32_t kNetErrorDuplicate = 52;
inline constexpr uint32_t kNetErrorBadArgument = 87;
inline constexpr uint32_t kNetErrorBufferTooSmall = 111;
inline constexpr uint32_t kNetErrorNotSupported = 120;    // SOCKS 5 reply 7
inline constexpr uint32_t kNetErrorInvalidAddress = 487;  // SOCKS 5 reply 8
inline constexpr uint32_t kNetErrorSocksIdent = 1201;     // SOCKS 4 answer 92
inline constexpr uint32_t kNetErrorSocksMethod = 1343;    // SOCKS 5 method refused
inline constexpr uint32_t kNetErrorTimeout = 1460;
inline constexpr uint32_t kNetErrorAddressInUse = 10048;  // also: no port of a list could be used
inline constexpr uint32_t kNetErrorNetUnreachable = 10051;
inline constexpr uint32_t kNetErrorConnectionReset = 10054;
inline constexpr uint32_t kNetErrorConnectTimeout = 10060;
inline constexpr uint32_t kNetErrorRefused = 10061;
inline constexpr uint32_t kNetErrorHostUnreachable = 10065;
inline constexpr uint32_t kNetErrorHostNotFound = 11001;

// The calling thread's code, as the last failing library call left it.
uint32_t NetLastError();
void SetNetLastError(uint32_t code);

// Sets the code and answers the failure result: `return NetFail(87, 0);`.
inline intptr_t NetFail(uint32_t code, intptr_t result) {
    SetNetLastError(code);
    return result;
}

// The Winsock number of a system errno value; kNetErrorGeneral for one without a counterpart.
uint32_t SocketErrorCode(int errno_value);

// 0 for 2xx; 11 for 400; 5 for 401, 402, 403, 407; 2 for 404; 1 for 405, 406; 1460 for 408;
// 31 for any other status.
uint32_t HttpStatusToError(int32_t status);

}  // namespace torvex
