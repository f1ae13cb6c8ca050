/*
 * Connects the RSS screen to the application core: the adapter passes each call straight on, and
 * the registration lets the registry build the page under its name.
 */
#include "services/ui/rss_screen_factory.h"

#include <utility>

#include "core/app_core.h"
#include "shell/screen_registry.h"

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

void RegisterRssScreen(ScreenRegistry& registry, AppCore& core,
                       RssScreen::TemplateSource templates) {
    // One adapter serves every screen this factory builds. The screens hold only a reference to
    // it, so the factory's shared pointer has to outlive them.
    auto view = std::make_shared<RssScreenCore>(core);
    registry.RegisterFactory("RSS", [view, templates = std::move(templates)] {
        return std::make_unique<RssScreen>(*view, templates);
    });
}

}  // namespace torvex
