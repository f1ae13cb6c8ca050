#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/screen.h"

namespace torvex {

// What the network tabs ask of the core and the windows. ImDisplayScreenCore (app/screen_cores/)
// answers it for the program; tests stand in for it.
class ImTabsCore {
public:
    virtual ~ImTabsCore() = default;

    // Each network's slot state by network type, copied under the IM-network lock; empty outside
    // a session.
    virtual std::map<int32_t, int32_t> NetworkStates() = 0;
    // The main pane shows the own contact list (tab 0) or the network's screen (1 to 4).
    virtual void SwitchMainPane(uint32_t previous_tab, uint32_t new_tab) = 0;
};

// The band of five tab pictures beside the main pane ("IMTABS"): the own network, MSN, Yahoo, AOL
// and Google Talk. Each picture shows whether its tab is chosen and its network signed in; a
// click shows that network's pane.
class ImTabsScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    ImTabsScreen(ImTabsCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    bool WantsScrollbars() override { return false; }

    // The tab number (0 the own network, else the network type) whose tab is chosen.
    uint32_t SelectedTab() const;

private:
    void Select(uint32_t tab);

    ImTabsCore& core_;
    TemplateSource templates_;
    // By tab number: 0 the own network, 1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL.
    std::array<uint8_t, 5> selected_{1, 0, 0, 0, 0};
};

}  // namespace torvex
