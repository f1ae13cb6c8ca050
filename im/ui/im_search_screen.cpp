/*
 * Searches one IM network at a time for users and lists them as links that open a chat. OnSubmit
 * starts a search and empties the list; the answers come back through OnEvent to OnHit, which
 * appends them until one carries the end flag. Render rebuilds the page from network_, words_,
 * searching_ and hits_, so code that changes these calls it afterwards. Since OnHit also drops
 * other networks' users, the hits in the list all belong to network_.
 */
#include "im/ui/im_search_screen.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "commands/core_event.h"
#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "im/im_network_event.h"
#include "im/im_network_slot.h"
#include "im/ui/im_network_presence.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

// HitRows writes this prefix before a hit's position and OnLink strips it again, so both must use
// the same one.
constexpr const char* kChatLink = "IM:";

}  // namespace

ImSearchScreen::ImSearchScreen(ImSearchCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)), network_(core_.SearchNetwork()) {
    subscriptions_ = {"IMSEARCH", "IMSEARCHDELETE"};
}

void ImSearchScreen::Render() {
    std::string page;
    templates_("SEARCHIM.HTM", page);
    page_text_ = FillPlaceholders(page, {{":NETWORKS:", NetworkOptions()},
                                         {":WORDS:", HtmlEscape(words_, true)},
                                         {":PROGRESS:", Progress()},
                                         {":HITS:", HitRows()}});
    Redraw();
}

// Each network in the tabs' order; one that cannot be searched now is grayed. The chosen one is
// the network searched last, or the one whose screen opened the window, else the first that can
// be searched.
std::string ImSearchScreen::NetworkOptions() {
    std::string options;
    bool chosen = false;
    for (const int32_t network : {2, 1, 4, 3}) {
        const bool can = core_.CanSearch(network);
        // A network_ of 0 lets the first searchable network match: if only 1 and 4 can be
        // searched, the order 2, 1, 4, 3 selects 1, and chosen then keeps 4 from being selected
        // too.
        const bool choose = can && !chosen && (network == network_ || network_ == 0);
        chosen = chosen || choose;
        options += Format("<option value=\"%d\"", static_cast<int>(network)) +
                   (can ? "" : " disabled") + (choose ? " selected" : "") + ">" +
                   ImNetworkName(network) + "</option>";
    }
    return options;
}

std::string ImSearchScreen::Progress() const {
    if (searching_) {
        return "Searching " + ImNetworkName(network_) + "&hellip;";
    }
    if (!words_.empty() && hits_.empty()) {
        return "Nobody was found.";
    }
    return "";
}

std::string ImSearchScreen::HitRows() const {
    std::string row;
    templates_("SEARCHIMROW.HTM", row);
    std::string rows;
    for (size_t index = 0; index < hits_.size(); ++index) {
        const ImSearchHit& hit = hits_[index];
        rows += FillPlaceholders(row, {{":LINK:", kChatLink + std::to_string(index)},
                                       {":NAME:", HtmlEscape(hit.name, false)},
                                       {":ID:", HtmlEscape(hit.id, false)},
                                       {":SERVICE:", ImNetworkName(hit.network)}});
    }
    return rows;
}

bool ImSearchScreen::OnLink(const std::string& href) {
    if (!StartsWith(href, kChatLink)) {
        return false;
    }
    const std::string index = href.substr(std::string_view(kChatLink).size());
    const size_t at = std::strtoul(index.c_str(), nullptr, 10);
    // An empty index would parse as 0 and open the first hit. A position past the end, as from a
    // page drawn before the list shrank, opens nothing, yet the link counts as handled.
    if (!index.empty() && at < hits_.size()) {
        core_.OpenChat(hits_[at].network, hits_[at].id);
    }
    return true;
}

void ImSearchScreen::OnSubmit(const FormValues& fields) {
    const int32_t network =
        static_cast<int32_t>(std::strtol(FormValue(fields, "network").c_str(), nullptr, 10));
    std::string words = FormValue(fields, "words");
    Trim(words, " \t\r\n");
    // The network is asked again because it may have signed out since the page was drawn.
    if (words.empty() || !core_.CanSearch(network)) {
        return;
    }
    network_ = network;
    words_ = words.substr(0, kMaxWords);
    // The state is complete before the request goes out, since OnHit judges answers by searching_
    // and network_.
    hits_.clear();
    searching_ = true;
    core_.Search(network_, words_);
    Render();
}

void ImSearchScreen::OnEvent(const std::string& name, uint32_t a, uint32_t /*b*/,
                             platform::Payload& payload) {
    if (name == "IMSEARCH") {
        OnHit(payload);
    } else if (name == "IMSEARCHDELETE") {
        const auto network = static_cast<int32_t>(a);
        // With network_ 2, an event for 2 empties the list and ends the search, while one for 1
        // changes neither.
        std::erase_if(hits_, [&](const ImSearchHit& hit) { return hit.network == network; });
        searching_ = searching_ && network != network_;
        Render();
    }
}

// A user found by another network than the one searched last, or after the search ended, is
// not the answer to this search.
void ImSearchScreen::OnHit(platform::Payload& payload) {
    const std::unique_ptr<CoreEvent> event = payload.Take<CoreEvent>();
    const auto* hit = dynamic_cast<const ImNetworkEvent*>(event.get());
    if (hit == nullptr || !searching_ || hit->network != network_) {
        return;
    }
    // An event without a chat key adds nobody but can still end the search, as can one that comes
    // after the list is full.
    if (!hit->chat_key.empty() && hits_.size() < kMaxHits) {
        hits_.push_back(
            {hit->network, hit->chat_key, hit->name.empty() ? hit->chat_key : hit->name});
    }
    searching_ = !hit->flag;
    Render();
}

}  // namespace torvex
