// An answer of the web service: its envelope stripped, and the public address read from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app_core.h"
#include "service/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string answer(reinterpret_cast<const char*>(data), size);
    torvex::UnwrapServiceAnswer(answer);
    std::string nat_ip;
    torvex::AppCore::ParsePublicIpResponse(answer, nat_ip);
    return 0;
}
