#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/wb_clipboard.h"

namespace torvex {

// Who a whiteboard session is held with and where it stands, for its window's header and title.
struct WBSessionFacts {
    bool found = false;  // false: no session of the key, or its peer is no contact
    std::string first_name;
    std::string last_name;
    std::string display_name;
    std::string picture_file;  // the contact's own picture; empty for a stock one
    int32_t picture_id = 0;
    int32_t state = 0;
};

// What the whiteboard window and its header ask of the core and of the window manager.
// WhiteboardScreenCore (app/screen_cores) implements it. User-interface thread.
class WhiteboardCore {
public:
    virtual ~WhiteboardCore() = default;

    virtual WBSessionFacts SessionFacts(const std::string& key) = 0;
    // The user accepts the invitation: the session becomes active and its window editable.
    virtual void AcceptSession(const std::string& key) = 0;
    // The user rejects the invitation or closes the window: the peer is told, the window goes.
    virtual void EndSession(const std::string& key) = 0;
    // One record of board data, base64, to the session's peer while the session is active.
    virtual void SendData(const std::string& key, std::string_view data, uint32_t length) = 0;
    // The shapes cut or copied on any whiteboard window, for pasting on any.
    virtual WBClipboard& Clipboard() = 0;
};

}  // namespace torvex
