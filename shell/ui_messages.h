#pragma once

#include <cstdint>

// Messages that the user interface's windows post to one another, with their program-wide
// numbers; each window's handler says what wparam and lparam carry.
namespace torvex {

// Asks a frame window to close, as its close button does; numbered like the Windows close
// message.
inline constexpr uint32_t kCloseMessage = 0x0010;
// Gives a window a new title, the text that travels with the message; numbered like the Windows
// set-text message.
inline constexpr uint32_t kSetTextMessage = 0x000C;
// Has the main window destroy itself after the current message; numbered like the Windows
// destroy message.
inline constexpr uint32_t kDestroyMessage = 0x0002;
// The system asks the program to end (SIGINT, SIGTERM); numbered like the Windows end-session
// query. The main window ends the program as its Exit command does.
inline constexpr uint32_t kEndProgramMessage = 0x0011;
// The computer's power state changes; wparam says how, numbered like the Windows power broadcast.
inline constexpr uint32_t kPowerBroadcastMessage = 0x0218;
inline constexpr uintptr_t kPowerSuspend = 4;

// The core's reports to the main window: wparam 0 a result, 1 an event.
inline constexpr uint32_t UM_CORE = 0x2728;

// The window manager's requests to the main window.
inline constexpr uint32_t UM_SWITCH_MAIN_PANE = 0x2AF5;
inline constexpr uint32_t UM_SHOW_TABS_PANE = 0x2AF6;
inline constexpr uint32_t UM_VOICE_MENU = 0x2AF7;
inline constexpr uint32_t UM_CLOSE_QUICKLAUNCH = 0x2AF8;
inline constexpr uint32_t UM_START_IDLE_TIMER = 0x2B00;
inline constexpr uint32_t UM_SHOW_TOAST = 0x2B01;
inline constexpr uint32_t UM_IM_EVENT = 0x2B04;
inline constexpr uint32_t UM_SIGNIN_STATE = 0x2B05;

// Work the main window posts to itself, so that it runs after the current message.
inline constexpr uint32_t UM_SIGNED_OUT = 0x2AFB;
inline constexpr uint32_t UM_CALL_COMMAND = 0x2AFC;
inline constexpr uint32_t UM_SHOW_FILETRANSFER = 0x2AFD;
inline constexpr uint32_t UM_VIDEO = 0x2AFF;
// UM_VIDEO's wparam that asks the main window to start a video session as its Video menu does.
inline constexpr uintptr_t kVideoStartRequest = 3;
inline constexpr uint32_t UM_UPGRADE = 0x2B02;
inline constexpr uint32_t UM_TRAY = 0x2B03;
inline constexpr uint32_t UM_LEAVE_VOICEMAIL = 0x2B06;
inline constexpr uint32_t UM_SHOW_CALL = 0x2B07;

// A page address for the browser window's view, as a heap text: OPEN also sizes and centres the
// window, NAVIGATE leaves it where it is.
inline constexpr uint32_t UM_BROWSER_OPEN = 0x2AF4;
inline constexpr uint32_t UM_BROWSER_NAVIGATE = 0x2AFA;
// A screen's requests to the view that hosts it.
inline constexpr uint32_t UM_VIEW_CLEAR = 0x2B08;
inline constexpr uint32_t UM_VIEW_GOTO_ANCHOR = 0x2B09;
inline constexpr uint32_t UM_VIEW_CLOSE = 0x2B0A;
inline constexpr uint32_t UM_VIEW_SUBMIT_FORM = 0x2B0B;
inline constexpr uint32_t UM_VIEW_TIMER = 0x2B0C;
inline constexpr uint32_t UM_VIEW_PROCESSING = 0x2B0D;
inline constexpr uint32_t UM_VIEW_REDRAW = 0x2B0E;
inline constexpr uint32_t UM_VIEW_EVENT = 0x2B0F;

// Ends the processing dialog a view runs.
inline constexpr uint32_t UM_CLOSE_PROCESSING = 0x2B10;

}  // namespace torvex
