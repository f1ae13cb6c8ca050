/*
 * Keeps the parsed feeds by id and a first-in, first-out queue of feeds waiting for a fetch.
 * RefreshAll copies the id and address of the stored feeds into the queue, TakeNext hands them
 * out, and AddFeed replaces the map entry with what the fetched text gave. One lock covers map and
 * queue.
 */
#include "services/feed_store.h"

#include <mutex>
#include <utility>

#include "services/rss_parser.h"

namespace torvex {

bool FeedStore::HasFeedUrl(std::string_view url) {
    std::lock_guard lock(lock_);
    for (const auto& [id, feed] : feeds_) {
        if (feed->feed_url == url) {
            return true;
        }
    }
    return false;
}

bool FeedStore::AddFeed(const std::string& id, const std::string& url, const std::string& text) {
    auto feed = std::make_unique<Feed>();
    feed->feed_url = url;
    std::lock_guard lock(lock_);
    // A text that fails to parse still replaces the stored feed but keeps its address, so
    // RefreshAll can queue it again.
    feed->parsed = ParseRssFeed(text, *feed) ? 1 : 0;
    // Read before the move below leaves feed null.
    const bool parsed = feed->parsed != 0;
    feeds_.insert_or_assign(id, std::move(feed));
    return parsed;
}

void FeedStore::RemoveFeed(const std::string& id, bool take_lock) {
    if (take_lock) {
        lock_.Lock();
    }
    // This destroys the Feed, so a pointer obtained from the map must not outlive the lock.
    feeds_.erase(id);
    if (take_lock) {
        lock_.Unlock();
    }
}

void FeedStore::QueueFeeds(const std::vector<PendingFeed>& list) {
    std::lock_guard lock(lock_);
    pending_.insert(pending_.end(), list.begin(), list.end());
}

bool FeedStore::RefreshAll() {
    std::lock_guard lock(lock_);
    for (const auto& [id, feed] : feeds_) {
        pending_.push_back({id, feed->feed_url});
    }
    return !feeds_.empty();
}

std::optional<PendingFeed> FeedStore::TakeNext() {
    std::lock_guard lock(lock_);
    if (pending_.empty()) {
        return std::nullopt;
    }
    PendingFeed next = std::move(pending_.front());
    pending_.pop_front();
    return next;
}

std::size_t FeedStore::PendingCount() {
    std::lock_guard lock(lock_);
    return pending_.size();
}

}  // namespace torvex
