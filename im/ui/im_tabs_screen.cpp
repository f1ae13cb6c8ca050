#include "im/ui/im_tabs_screen.h"

#include <utility>

#include "foundation/text_helpers.h"
#include "im/im_network_slot.h"

namespace torvex {
namespace {

// The placeholder of each network's tab picture, by network type.
constexpr const char* kStatePlaceholders[] = {"", ":YSTATE:", ":MSTATE:", ":GSTATE:", ":ASTATE:"};

// The links of the tabs and the tab number each chooses.
struct TabLink {
    const char* href;
    uint32_t tab;
};
constexpr TabLink kTabLinks[] = {{"TORVEX", 0}, {"M", 2}, {"Y", 1}, {"G", 3}, {"A", 4}};

// "S" selected or "U" not, then "A" signed in or "I" not.
const char* TabState(bool selected, bool signed_in) {
    if (selected) {
        return signed_in ? "SA" : "SI";
    }
    return signed_in ? "UA" : "UI";
}

}  // namespace

ImTabsScreen::ImTabsScreen(ImTabsCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    subscriptions_ = {"SHOWIMTABS", "RESETIMTABS"};
}

void ImTabsScreen::Render() {
    std::string page;
    if (templates_) {
        templates_("IMTABS.HTM", page);
    }
    ReplaceAll(page, ":QSTATE:", selected_[0] != 0 ? "SA" : "UA");
    // A network without a slot (outside a session) shows as signed out.
    const std::map<int32_t, int32_t> states = core_.NetworkStates();
    for (int32_t type = kFirstImNetwork; type <= kLastImNetwork; ++type) {
        const auto state = states.find(type);
        ReplaceAll(page, kStatePlaceholders[type],
                   TabState(selected_[static_cast<std::size_t>(type)] != 0,
                            state != states.end() && state->second == IMSLOT_SIGNED_IN));
    }
    ReplaceImagesPath(page);
    page_text_ = std::move(page);
    Redraw();
}

// MSN, Yahoo, AOL and Google Talk are asked in the order the band shows them.
uint32_t ImTabsScreen::SelectedTab() const {
    for (const uint32_t tab : {2u, 1u, 4u, 3u}) {
        if (selected_[tab] != 0) {
            return tab;
        }
    }
    return 0;
}

void ImTabsScreen::Select(uint32_t tab) {
    selected_.fill(0);
    selected_[tab] = 1;
}

bool ImTabsScreen::OnLink(const std::string& href) {
    for (const TabLink& link : kTabLinks) {
        if (href == link.href) {
            const uint32_t previous = SelectedTab();
            Select(link.tab);
            core_.SwitchMainPane(previous, link.tab);
            Render();
            return true;
        }
    }
    return false;
}

void ImTabsScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                           platform::Payload& /*payload*/) {
    if (name == "SHOWIMTABS") {
        Render();
    } else if (name == "RESETIMTABS") {
        Select(0);
    }
}

}  // namespace torvex
