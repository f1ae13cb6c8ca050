#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/q_lock.h"
#include "services/feed.h"

namespace torvex {

// The user's RSS subscriptions for one signed-in session: each subscription id the service gave
// maps to the feed its last fetch gave, and subscriptions waiting for a fetch are queued. Its
// owner fetches them one at a time: each answer, handed back through AddFeed, is followed by the
// fetch of the next one it takes, so the queue drains answer by answer.
//
// The store lock (re-entrant) guards the map and the queue. The worker changes them; the screen
// reads the map on the user-interface thread between Lock and Unlock.
class FeedStore {
public:
    // Map from feed id (ordered byte by byte) to the feed.
    using FeedMap = std::map<std::string, std::unique_ptr<Feed>>;

    FeedStore() = default;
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

    // Queues the subscriptions in list order.
    void QueueFeeds(const std::vector<PendingFeed>& list);

    // Queues every stored feed again, in id order; false when none is stored.
    virtual bool RefreshAll();

    // Takes the first queued subscription off the queue, to be fetched; none when the queue is
    // empty.
    std::optional<PendingFeed> TakeNext();

    std::size_t PendingCount();

private:
    qLock lock_;
    FeedMap feeds_;
    std::list<PendingFeed> pending_;
};

}  // namespace torvex
