#pragma once

#include <cstdint>

namespace torvex {

// Encoding and pseudo-encoding numbers of rectangle headers and SetEncodings.
constexpr int32_t ENC_RAW = 0;
constexpr int32_t ENC_COPYRECT = 1;
constexpr int32_t ENC_RRE = 2;
constexpr int32_t ENC_CORRE = 4;
constexpr int32_t ENC_HEXTILE = 5;
constexpr int32_t ENC_ZLIB = 6;
constexpr int32_t ENC_TIGHT = 7;
constexpr int32_t ENC_ZLIBHEX = 8;
constexpr int32_t ENC_COMPRESS_LEVEL_0 = -256;
constexpr int32_t ENC_COMPRESS_LEVEL_9 = -247;
constexpr int32_t ENC_X_CURSOR = -240;
constexpr int32_t ENC_RICH_CURSOR = -239;
constexpr int32_t ENC_POINTER_POS = -232;
constexpr int32_t ENC_LAST_RECT = -224;
constexpr int32_t ENC_NEW_FB_SIZE = -223;
constexpr int32_t ENC_QUALITY_LEVEL_0 = -32;
constexpr int32_t ENC_QUALITY_LEVEL_9 = -23;

// Every rectangle starts with x, y, width, height (u16 each) and the encoding number (s32).
constexpr int kRectHeaderSize = 12;

// Message types, viewer to server.
constexpr uint8_t RFB_SET_PIXEL_FORMAT = 0;
constexpr uint8_t RFB_FIX_COLOUR_MAP_ENTRIES = 1;
constexpr uint8_t RFB_SET_ENCODINGS = 2;
constexpr uint8_t RFB_FRAMEBUFFER_UPDATE_REQUEST = 3;
constexpr uint8_t RFB_KEY_EVENT = 4;
constexpr uint8_t RFB_POINTER_EVENT = 5;
constexpr uint8_t RFB_CLIENT_CUT_TEXT = 6;

// Message types, server to viewer.
constexpr uint8_t RFB_FRAMEBUFFER_UPDATE = 0;
constexpr uint8_t RFB_SET_COLOUR_MAP_ENTRIES = 1;
constexpr uint8_t RFB_BELL = 2;
constexpr uint8_t RFB_SERVER_CUT_TEXT = 3;

}  // namespace torvex
