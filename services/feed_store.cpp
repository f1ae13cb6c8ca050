#include "services/feed_store.h"

#include <mutex>
#include <utility>

#include "service/web_operations.h"
#include "services/rss_parser.h"

namespace torvex {

FeedStore::FeedStore(CommandWorker* worker, HttpRequestRegistry* requests)
    : worker_(worker), requests_(requests) {}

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
    feed->parsed = ParseRssFeed(text, *feed) ? 1 : 0;
    const bool parsed = feed->parsed != 0;
    feeds_.insert_or_assign(id, std::move(feed));
    return parsed;
}

void FeedStore::RemoveFeed(const std::string& id, bool take_lock) {
    if (take_lock) {
        lock_.Lock();
    }
    feeds_.erase(id);
    if (take_lock) {
        lock_.Unlock();
    }
}

void FeedStore::QueueFeeds(const std::vector<PendingFeed>& list, bool start) {
    if (list.empty()) {
        return;
    }
    {
        std::lock_guard lock(lock_);
        pending_.insert(pending_.end(), list.begin(), list.end());
    }
    if (start) {
        FetchNext();
    }
}

void FeedStore::RefreshAll() {
    std::vector<PendingFeed> all;
    {
        std::lock_guard lock(lock_);
        for (const auto& [id, feed] : feeds_) {
            all.push_back({id, feed->feed_url});
        }
    }
    QueueFeeds(all, true);
}

bool FeedStore::FetchNext() {
    PendingFeed next;
    {
        std::lock_guard lock(lock_);
        if (pending_.empty()) {
            return false;
        }
        next = std::move(pending_.front());
        pending_.pop_front();
    }
    if (worker_ != nullptr && requests_ != nullptr) {
        WebRequestSpec spec;
        spec.type = WEB_REFRESH_FEED;
        spec.url = std::move(next.url);
        spec.tag = std::move(next.id);
        // A fetch that cannot start is dropped; the feed waits for the next refresh.
        StartWebRequest(*requests_, *worker_, std::move(spec));
    }
    return true;
}

std::size_t FeedStore::PendingCount() {
    std::lock_guard lock(lock_);
    return pending_.size();
}

}  // namespace torvex
