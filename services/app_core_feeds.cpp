// The RSS feeds of the session: the subscription conversation with the service, the fetches of
// the feed store and their answers, and the refresh timer.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "core/commands/timer_service.h"
#include "core/web_answer_table.h"
#include "service/http_request.h"
#include "service/http_request_registry.h"
#include "service/web_operations.h"
#include "services/feed_commands.h"
#include "services/feed_event.h"
#include "services/feed_store.h"
#include "services/feed_subscription.h"
#include "services/rss_parser.h"

namespace torvex {
namespace {

// The request type the screen's reports name; the user interface shows "ADDRSS" for it.
constexpr int32_t kFeedResultType = WEB_FETCH_NEW_FEED;
// The URL did not give an RSS document on either fetch.
constexpr int32_t kResultNotRss = 998;

}  // namespace

// The preview and fetch commands both carry a FeedFetchCommand, so only the code tells the first
// fetch from the second, and with it which parser reads the answer.
void RegisterFeedCommands(CommandTable& table) {
    table.Register(CMD_PREVIEW_FEED, &AppCore::SendFetchNewFeedRequest);
    table.Register(CMD_FETCH_FEED, &AppCore::SendRefetchNewFeedRequest);
    table.Register(CMD_ADD_FEED, &AppCore::SendAddFeedRequest);
    table.Register(CMD_DELETE_FEED, &AppCore::SendDeleteFeedRequest);
}

// The store's lock is still held on return, so each call needs a matching UnlockFeeds. Without a
// store both do nothing.
void AppCore::LockFeeds() {
    if (feed_store_) {
        feed_store_->Lock();
    }
}

void AppCore::UnlockFeeds() {
    if (feed_store_) {
        feed_store_->Unlock();
    }
}

// No copy is made here: the pointer leads to the store's own map and must not outlive the store.
// It is null when there is no store.
const std::map<std::string, std::unique_ptr<Feed>>* AppCore::GetFeedMap() {
    return feed_store_ ? &feed_store_->Feeds() : nullptr;
}

bool AppCore::HasFeedUrl(std::string_view url) {
    return feed_store_ && feed_store_->HasFeedUrl(url);
}

void AppCore::FetchNextFeed() {
    if (feed_store_) {
        feed_store_->FetchNext();
    }
}

void AppCore::QueueSignInFeeds(const std::vector<PendingFeed>& feeds) {
    if (feed_store_) {
        feed_store_->QueueFeeds(feeds, false);
    }
}

// Starts the whole subscription, not just a look at the feed. The answer goes to ParseNewFeed,
// which either posts the addition at once or posts a second fetch whose answer goes to
// ParseFetchedFeed. The addition's answer then reaches ParseAddFeedResponse, which is where the
// feed enters the store.
void AppCore::PreviewFeed(const std::string& url) {
    if (worker_) {
        worker_->Post(std::make_unique<FeedFetchCommand>(CMD_PREVIEW_FEED, url));
    }
}

// The session id is copied now, when the command is posted. The feed leaves the store only when
// the service's answer names it, in ParseDeleteFeedResponse.
void AppCore::DeleteFeed(const std::string& feed_id) {
    if (worker_) {
        worker_->Post(std::make_unique<DeleteFeedCommand>(feed_id, own_profile_.sid));
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void AppCore::SendFetchNewFeedRequest(FeedFetchCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_FETCH_NEW_FEED;
    spec.url = command.url;
    // The tag comes back with the answer and gives ParseNewFeed the URL the user entered.
    spec.tag = command.url;
    // The order of the tests matters: the registry and the worker are dereferenced only once both
    // are known to exist.
    if (!requests_ || !worker_ || !StartWebRequest(*requests_, *worker_, std::move(spec))) {
        ReportResult(false, kResultNeverStarted, kFeedResultType);
    }
}

void AppCore::SendRefetchNewFeedRequest(FeedFetchCommand& command) {
    WebRequestSpec spec;
    // This type sends the answer to ParseFetchedFeed, which never fetches again, so a URL gets two
    // tries at most. Failures are still reported under kFeedResultType, so the screen sees one
    // type for both fetches.
    spec.type = WEB_REFETCH_NEW_FEED;
    spec.url = command.url;
    spec.tag = command.url;
    if (!requests_ || !worker_ || !StartWebRequest(*requests_, *worker_, std::move(spec))) {
        ReportResult(false, kResultNeverStarted, kFeedResultType);
    }
}

void AppCore::SendAddFeedRequest(AddFeedCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_ADD_FEED;
    spec.url = configuration_.Plain(kConfigServiceAddress) +
               configuration_.Plain(FindWebOperation(WEB_ADD_FEED)->paths[0]);
    spec.body = AddFeedBody(command.sid, command.aid, command.url);
    // The document already fetched travels as the tag, so ParseAddFeedResponse can store the feed
    // with its text and needs no further fetch. The move leaves the command's text used up.
    spec.tag = std::move(command.text);
    if (!requests_ || !worker_ || !StartWebRequest(*requests_, *worker_, std::move(spec))) {
        ReportResult(false, kResultNeverStarted, kFeedResultType);
    }
}

void AppCore::SendDeleteFeedRequest(DeleteFeedCommand& command) {
    if (!requests_ || !worker_) {
        return;
    }
    WebRequestSpec spec;
    spec.type = WEB_DELETE_FEED;
    spec.url = configuration_.Plain(kConfigServiceAddress) +
               configuration_.Plain(FindWebOperation(WEB_DELETE_FEED)->paths[0]);
    spec.body = DeleteFeedBody(command.sid, command.id);
    // A deletion that cannot be sent is dropped without a word; the feed stays.
    StartWebRequest(*requests_, *worker_, std::move(spec));
}

// ---------------------------------------------------------------------------------------------
// Answers

void RegisterFeedAnswerReaders(WebAnswerTable& table) {
    // The reader returns true whatever was fetched, because ParseNewFeed handles a document that
    // is not RSS by itself.
    table.Register(WEB_FETCH_NEW_FEED, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        core.ParseNewFeed(answer.text, answer.tag);
        return true;
    });
    table.Register(WEB_REFETCH_NEW_FEED, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        core.ParseFetchedFeed(answer.text, answer.tag);
        return true;
    });
    // A refusal is reported by the dispatcher's row for this operation.
    table.Register(WEB_ADD_FEED, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseAddFeedResponse(answer.text, answer.tag);
    });
    table.Register(WEB_DELETE_FEED, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteFeedResponse(answer.text);
    });
    table.Register(WEB_REFRESH_FEED, [](AppCore& core, const WebAnswer& answer, int32_t&) {
        core.OnFeedRefreshed(answer.tag, answer.url, answer.text);
        return true;
    });
}

void AppCore::ParseNewFeed(const std::string& answer, const std::string& entered_url) {
    if (!feed_store_) {
        ReportResult(false, kResultNeverStarted, kFeedResultType);
        return;
    }
    if (!worker_) {
        return;
    }
    // Both branches use the derived URL: it is what gets subscribed when the answer is RSS, and
    // what the second fetch asks for when it is not.
    std::string url = DerivedFeedUrl(entered_url);
    if (IsRssDocument(answer)) {
        worker_->Post(std::make_unique<AddFeedCommand>(own_profile_.aid, own_profile_.sid,
                                                       std::move(url), answer));
    } else {
        worker_->Post(std::make_unique<FeedFetchCommand>(CMD_FETCH_FEED, std::move(url)));
    }
}

void AppCore::ParseFetchedFeed(const std::string& answer, const std::string& url) {
    if (!feed_store_) {
        ReportResult(false, kResultNeverStarted, kFeedResultType);
        return;
    }
    if (!IsRssDocument(answer)) {
        ReportResult(false, kResultNotRss, kFeedResultType);
        return;
    }
    if (worker_) {
        worker_->Post(
            std::make_unique<AddFeedCommand>(own_profile_.aid, own_profile_.sid, url, answer));
    }
}

bool AppCore::ParseAddFeedResponse(const std::string& answer, const std::string& feed_text) {
    const FeedServiceAnswer read = ReadFeedServiceAnswer(answer);
    if (!feed_store_) {
        return false;
    }
    // What came before a refusal has taken effect at the service, so it is kept here too.
    for (const PendingFeed& feed : read.feeds) {
        // Each feed the answer names gets the same text, that of the one document fetched before
        // the addition.
        feed_store_->AddFeed(feed.id, feed.url, feed_text);
    }
    if (!read.ok) {
        return false;
    }
    // The event names the last feed of the answer: for ids 4 and 9 it carries 9. An accepted
    // answer that names no feed still posts the event, with an empty id.
    PostEvent<FeedEvent>(CEV_FEED_ADDED, read.feeds.empty() ? "" : read.feeds.back().id);
    return true;
}

bool AppCore::ParseDeleteFeedResponse(const std::string& answer) {
    const FeedServiceAnswer read = ReadFeedServiceAnswer(answer);
    if (!feed_store_) {
        return false;
    }
    // Feeds are removed before the verdict is looked at, so those listed in a refused answer go
    // too, with one event for each.
    for (const PendingFeed& feed : read.feeds) {
        feed_store_->RemoveFeed(feed.id, true);
        PostEvent<FeedEvent>(CEV_FEED_DELETED, feed.id);
    }
    // An answer that is accepted but names no feed counts as a failure.
    return read.ok && !read.feeds.empty();
}

void AppCore::OnFeedRefreshed(const std::string& feed_id, const std::string& url,
                              const std::string& answer) {
    if (!feed_store_) {
        return;
    }
    // The new text is stored before the next fetch is asked for, so each refresh answer leads on
    // to the next feed. The event follows last, when the store already holds the text.
    feed_store_->AddFeed(feed_id, url, answer);
    feed_store_->FetchNext();
    PostEvent<FeedEvent>(CEV_FEED_ADDED, std::string());
}

}  // namespace torvex
