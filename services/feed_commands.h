#pragma once

#include <string>
#include <utility>

#include "commands/core_command.h"

namespace torvex {

// CMD_PREVIEW_FEED and CMD_FETCH_FEED: fetch the address the user entered, first and second try.
class FeedFetchCommand : public CoreCommand {
public:
    FeedFetchCommand(uint32_t type, std::string feed_url)
        : CoreCommand(type), url(std::move(feed_url)) {}

    std::string url;
};

// CMD_ADD_FEED: register a fetched RSS document's address with the service.
class AddFeedCommand : public CoreCommand {
public:
    AddFeedCommand(std::string account_id, std::string session_id, std::string feed_url,
                   std::string feed_text)
        : CoreCommand(CMD_ADD_FEED),
          aid(std::move(account_id)),
          sid(std::move(session_id)),
          url(std::move(feed_url)),
          text(std::move(feed_text)) {}

    std::string aid;
    std::string sid;
    std::string url;
    std::string text;  // the RSS document fetched from url
};

// CMD_DELETE_FEED: unsubscribe a feed at the service.
class DeleteFeedCommand : public CoreCommand {
public:
    DeleteFeedCommand(std::string feed_id, std::string session_id)
        : CoreCommand(CMD_DELETE_FEED), id(std::move(feed_id)), sid(std::move(session_id)) {}

    std::string id;
    std::string sid;
};

}  // namespace torvex
