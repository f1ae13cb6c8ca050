#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/core_command.h"
#include "deskshare/share_command_codes.h"
#include "platform/window_handle.h"

namespace torvex {

// The session's modes: this side shows the peer's desktop, or its own.
inline constexpr int32_t DS_MODE_VIEW = 1;
inline constexpr int32_t DS_MODE_SHARE = 2;
// What the viewer of a shared desktop may do: watch, or also use keyboard and pointer.
inline constexpr int32_t DS_CHOICE_VIEWONLY = 1;
inline constexpr int32_t DS_CHOICE_SHAREMODE = 2;

// CMD_REQUEST_DESKTOP_SHARE: the user asks a contact for a share.
class RequestDesktopShareCommand : public CoreCommand {
public:
    RequestDesktopShareCommand(std::string cid, int32_t type, int32_t choice)
        : CoreCommand(CMD_REQUEST_DESKTOP_SHARE), cid(std::move(cid)), type(type), choice(choice) {}

    std::string cid;
    int32_t type;  // 2: show the own desktop; 1: view the contact's
    int32_t choice;
};

// CMD_START_DESKTOP_SHARE: the user accepted the contact's request.
class StartDesktopShareCommand : public CoreCommand {
public:
    explicit StartDesktopShareCommand(int32_t choice)
        : CoreCommand(CMD_START_DESKTOP_SHARE), choice(choice) {}

    int32_t choice;
};

// CMD_DESKTOP_SHARE_EVENT: the session's viewer window exists.
class DesktopShareWindowCommand : public CoreCommand {
public:
    DesktopShareWindowCommand(std::string cid, platform::WindowHandle window)
        : CoreCommand(CMD_DESKTOP_SHARE_EVENT), cid(std::move(cid)), window(window) {}

    std::string cid;
    platform::WindowHandle window;
};

// CMD_DESKTOP_SHARE_CLOSED: the session with that contact ended by itself.
class DesktopShareClosedCommand : public CoreCommand {
public:
    DesktopShareClosedCommand(std::string cid, uint32_t session)
        : CoreCommand(CMD_DESKTOP_SHARE_CLOSED), cid(std::move(cid)), session(session) {}

    std::string cid;
    uint32_t session;  // which of the program's sessions
};

}  // namespace torvex
