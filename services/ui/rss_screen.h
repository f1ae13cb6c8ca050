#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "services/feed.h"
#include "shell/screen.h"

namespace torvex {

// What the RSS screen asks of the core: the feed store's map under its lock, and the two
// subscription requests. RssScreenCore (app/screen_cores/) answers it for the program.
class FeedScreenCore {
public:
    virtual ~FeedScreenCore() = default;

    virtual void LockFeeds() = 0;
    virtual void UnlockFeeds() = 0;
    // Null while signed out; read only between LockFeeds and UnlockFeeds.
    virtual const std::map<std::string, std::unique_ptr<Feed>>* GetFeedMap() = 0;
    virtual bool HasFeedUrl(std::string_view url) = 0;
    virtual void FetchNextFeed() = 0;
    virtual void PreviewFeed(const std::string& url) = 0;
    virtual void DeleteFeed(const std::string& feed_id) = 0;
};

// The RSS reader page ("RSS"): the feeds on the left, the stories of the selected feed on the
// right, and a form to subscribe to a feed by its address. Everything a feed says is shown as
// text: titles, dates and descriptions are escaped (a description's markup reduced to its
// text), and a story's link is offered only when it is a web address.
class RssScreen : public Screen {
public:
    // out = the named page template, "" when there is none.
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen. Starts fetching the feeds that wait for it.
    RssScreen(FeedScreenCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;

    const std::string& SelectedFeed() const { return selected_; }

private:
    std::string Template(std::string_view name) const;
    void AskToDelete(const std::string& feed_id);

    FeedScreenCore& core_;
    TemplateSource templates_;
    std::string selected_;  // empty: none
};

}  // namespace torvex
