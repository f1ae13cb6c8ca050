#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_event.h"

namespace torvex {

// CEV_FEED_ADDED (the id of the feed the service registered, empty for a refreshed feed) or
// CEV_FEED_DELETED (the id of the unsubscribed feed).
class FeedEvent : public CoreEvent {
public:
    FeedEvent(uint32_t type, std::string feed_id) : CoreEvent(type), id(std::move(feed_id)) {}

    std::string id;
};

}  // namespace torvex
