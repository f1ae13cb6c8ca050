#include "transfer/file_send_rule.h"

#include "foundation/text_helpers.h"

namespace torvex {

int32_t FileSendRefusal(const std::string& path) {
    constexpr int32_t kUnableToSendId = 10270;
    constexpr int32_t kLargerThanAllowedId = 10306;
    const int32_t size = GetFileSize(path);
    if (size < 0) {
        return kUnableToSendId;
    }
    return size > kLargestFileToSend ? kLargerThanAllowedId : 0;
}

}  // namespace torvex
