#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "deskshare/ds_rect.h"
#include "deskshare/ds_stream.h"
#include "deskshare/pixel_format.h"
#include "deskshare/pixel_translation.h"

namespace torvex {

struct SetPixelFormatMessage {
    PixelFormat format;
};
struct SetEncodingsMessage {
    std::vector<int32_t> encodings;
};
struct UpdateRequestMessage {
    bool incremental = false;
    DSRect area;
};
struct KeyEventMessage {
    bool down = false;
    uint32_t keysym = 0;
};
struct PointerEventMessage {
    uint8_t buttons = 0;  // bit 0 left, 1 middle, 2 right, 3 wheel up, 4 wheel down
    uint16_t x = 0;
    uint16_t y = 0;
};
struct ClientCutTextMessage {
    std::string text;
};
using ClientMessage = std::variant<SetPixelFormatMessage, SetEncodingsMessage, UpdateRequestMessage,
                                   KeyEventMessage, PointerEventMessage, ClientCutTextMessage>;

struct ServerInit {
    uint16_t width = 0;
    uint16_t height = 0;
    PixelFormat format;
    std::string name;
};

// What one SetEncodings list asks of the server.
struct EncodingChoice {
    int32_t encoding = 0;
    int compress_level = 6;
    int quality_level = -1;
    bool copy_rect = false;
    bool x_cursor = false;
    bool rich_cursor = false;
    bool pointer_pos = false;
    bool last_rect = false;
};

// The bytes of RFB 3.3 on the stream between the screen server and the viewer: the handshake,
// every message in both directions, and the rules the server applies to a SetEncodings list.
class RfbCodec {
public:
    static constexpr std::size_t kVersionSize = 12;
    static constexpr uint32_t kSecurityFailed = 0;
    static constexpr uint32_t kSecurityNone = 1;
    // Longest cut text either side takes; a longer one ends the connection, as nothing else
    // would keep the stream in step without reading all of it.
    static constexpr uint32_t kMaxCutText = 1 << 20;
    // Longest desktop name or failure reason a viewer takes.
    static constexpr uint32_t kMaxNameLength = 4096;

    // "RFB 003.003\n" for (3, 3).
    static std::string FormatVersion(int major, int minor);
    // False unless the 12 bytes are "RFB xxx.yyy\n" with three digits each.
    static bool ParseVersion(std::span<const uint8_t> text, int& major, int& minor);
    // The version a viewer answers with: the server's own for 3.0 to 3.2, else 3.3.
    static void ViewerVersion(int server_major, int server_minor, int& major, int& minor);

    static std::vector<uint8_t> EncodeServerInit(const ServerInit& init);
    static bool ReadServerInit(DSInStream& in, ServerInit& init);
    // The computer's name in lower case, at most 15 characters, or "torvexviewer" without one.
    static std::string DesktopName(std::string_view host_name);

    // Server side. False when the stream failed or the message must end the connection: type 1,
    // a type above 6, or a cut text longer than kMaxCutText.
    static bool ReadClientMessage(DSInStream& in, ClientMessage& message);
    // Viewer side.
    static std::vector<uint8_t> EncodeClientMessage(const ClientMessage& message);

    // Applies a SetEncodings list in order. try_encoding is offered each number that could be an
    // encoding until it accepts one; without an accepted one the encoding is Raw.
    static EncodingChoice ChooseEncodings(std::span<const int32_t> encodings,
                                          const std::function<bool(int32_t)>& try_encoding);
    // True for the numbers the server has an encoder for.
    static bool IsServerEncoding(int32_t number);

    // Server messages.
    static std::vector<uint8_t> EncodeUpdateHeader(uint16_t rectangles);
    static std::vector<uint8_t> EncodeCopyRect(const DSRect& dest, int source_x, int source_y);
    static std::vector<uint8_t> EncodePointerPos(int x, int y);
    static std::vector<uint8_t> EncodeLastRect();
    // Always from colour 0; each 8-bit component goes in the high byte.
    static std::vector<uint8_t> EncodeColourMap(const std::vector<PaletteColour>& colours);
    static std::vector<uint8_t> EncodeServerCutText(std::string_view text);
    // The rest of a ServerCutText after its type byte; false past kMaxCutText or on failure.
    static bool ReadServerCutText(DSInStream& in, std::string& text);
    // Skips a server message of type 10 and above after its type byte: 3 padding bytes, a u32
    // length and that many bytes (read in pieces, never held).
    static bool SkipServerMessage(DSInStream& in);

    // Cut text travels with bare line feeds.
    static std::string StripCarriageReturns(std::string_view text);
    static std::string ExpandLineFeeds(std::string_view text);
};

}  // namespace torvex
