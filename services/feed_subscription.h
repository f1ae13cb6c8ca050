#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/feed.h"

namespace torvex {

// The address a subscription is registered under, from the address the user entered: up to the
// first "/" behind "://", that "/", and the rest. Without a "/" behind "://" only "/" is left.
std::string DerivedFeedUrl(std::string_view entered);

// Form bodies of the add-feed and delete-feed operations.
std::string AddFeedBody(std::string_view session_id, std::string_view account_id,
                        std::string_view feed_url);
std::string DeleteFeedBody(std::string_view session_id, std::string_view feed_id);

// What an add-feed or delete-feed answer says: the "RSS" children ("id", and "Feed" for adding)
// read in document order up to the first "err" child. ok is false when an "err" child came,
// or the answer is no XML document.
struct FeedServiceAnswer {
    bool ok = false;
    std::vector<PendingFeed> feeds;  // id and registered address
};
FeedServiceAnswer ReadFeedServiceAnswer(const std::string& answer);

}  // namespace torvex
