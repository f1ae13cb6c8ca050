#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/conversation_frame.h"
#include "shell/screen.h"

namespace torvex {

// The window of a whiteboard shared with one contact: a header pane that shows a screen and the
// drawing canvas.
class WBFrame : public ConversationFrame {
public:
    // Set before LoadFrame: the whiteboard's key, the peer's LoginID and the session's state.
    virtual void SetSession(const std::string& key, const std::string& peer_login,
                            uint32_t state) = 0;
    // The screen the header pane shows ("WBTOP").
    virtual void SetHeaderScreen(std::unique_ptr<Screen> screen) = 0;
    virtual void UpdateTitle() = 0;
    // Whether the user can draw on the canvas.
    virtual void SetEditable(bool editable) = 0;
    virtual void ClearBoard() = 0;
    virtual void PostIncomingData(const std::string& data, uint32_t length) = 0;
};

}  // namespace torvex
