#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/subsystem_host.h"
#include "service/web_operations.h"
#include "services/feed.h"
#include "services/feed_commands.h"
#include "services/feed_store.h"

namespace torvex {

class CommandTable;
class TimerWorkTable;

namespace test {
class AppCoreProbe;
}

// The session's feeds held for reading: the store is kept alive and locked from the reader's
// making to its end, whatever the end of the session does meanwhile. Without a store it reads
// nothing.
class FeedsReader {
public:
    explicit FeedsReader(std::shared_ptr<FeedStore> store);
    ~FeedsReader();
    FeedsReader(FeedsReader&&) noexcept = default;
    FeedsReader& operator=(FeedsReader&&) = delete;

    // The feeds by id; null without a store.
    const FeedStore::FeedMap* Feeds() const;

private:
    std::shared_ptr<FeedStore> store_;
};

// The RSS feeds of a session: the feed store (made at sign-in, gone at the reset), the
// subscription conversation with the service, the fetches and their answers, and the feeds the
// sign-in answer names, kept while it is read. Without a store these do nothing (or answer false
// or null).
//
// The store has its lock, which a FeedsReader holds; every use of the store holds the store
// itself for its length, so that the reset, which only lets go of it, frees it after the last
// use. The desk's own lock guards which store the session has and the sign-in answer's feeds,
// which the answer fills while it holds the contact lock: the contact lock comes first. Neither
// desk lock is held while the host is called.
class FeedDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // A configuration text, deciphered: the service address and an operation's path.
        virtual std::string ConfigurationText(std::string_view name) const = 0;
    };

    explicit FeedDesk(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    FeedDesk(const FeedDesk&) = delete;
    FeedDesk& operator=(const FeedDesk&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);
    // Makes RefreshAll the feed timer's work.
    void AddTimerWork(TimerWorkTable& timers);

    // Takes the session's store.
    void Start(std::unique_ptr<FeedStore> store);
    // Forgets the store.
    void Reset();

    // The feeds, for as long as the reader lives.
    FeedsReader Read() const;
    bool HasFeedUrl(std::string_view url);
    // Fetches the first queued feed; each answer then fetches the next.
    void FetchNext();
    // Queues every stored feed again and starts fetching (the refresh timer).
    void RefreshAll();
    // Queues the subscriptions without fetching: the RSS screen or the timer starts the fetches.
    void QueueSignInFeeds(const std::vector<PendingFeed>& feeds);

    // The sign-in answer's subscriptions ("RSS": "FID" the id, "URL" the address); the first
    // address of an id wins.
    void KeepSignInFeed(const std::string& id, const std::string& url);
    // Queues what the sign-in answer kept when it was read, drops it when it failed.
    void HandOverSignInFeeds(bool read);

    // The user subscribes to the address entered, or unsubscribes a feed: each queues its first
    // step for the worker.
    void PreviewFeed(const std::string& url);
    void DeleteFeed(const std::string& feed_id);

    // The worker's builders of the feed commands.
    void SendFetchNewFeedRequest(FeedFetchCommand& command);
    void SendRefetchNewFeedRequest(FeedFetchCommand& command);
    void SendAddFeedRequest(AddFeedCommand& command);
    void SendDeleteFeedRequest(DeleteFeedCommand& command);

    // The answers (feed documents come as fetched, service answers unwrapped).
    void ParseNewFeed(const std::string& answer, const std::string& entered_url);
    void ParseFetchedFeed(const std::string& answer, const std::string& url);
    bool ParseAddFeedResponse(const std::string& answer, const std::string& feed_text);
    bool ParseDeleteFeedResponse(const std::string& answer);
    void OnFeedRefreshed(const std::string& feed_id, const std::string& url,
                         const std::string& answer);

private:
    // Tests look at the sign-in answer's feeds and the store's queue.
    friend class test::AppCoreProbe;

    // Fetches the address the user entered, as the first or the second try.
    void FetchEnteredFeed(WebRequestType type, const std::string& url);
    // Fetches the store's first queued feed, through the host like every request.
    void FetchNextOf(FeedStore& store);
    // Starts a request whose failure the screen hears of.
    void StartReported(WebRequestSpec spec);
    // The address of one of the service's own operations.
    std::string OperationUrl(WebRequestType type) const;

    // The session's store, held for one use; null without one.
    std::shared_ptr<FeedStore> Store() const;

    std::unique_ptr<Host> host_;
    mutable std::mutex lock_;
    std::shared_ptr<FeedStore> store_;
    std::map<std::string, std::string> sign_in_feeds_;
};

}  // namespace torvex
