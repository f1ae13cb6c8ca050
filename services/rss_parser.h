#pragma once

#include <cstddef>
#include <string>

#include "services/feed.h"

namespace torvex {

// The largest feed document read; a longer text is not taken for a feed.
inline constexpr std::size_t kMaxFeedBytes = std::size_t{8} << 20;
// The items kept of one feed, the first ones in document order.
inline constexpr std::size_t kMaxFeedItems = 1000;
// The deepest element nesting read; RSS itself needs four levels.
inline constexpr std::size_t kMaxFeedNesting = 64;

// True for an XML document whose root element is "rss" (exact) with the version attribute
// "2.0", "0.91" or "0.92" (exact). False for anything else, a text longer than kMaxFeedBytes
// or nested deeper than kMaxFeedNesting included.
bool IsRssDocument(const std::string& text);

// Fills the feed from every "channel" element of an RSS document (a later channel's value
// overwrites an earlier one's, its items are appended) and returns true; returns false and
// fills nothing when IsRssDocument refuses the text. Items beyond kMaxFeedItems are dropped.
bool ParseRssFeed(const std::string& text, Feed& feed);

}  // namespace torvex
