/*
 * Passes the RSS screen's calls on to the hub's feed desk. The feed map can be read only between
 * LockFeeds and UnlockFeeds, which create and release the reader kept in this object; the other
 * calls go straight to the desk and do not use that reader.
 */
#include "app/screen_cores/rss_screen_core.h"

#include "core/app_core.h"

namespace torvex {

RssScreenCore::RssScreenCore(AppCore& core) : desks_(core.Subsystems()) {}

void RssScreenCore::LockFeeds() {
    reader_.emplace(desks_.feeds.Read());
}

void RssScreenCore::UnlockFeeds() {
    // Resetting an empty optional does nothing, so an unlock without a lock is harmless.
    reader_.reset();
}

const std::map<std::string, std::unique_ptr<Feed>>* RssScreenCore::GetFeedMap() {
    // Null outside the lock, so callers must test it; a map pointer must not be kept past
    // UnlockFeeds.
    return reader_ ? reader_->Feeds() : nullptr;
}

bool RssScreenCore::HasFeedUrl(std::string_view url) {
    return desks_.feeds.HasFeedUrl(url);
}

void RssScreenCore::FetchNextFeed() {
    desks_.feeds.FetchNext();
}

void RssScreenCore::PreviewFeed(const std::string& url) {
    desks_.feeds.PreviewFeed(url);
}

void RssScreenCore::DeleteFeed(const std::string& feed_id) {
    desks_.feeds.DeleteFeed(feed_id);
}

}  // namespace torvex
