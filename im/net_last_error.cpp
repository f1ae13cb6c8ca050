/*
 * Keeps the failure code of each thread and translates system errno values and HTTP statuses into
 * the numbers plug-ins expect. The translators only return a code; storing it is a separate step,
 * which callers usually take through NetFail. Reading the code does not clear it.
 */
#include "im/net_last_error.h"

#include <cerrno>

namespace torvex {
namespace {

// One value per thread, so a failure on one thread cannot overwrite the code another is about to
// read. It starts at 0 in each new thread.
thread_local uint32_t last_error = kNetErrorNone;

}  // namespace

uint32_t NetLastError() {
    return last_error;
}

void SetNetLastError(uint32_t code) {
    last_error = code;
}

// A table is needed because the numbers follow no common offset: on Linux EINTR is 4 and becomes
// 10004, but ECONNREFUSED is 111 and becomes 10061.
uint32_t SocketErrorCode(int errno_value) {
    switch (errno_value) {
        case 0:
            return kNetErrorNone;
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
            return 10024;
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EMSGSIZE:
            return 10040;
        case EOPNOTSUPP:
            return 10045;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return kNetErrorAddressInUse;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return kNetErrorNetUnreachable;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
        // Sending to a connection the peer has closed gives EPIPE here, and plug-ins see it as a
        // reset connection.
        case EPIPE:
            return kNetErrorConnectionReset;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
            return 10058;
        case ETIMEDOUT:
            return kNetErrorConnectTimeout;
        case ECONNREFUSED:
            return kNetErrorRefused;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return kNetErrorHostUnreachable;
        case ENOMEM:
            return kNetErrorOutOfMemory;
        default:
            return kNetErrorGeneral;
    }
}

uint32_t HttpStatusToError(int32_t status) {
    // Only 2xx counts as success; a redirect such as 302 falls through to the general error 31.
    if (status >= 200 && status <= 299) {
        return kNetErrorNone;
    }
    switch (status) {
        case 400:
            return kNetErrorMalformed;
        case 401:
        case 402:
        case 403:
        case 407:
            return kNetErrorAccessDenied;
        case 404:
            return kNetErrorNotFound;
        case 405:
        case 406:
            return kNetErrorInvalidFunction;
        case 408:
            return kNetErrorTimeout;
        default:
            return kNetErrorGeneral;
    }
}

}  // namespace torvex
