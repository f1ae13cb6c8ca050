/*
 * Builds the RSS reader's page from the core's feed map and turns clicks, form input and core
 * events into requests or a new page. Render lists the feeds and writes the stories of selected_,
 * the feed id these steps share; the links it writes bring an id back to OnLink, which selects or
 * deletes that feed. OnSubmit and AskToDelete only send a request, and OnEvent shows the outcome
 * when the answer arrives. The feed map is read only between LockFeeds and UnlockFeeds, and the
 * lock is released before a dialog or a redraw.
 */
#include "services/ui/rss_screen.h"

#include <array>
#include <utility>

#include "commands/core_event.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/message_box.h"
#include "services/feed_event.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kValidationFailedId = 10116;
constexpr int32_t kNoUrlId = 10117;
constexpr int32_t kTooManyFeedsId = 10118;
constexpr int32_t kFeedExistsId = 10119;
constexpr int32_t kConfirmDeleteId = 10145;

constexpr std::size_t kMaxFeeds = 100;
constexpr uint32_t kFrameWidth = 700;
constexpr uint32_t kFrameHeight = 500;

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

// A description's markup reduced to its text, with the common entities read, then escaped: a
// feed's HTML is shown as what it says, never run or laid out.
std::string DescriptionText(const std::string& description) {
    // Each entry ends in a semicolon and none is the start of another, so their order does not
    // matter. The apostrophe is read in both spellings, and a non-breaking space becomes an
    // ordinary one.
    static constexpr std::array<std::pair<std::string_view, char>, 7> kEntities = {{
        {"&amp;", '&'},
        {"&lt;", '<'},
        {"&gt;", '>'},
        {"&quot;", '"'},
        {"&#39;", '\''},
        {"&apos;", '\''},
        {"&nbsp;", ' '},
    }};
    std::string stripped = description;
    // Tags are removed before the entities are read. An escaped tag in a description is text; read
    // first, it would turn into markup and be stripped here.
    StripHtml(stripped, false);
    std::string text;
    text.reserve(stripped.size());
    // One pass from left to right that never rereads its own output: in "&amp;lt;" the first five
    // characters give "&" and "lt;" follows unchanged, so the reader sees "&lt;" and not a
    // bracket.
    for (std::size_t at = 0; at < stripped.size();) {
        bool read = false;
        if (stripped[at] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (std::string_view(stripped).substr(at).starts_with(entity)) {
                    text += c;
                    at += entity.size();
                    read = true;
                    break;
                }
            }
        }
        // An ampersand that starts no listed entity is kept as an ordinary character.
        if (!read) {
            text += stripped[at++];
        }
    }
    return Text(text);
}

bool IsWebLink(std::string_view link) {
    return StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://");
}

}  // namespace

RssScreen::RssScreen(FeedScreenCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    // These are the event names OnEvent has branches for; a further event needs an entry here and
    // a branch there.
    subscriptions_ = {"ADDRSSDONE", "DELRSSDONE", "ADDRSS"};
    core_.FetchNextFeed();
}

std::string RssScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void RssScreen::Render() {
    // Held until the page text is complete, because the local map keeps bare pointers to feeds the
    // core still owns. A null map leaves the local one empty, and the page is built without feeds.
    core_.LockFeeds();
    std::map<std::string, const Feed*> feeds;
    if (const auto* map = core_.GetFeedMap()) {
        for (const auto& [id, feed] : *map) {
            feeds.emplace(id, feed.get());
        }
    }
    // With nothing selected, the first feed in id order is taken. A selected id that is not in the
    // map is left alone; the page then has an empty channel name and no stories.
    if (selected_.empty() && !feeds.empty()) {
        selected_ = feeds.begin()->first;
    }
    const auto selected = feeds.find(selected_);
    const Feed* shown = selected != feeds.end() ? selected->second : nullptr;

    const std::string channel = shown != nullptr ? "\"" + Text(shown->title) + "\"" : "";
    std::string page = FillPlaceholders(Template("RSSPART1.HTM"), {{":CHANNEL:", channel}});
    page += Template("RSSPART2A.HTM");
    const std::string row = Template("RSSPART2B.HTM");
    // The ids written here come back through OnLink: feed "7" gives "V:7" to view it and "D:7" to
    // delete it.
    for (const auto& [id, feed] : feeds) {
        page += FillPlaceholders(row, {{":TITLE:", Text(feed->title)},
                                       {":DATE:", Text(feed->publication_date)},
                                       {":FID1:", Text("V:" + id)},
                                       {":FID:", Text("D:" + id)}});
    }
    page += Template("RSSPART2C.HTM");
    page += Template("RSSPART3.HTM");
    if (shown != nullptr) {
        page += Template("RSSPART4A.HTM");
        const std::string story = Template("RSSPART4B.HTM");
        for (const FeedItem& item : shown->items) {
            page +=
                FillPlaceholders(story, {{":TITLE:", Text(item.title)},
                                         {":DATE:", Text(item.publication_date)},
                                         {":DESCR:", DescriptionText(item.description)},
                                         {":LINK:", IsWebLink(item.link) ? Text(item.link) : ""}});
        }
        page += Template("RSSPART4C.HTM");
    }
    page += Template("RSSPART8.HTM");
    // The page now holds its own copy of the feeds' text, so the lock can go before Redraw.
    core_.UnlockFeeds();
    page_text_ = std::move(page);
    Redraw();
}

// True means the click was dealt with here. Choosing the feed that is already selected skips the
// rebuild.
bool RssScreen::OnLink(const std::string& href) {
    if (href.starts_with("V:")) {
        const std::string id = href.substr(2);
        if (id != selected_) {
            selected_ = id;
            Render();
        }
        return true;
    }
    if (href.starts_with("D:")) {
        AskToDelete(href.substr(2));
        return true;
    }
    if (href.starts_with("#")) {
        GotoAnchor(href.substr(1));
        return true;
    }
    // A story's link goes to the browser only when it is a web address; anything else a feed
    // wrote (a file, a program, a command word of this page) opens nothing.
    return !IsWebLink(href);
}

// The title is copied out so that the question, which waits for the user, is asked without the
// lock. A feed that has gone since the page was drawn leaves the title empty, and nothing is
// asked.
void RssScreen::AskToDelete(const std::string& feed_id) {
    std::string title;
    core_.LockFeeds();
    if (const auto* map = core_.GetFeedMap()) {
        const auto found = map->find(feed_id);
        if (found != map->end()) {
            title = found->second->title;
        }
    }
    core_.UnlockFeeds();
    // A feed without a title is not offered for deletion.
    if (!title.empty() && AskYesNo(GetString(kConfirmDeleteId, title)) == platform::kAnswerYes) {
        // The selection stays as it is until DELRSSDONE reports the deletion.
        core_.DeleteFeed(feed_id);
    }
}

void RssScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                        platform::Payload& payload) {
    if (name == "ADDRSS") {
        // Closes the dialog OnSubmit opened, on failure (b is zero) as on success.
        HideProcessing();
        if (b == 0) {
            ShowError(kValidationFailedId);
        } else {
            Render();
        }
        return;
    }
    // Take hands over the event, which is freed when this method ends. An event that is not a
    // FeedEvent gives an empty id.
    const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    const auto* feed = dynamic_cast<const FeedEvent*>(event.get());
    const std::string id = feed != nullptr ? feed->id : std::string();
    if (name == "ADDRSSDONE") {
        // A new subscription is shown at once; a refreshed feed (no id) leaves the reader where
        // it is.
        if (!id.empty()) {
            selected_ = id;
        }
        Render();
    } else if (name == "DELRSSDONE") {
        // With the selection cleared, Render picks the first feed left; deleting any other feed
        // keeps the reader in place.
        if (id == selected_) {
            selected_.clear();
        }
        Render();
    }
}

void RssScreen::OnSubmit(const FormValues& fields) {
    const auto entered = fields.find("T1");
    if (entered == fields.end()) {
        return;
    }
    const std::string& url = entered->second;
    if (url.empty()) {
        ShowError(kNoUrlId);
        return;
    }
    core_.LockFeeds();
    const auto* map = core_.GetFeedMap();
    const std::size_t count = map != nullptr ? map->size() : 0;
    core_.UnlockFeeds();
    // At 99 feeds one more is accepted, at 100 none.
    if (count >= kMaxFeeds) {
        ShowWarning(kTooManyFeedsId);
        return;
    }
    if (core_.HasFeedUrl(url)) {
        ShowError(kFeedExistsId);
        return;
    }
    core_.PreviewFeed(url);
    ShowProcessing();
}

}  // namespace torvex
