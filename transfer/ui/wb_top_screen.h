#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/screen.h"
#include "transfer/ui/whiteboard_core.h"

namespace torvex {

// The header page of a whiteboard window ("WBTOP"): with whom the board is shared and where the
// session stands, with the links that accept or reject an invitation.
//
// A header stays bound to its own window's session: the window binds it to its key, and a
// "WBREFRESH" for another session only rebuilds the page of a header that has no key yet.
class WbTopScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // The core must outlive the screen.
    WbTopScreen(WhiteboardCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    bool WantsScrollbars() override { return false; }

    // The window's own session.
    void Bind(const std::string& key) { key_ = key; }
    const std::string& SessionKey() const { return key_; }

private:
    std::string BuildPage();

    WhiteboardCore& core_;
    TemplateSource templates_;
    std::string key_;
};

}  // namespace torvex
