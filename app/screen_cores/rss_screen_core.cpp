#include "app/screen_cores/rss_screen_core.h"

#include "core/app_core.h"

namespace torvex {

void RssScreenCore::LockFeeds() {
    core_.LockFeeds();
}

void RssScreenCore::UnlockFeeds() {
    core_.UnlockFeeds();
}

const std::map<std::string, std::unique_ptr<Feed>>* RssScreenCore::GetFeedMap() {
    return core_.GetFeedMap();
}

bool RssScreenCore::HasFeedUrl(std::string_view url) {
    return core_.HasFeedUrl(url);
}

void RssScreenCore::FetchNextFeed() {
    core_.FetchNextFeed();
}

void RssScreenCore::PreviewFeed(const std::string& url) {
    core_.PreviewFeed(url);
}

void RssScreenCore::DeleteFeed(const std::string& feed_id) {
    core_.DeleteFeed(feed_id);
}

}  // namespace torvex
