#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/subsystem_refs.h"
#include "services/feed_desk.h"
#include "services/ui/rss_screen.h"

namespace torvex {

class AppCore;

// The RSS screen's view of the hub.
class RssScreenCore : public FeedScreenCore {
public:
    // The core must outlive this.
    explicit RssScreenCore(AppCore& core);

    void LockFeeds() override;
    void UnlockFeeds() override;
    const std::map<std::string, std::unique_ptr<Feed>>* GetFeedMap() override;
    bool HasFeedUrl(std::string_view url) override;
    void FetchNextFeed() override;
    void PreviewFeed(const std::string& url) override;
    void DeleteFeed(const std::string& feed_id) override;

private:
    SubsystemRefs desks_;
    // Held from LockFeeds to UnlockFeeds: the session's end cannot free the store meanwhile.
    std::optional<FeedsReader> reader_;
};

}  // namespace torvex
