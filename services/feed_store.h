#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/q_lock.h"
#include "services/feed.h"

namespace torvex {

class CommandWorker;
class HttpRequestRegistry;

// The user's RSS subscriptions for one signed-in session: each subscription id the service gave
// maps to the feed its last fetch gave, and subscriptions waiting for a fetch are queued. Feeds
// are fetched one at a time: each answer, handed back through AddFeed, is followed by FetchNext,
// so the queue drains answer by answer.
//
// The store lock (re-entrant) guards the map and the queue. The worker changes them; the screen
// reads the map on the user-interface thread between Lock and Unlock.
class FeedStore {
public:
    // Map from feed id (ordered byte by byte) to the feed.
    using FeedMap = std::map<std::string, std::unique_ptr<Feed>>;

    // Both must outlive the store; the worker receives the answers of the store's fetches.
    FeedStore(CommandWorker* worker, HttpRequestRegistry* requests);
    virtual ~FeedStore() = default;

    FeedStore(const FeedStore&) = delete;
    FeedStore& operator=(const FeedStore&) = delete;

    void Lock() { lock_.Lock(); }
    void Unlock() { lock_.Unlock(); }
    // Read only between Lock and Unlock.
    const FeedMap& Feeds() const { return feeds_; }

    // Whether a stored feed was fetched from exactly this address (case-sensitive).
    bool HasFeedUrl(std::string_view url);

    // Parses the text as the feed of that id fetched from url and stores it in place of any feed
    // of that id, also when the text is no RSS document (the feed is then empty). Returns
    // whether it was one.
    bool AddFeed(const std::string& id, const std::string& url, const std::string& text);

    // Forgets the feed of that id, if any; take_lock is false for a caller holding the lock.
    void RemoveFeed(const std::string& id, bool take_lock);

    // Queues the subscriptions in list order and, when start is set, fetches the first. An
    // empty list does nothing at all.
    void QueueFeeds(const std::vector<PendingFeed>& list, bool start);

    // Queues every stored feed again, in id order, and starts fetching.
    virtual void RefreshAll();

    // Sends the fetch of the first queued subscription and takes it off the queue; a fetch that
    // cannot start is dropped. False when the queue is empty.
    bool FetchNext();

    std::size_t PendingCount();

private:
    CommandWorker* worker_;
    HttpRequestRegistry* requests_;
    qLock lock_;
    FeedMap feeds_;
    std::list<PendingFeed> pending_;
};

}  // namespace torvex
