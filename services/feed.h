#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// One entry of a channel. Texts are kept as the document gives them, after the XML reader's own
// entity decoding: nothing is trimmed or escaped here.
struct FeedItem {
    std::string title;
    std::string description;
    std::string link;
    std::string publication_date;
    // Kept apart, so that a feed cannot swap the title or the link shown for an item.
    std::string source;         // the text of "source": the channel the item came from
    std::string source_url;     // its "url" attribute
    std::string enclosure_url;  // the "url" attribute of "enclosure": a file attached to the item
};

// One subscribed RSS channel, as its last fetch gave it.
struct Feed {
    std::string title;
    std::string link;
    std::string description;
    std::string language;
    std::string copyright;
    std::string publication_date;  // shown as the feed's date
    std::string last_build_date;
    int32_t time_to_live = 0;     // minutes, as the channel's "ttl" gives it
    std::vector<FeedItem> items;  // in document order
    std::string feed_url;         // the address the feed was fetched from
    uint8_t parsed = 0;           // 1 when the last fetch gave an RSS document
};

// A subscription waiting for its fetch.
struct PendingFeed {
    std::string id;
    std::string url;

    bool operator==(const PendingFeed&) const = default;
};

}  // namespace torvex
