// Reads arbitrary bytes as a fetched feed and as the service's answer about a subscription.

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/feed.h"
#include "services/feed_subscription.h"
#include "services/rss_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    torvex::Feed feed;
    torvex::ParseRssFeed(text, feed);
    torvex::ReadFeedServiceAnswer(text);
    return 0;
}
