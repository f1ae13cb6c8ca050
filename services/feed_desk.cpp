/*
 * Carries out the previewing, adding, deleting and refreshing of the user's feeds. A user's step
 * is posted as a command, its handler turns it into a web request, and the method for the answer
 * updates the store, reports a result or posts the next command. Refreshing is a chain in which
 * the answer for one queued feed starts the fetch of the next. Methods take their own shared
 * reference through Store, so a Reset on another thread cannot free the store while they use it.
 * lock_ guards that pointer and the feeds kept during sign-in.
 */
#include "services/feed_desk.h"

#include <optional>
#include <utility>

#include "commands/command_codes.h"
#include "commands/command_table.h"
#include "commands/report_callbacks.h"
#include "commands/timer_service.h"
#include "commands/timer_work.h"
#include "foundation/configuration_texts.h"
#include "services/feed_event.h"
#include "services/feed_subscription.h"
#include "services/rss_parser.h"

namespace torvex {
namespace {

// The request type the screen's reports name; the user interface shows "ADDRSS" for it.
constexpr int32_t kFeedResultType = WEB_FETCH_NEW_FEED;
// The URL did not give an RSS document on either fetch.
constexpr int32_t kResultNotRss = 998;

}  // namespace

// Keeps the store locked for the reader's whole life. The shared ownership makes sure that the
// store still exists for the Unlock, even after a Reset.
FeedsReader::FeedsReader(std::shared_ptr<FeedStore> store) : store_(std::move(store)) {
    if (store_) {
        store_->Lock();
    }
}

FeedsReader::~FeedsReader() {
    if (store_) {
        store_->Unlock();
    }
}

// Null without a store. The map may be used only while this reader lives, since its destructor
// gives up the lock.
const FeedStore::FeedMap* FeedsReader::Feeds() const {
    return store_ ? &store_->Feeds() : nullptr;
}

void FeedDesk::Start(std::unique_ptr<FeedStore> store) {
    std::lock_guard lock(lock_);
    store_ = std::move(store);
}

void FeedDesk::Reset() {
    std::shared_ptr<FeedStore> ended;
    {
        std::lock_guard lock(lock_);
        // Swapped out, so that a store whose last owner this is gets destroyed after lock_ is
        // released.
        ended.swap(store_);
    }
    // Freed here, or by the last reader or use that still holds it.
}

std::shared_ptr<FeedStore> FeedDesk::Store() const {
    std::lock_guard lock(lock_);
    return store_;
}

// --- The store ---

FeedsReader FeedDesk::Read() const {
    return FeedsReader(Store());
}

bool FeedDesk::HasFeedUrl(std::string_view url) {
    const std::shared_ptr<FeedStore> store = Store();
    return store && store->HasFeedUrl(url);
}

void FeedDesk::FetchNext() {
    if (const std::shared_ptr<FeedStore> store = Store()) {
        FetchNextOf(*store);
    }
}

// Takes one feed off the queue and requests it, with its id as the tag; an empty queue ends the
// chain. OnFeedRefreshed calls this again for the feed after it.
void FeedDesk::FetchNextOf(FeedStore& store) {
    std::optional<PendingFeed> next = store.TakeNext();
    if (!next) {
        return;
    }
    WebRequestSpec spec;
    spec.type = WEB_REFRESH_FEED;
    spec.url = std::move(next->url);
    spec.tag = std::move(next->id);
    // A fetch that cannot start is dropped; the feed waits for the next refresh.
    host_->StartRequest(std::move(spec));
}

void FeedDesk::RefreshAll() {
    if (const std::shared_ptr<FeedStore> store = Store(); store && store->RefreshAll()) {
        FetchNextOf(*store);
    }
}

// Only queues the feeds; FetchNext gets the chain going.
void FeedDesk::QueueSignInFeeds(const std::vector<PendingFeed>& feeds) {
    if (const std::shared_ptr<FeedStore> store = Store()) {
        store->QueueFeeds(feeds);
    }
}

void FeedDesk::KeepSignInFeed(const std::string& id, const std::string& url) {
    std::lock_guard lock(lock_);
    // emplace keeps the first address of an id: after id 7 with address a, a second 7 with address
    // b changes nothing.
    sign_in_feeds_.emplace(id, url);
}

// The kept feeds are emptied in either case, so none are left over for the next sign-in; when read
// is false they are discarded. The lock ends with the swap because QueueSignInFeeds takes it again
// through Store.
void FeedDesk::HandOverSignInFeeds(bool read) {
    std::map<std::string, std::string> feeds;
    {
        std::lock_guard lock(lock_);
        feeds.swap(sign_in_feeds_);
    }
    if (!read || feeds.empty()) {
        return;
    }
    std::vector<PendingFeed> pending;
    for (auto& [id, url] : feeds) {
        pending.push_back(PendingFeed{id, url});
    }
    QueueSignInFeeds(pending);
}

// --- The user's steps and their requests ---

void FeedDesk::PreviewFeed(const std::string& url) {
    host_->Post(std::make_unique<FeedFetchCommand>(CMD_PREVIEW_FEED, url));
}

void FeedDesk::DeleteFeed(const std::string& feed_id) {
    host_->Post(std::make_unique<DeleteFeedCommand>(feed_id, host_->SessionIds().sid));
}

void FeedDesk::SendFetchNewFeedRequest(FeedFetchCommand& command) {
    FetchEnteredFeed(WEB_FETCH_NEW_FEED, command.url);
}

void FeedDesk::SendRefetchNewFeedRequest(FeedFetchCommand& command) {
    FetchEnteredFeed(WEB_REFETCH_NEW_FEED, command.url);
}

void FeedDesk::FetchEnteredFeed(WebRequestType type, const std::string& url) {
    WebRequestSpec spec;
    spec.type = type;
    spec.url = url;
    // The answer's reader needs the address the user entered.
    spec.tag = url;
    StartReported(std::move(spec));
}

void FeedDesk::SendAddFeedRequest(AddFeedCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_ADD_FEED;
    spec.url = OperationUrl(WEB_ADD_FEED);
    spec.body = AddFeedBody(command.sid, command.aid, command.url);
    // The document travels as the tag, so that the feed can be stored from it once the service has
    // answered, without another fetch. The move takes the text out of the command, which must not
    // be read for it afterwards.
    spec.tag = std::move(command.text);
    StartReported(std::move(spec));
}

void FeedDesk::SendDeleteFeedRequest(DeleteFeedCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_DELETE_FEED;
    spec.url = OperationUrl(WEB_DELETE_FEED);
    spec.body = DeleteFeedBody(command.sid, command.id);
    // A deletion that cannot be sent is dropped without a word; the feed stays.
    host_->StartRequest(std::move(spec));
}

// Reports only a request that could not start; otherwise the answer decides. The type is the same
// for each step, so the screen sees one operation.
void FeedDesk::StartReported(WebRequestSpec spec) {
    if (!host_->StartRequest(std::move(spec))) {
        host_->ReportResult(false, kResultNeverStarted, kFeedResultType);
    }
}

// The type must have an entry with at least one path in the table of web operations, since the
// lookup is used unchecked.
std::string FeedDesk::OperationUrl(WebRequestType type) const {
    return host_->ConfigurationText(kConfigServiceAddress) +
           host_->ConfigurationText(FindWebOperation(type)->paths[0]);
}

// --- Answers ---

void FeedDesk::ParseNewFeed(const std::string& answer, const std::string& entered_url) {
    if (!Store()) {
        host_->ReportResult(false, kResultNeverStarted, kFeedResultType);
        return;
    }
    // The derived address serves both cases: an RSS answer registers it, while another answer,
    // such as a web page, has it fetched as the second try, which ends in ParseFetchedFeed.
    std::string url = DerivedFeedUrl(entered_url);
    if (IsRssDocument(answer)) {
        const ServiceSession session = host_->SessionIds();
        host_->Post(
            std::make_unique<AddFeedCommand>(session.aid, session.sid, std::move(url), answer));
    } else {
        host_->Post(std::make_unique<FeedFetchCommand>(CMD_FETCH_FEED, std::move(url)));
    }
}

void FeedDesk::ParseFetchedFeed(const std::string& answer, const std::string& url) {
    if (!Store()) {
        host_->ReportResult(false, kResultNeverStarted, kFeedResultType);
        return;
    }
    // There is no third try: a second answer that is not RSS ends the attempt with 998.
    if (!IsRssDocument(answer)) {
        host_->ReportResult(false, kResultNotRss, kFeedResultType);
        return;
    }
    const ServiceSession session = host_->SessionIds();
    host_->Post(std::make_unique<AddFeedCommand>(session.aid, session.sid, url, answer));
}

// True only when the service accepted the request and a store is there. If the answer lists two
// feeds and then a refusal, both are stored with the text, but no event is delivered and the
// result is false. On success the event names the last feed, or has an empty id when none is
// listed.
bool FeedDesk::ParseAddFeedResponse(const std::string& answer, const std::string& feed_text) {
    const FeedServiceAnswer read = ReadFeedServiceAnswer(answer);
    const std::shared_ptr<FeedStore> store = Store();
    if (!store) {
        return false;
    }
    // What came before a refusal has taken effect at the service, so it is kept here too.
    for (const PendingFeed& feed : read.feeds) {
        store->AddFeed(feed.id, feed.url, feed_text);
    }
    if (!read.ok) {
        return false;
    }
    host_->Deliver(std::make_unique<FeedEvent>(CEV_FEED_ADDED,
                                               read.feeds.empty() ? "" : read.feeds.back().id));
    return true;
}

// Feeds the answer lists are removed, each with its own event, even if the answer is a refusal.
// The result is true only for an accepted answer that lists at least one feed, so an empty list
// counts as a failure.
bool FeedDesk::ParseDeleteFeedResponse(const std::string& answer) {
    const FeedServiceAnswer read = ReadFeedServiceAnswer(answer);
    const std::shared_ptr<FeedStore> store = Store();
    if (!store) {
        return false;
    }
    for (const PendingFeed& feed : read.feeds) {
        store->RemoveFeed(feed.id, true);
        host_->Deliver(std::make_unique<FeedEvent>(CEV_FEED_DELETED, feed.id));
    }
    return read.ok && !read.feeds.empty();
}

void FeedDesk::OnFeedRefreshed(const std::string& feed_id, const std::string& url,
                               const std::string& answer) {
    const std::shared_ptr<FeedStore> store = Store();
    // Without a store the chain ends here, with no event.
    if (!store) {
        return;
    }
    store->AddFeed(feed_id, url, answer);
    FetchNextOf(*store);
    // The id stays empty, unlike the event for a feed the user has just added, which names it.
    host_->Deliver(std::make_unique<FeedEvent>(CEV_FEED_ADDED, std::string()));
}

void FeedDesk::AddTimerWork(TimerWorkTable& timers) {
    // The work captures this desk, which must therefore outlive its entry in the timer table.
    timers.Add(kTimerRss, [this] { RefreshAll(); });
}

// Connects the posted commands with their requests; both fetch commands carry a FeedFetchCommand
// and differ only in the handler, which sets the request type and so tells the first try from the
// second.
void FeedDesk::RegisterCommands(CommandTable& table) {
    table.Register(CMD_PREVIEW_FEED, *this, &FeedDesk::SendFetchNewFeedRequest);
    table.Register(CMD_FETCH_FEED, *this, &FeedDesk::SendRefetchNewFeedRequest);
    table.Register(CMD_ADD_FEED, *this, &FeedDesk::SendAddFeedRequest);
    table.Register(CMD_DELETE_FEED, *this, &FeedDesk::SendDeleteFeedRequest);
}

}  // namespace torvex
