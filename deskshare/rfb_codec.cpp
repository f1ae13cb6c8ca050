#include "deskshare/rfb_codec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "deskshare/rfb_constants.h"
#include "deskshare/rfb_wire.h"

namespace torvex {
namespace {

bool ReadText(DSInStream& in, uint32_t length, uint32_t limit, std::string& text) {
    if (length > limit) {
        return false;
    }
    text.assign(length, '\0');
    return length == 0 || in.ReadExact(text.data(), length);
}

// A cut-text message of either direction: type, 3 padding bytes, the length and the text.
std::vector<uint8_t> CutText(uint8_t type, std::string_view text) {
    std::vector<uint8_t> out(8 + text.size(), 0);
    out[0] = type;
    PutU32(out.data() + 4, static_cast<uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), out.begin() + 8);
    return out;
}

std::vector<uint8_t> SpecialRect(int x, int y, int width, int height, int32_t encoding) {
    std::vector<uint8_t> out(kRectHeaderSize);
    PutU16(out.data(), static_cast<uint32_t>(x));
    PutU16(out.data() + 2, static_cast<uint32_t>(y));
    PutU16(out.data() + 4, static_cast<uint32_t>(width));
    PutU16(out.data() + 6, static_cast<uint32_t>(height));
    PutU32(out.data() + 8, static_cast<uint32_t>(encoding));
    return out;
}

}  // namespace

std::string RfbCodec::FormatVersion(int major, int minor) {
    char text[32];
    std::snprintf(text, sizeof(text), "RFB %03d.%03d\n", major, minor);
    return text;
}

bool RfbCodec::ParseVersion(std::span<const uint8_t> text, int& major, int& minor) {
    if (text.size() != kVersionSize) {
        return false;
    }
    const std::string_view s(reinterpret_cast<const char*>(text.data()), text.size());
    if (s.substr(0, 4) != "RFB " || s[7] != '.' || s[11] != '\n') {
        return false;
    }
    auto number = [&s](std::size_t at, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + 3; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
                return false;
            }
            value = value * 10 + (s[i] - '0');
        }
        return true;
    };
    return number(4, major) && number(8, minor);
}

void RfbCodec::ViewerVersion(int server_major, int server_minor, int& major, int& minor) {
    major = 3;
    minor = (server_major == 3 && server_minor >= 0 && server_minor <= 2) ? server_minor : 3;
}

std::vector<uint8_t> RfbCodec::EncodeServerInit(const ServerInit& init) {
    std::vector<uint8_t> out(24 + init.name.size());
    PutU16(out.data(), init.width);
    PutU16(out.data() + 2, init.height);
    init.format.Write(out.data() + 4);
    PutU32(out.data() + 20, static_cast<uint32_t>(init.name.size()));
    std::copy(init.name.begin(), init.name.end(), out.begin() + 24);
    return out;
}

bool RfbCodec::ReadServerInit(DSInStream& in, ServerInit& init) {
    uint8_t fixed[24];
    if (!in.ReadExact(fixed, sizeof(fixed))) {
        return false;
    }
    init.width = GetU16(fixed);
    init.height = GetU16(fixed + 2);
    init.format = PixelFormat::Read(fixed + 4);
    return ReadText(in, GetU32(fixed + 20), kMaxNameLength, init.name);
}

std::string RfbCodec::DesktopName(std::string_view host_name) {
    if (host_name.empty()) {
        return "torvexviewer";
    }
    std::string name(host_name.substr(0, 15));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool RfbCodec::ReadClientMessage(DSInStream& in, ClientMessage& message) {
    uint8_t type = 0;
    if (!in.ReadExact(&type, 1)) {
        return false;
    }
    switch (type) {
        case RFB_SET_PIXEL_FORMAT: {
            uint8_t body[19];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            message = SetPixelFormatMessage{PixelFormat::Read(body + 3)};
            return true;
        }
        case RFB_SET_ENCODINGS: {
            uint8_t body[3];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            const std::size_t count = GetU16(body + 1);
            std::vector<uint8_t> numbers(count * 4);
            if (count > 0 && !in.ReadExact(numbers.data(), numbers.size())) {
                return false;
            }
            SetEncodingsMessage encodings;
            for (std::size_t i = 0; i < count; ++i) {
                encodings.encodings.push_back(GetS32(numbers.data() + 4 * i));
            }
            message = std::move(encodings);
            return true;
        }
        case RFB_FRAMEBUFFER_UPDATE_REQUEST: {
            uint8_t body[9];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            message = UpdateRequestMessage{
                body[0] != 0, DSRect::FromSize(GetU16(body + 1), GetU16(body + 3), GetU16(body + 5),
                                               GetU16(body + 7))};
            return true;
        }
        case RFB_KEY_EVENT: {
            uint8_t body[7];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            message = KeyEventMessage{body[0] != 0, GetU32(body + 3)};
            return true;
        }
        case RFB_POINTER_EVENT: {
            uint8_t body[5];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            message = PointerEventMessage{body[0], GetU16(body + 1), GetU16(body + 3)};
            return true;
        }
        case RFB_CLIENT_CUT_TEXT: {
            uint8_t body[7];
            if (!in.ReadExact(body, sizeof(body))) {
                return false;
            }
            ClientCutTextMessage cut;
            if (!ReadText(in, GetU32(body + 3), kMaxCutText, cut.text)) {
                return false;
            }
            message = std::move(cut);
            return true;
        }
        default:
            return false;
    }
}

std::vector<uint8_t> RfbCodec::EncodeClientMessage(const ClientMessage& message) {
    std::vector<uint8_t> out;
    if (const auto* m = std::get_if<SetPixelFormatMessage>(&message)) {
        out.assign(20, 0);
        out[0] = RFB_SET_PIXEL_FORMAT;
        m->format.Write(out.data() + 4);
    } else if (const auto* m = std::get_if<SetEncodingsMessage>(&message)) {
        const std::size_t count = std::min<std::size_t>(m->encodings.size(), 0xFFFF);
        out.assign(4 + 4 * count, 0);
        out[0] = RFB_SET_ENCODINGS;
        PutU16(out.data() + 2, static_cast<uint32_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            PutU32(out.data() + 4 + 4 * i, static_cast<uint32_t>(m->encodings[i]));
        }
    } else if (const auto* m = std::get_if<UpdateRequestMessage>(&message)) {
        out.assign(10, 0);
        out[0] = RFB_FRAMEBUFFER_UPDATE_REQUEST;
        out[1] = m->incremental ? 1 : 0;
        PutU16(out.data() + 2, static_cast<uint32_t>(m->area.left));
        PutU16(out.data() + 4, static_cast<uint32_t>(m->area.top));
        PutU16(out.data() + 6, static_cast<uint32_t>(m->area.Width()));
        PutU16(out.data() + 8, static_cast<uint32_t>(m->area.Height()));
    } else if (const auto* m = std::get_if<KeyEventMessage>(&message)) {
        out.assign(8, 0);
        out[0] = RFB_KEY_EVENT;
        out[1] = m->down ? 1 : 0;
        PutU32(out.data() + 4, m->keysym);
    } else if (const auto* m = std::get_if<PointerEventMessage>(&message)) {
        out.assign(6, 0);
        out[0] = RFB_POINTER_EVENT;
        out[1] = m->buttons;
        PutU16(out.data() + 2, m->x);
        PutU16(out.data() + 4, m->y);
    } else if (const auto* m = std::get_if<ClientCutTextMessage>(&message)) {
        out = CutText(RFB_CLIENT_CUT_TEXT, m->text);
    }
    return out;
}

bool RfbCodec::IsServerEncoding(int32_t number) {
    switch (number) {
        case ENC_RAW:
        case ENC_RRE:
        case ENC_CORRE:
        case ENC_HEXTILE:
        case ENC_ZLIB:
        case ENC_TIGHT:
        case ENC_ZLIBHEX:
            return true;
        default:
            return false;
    }
}

EncodingChoice RfbCodec::ChooseEncodings(std::span<const int32_t> encodings,
                                         const std::function<bool(int32_t)>& try_encoding) {
    EncodingChoice choice;
    bool taken = false;
    bool pointer_asked = false;
    for (const int32_t number : encodings) {
        if (number == ENC_COPYRECT) {
            choice.copy_rect = true;
        } else if (number == ENC_X_CURSOR) {
            choice.x_cursor = true;
        } else if (number == ENC_RICH_CURSOR) {
            choice.rich_cursor = true;
        } else if (number == ENC_POINTER_POS) {
            pointer_asked = true;
        } else if (number >= ENC_COMPRESS_LEVEL_0 && number <= ENC_COMPRESS_LEVEL_9) {
            choice.compress_level = number - ENC_COMPRESS_LEVEL_0;
        } else if (number >= ENC_QUALITY_LEVEL_0 && number <= ENC_QUALITY_LEVEL_9) {
            choice.quality_level = number - ENC_QUALITY_LEVEL_0;
        } else if (number == ENC_LAST_RECT) {
            choice.last_rect = true;
        } else if (!taken && IsServerEncoding(number) && try_encoding(number)) {
            choice.encoding = number;
            taken = true;
        }
    }
    choice.pointer_pos = pointer_asked && (choice.x_cursor || choice.rich_cursor);
    if (!taken) {
        try_encoding(ENC_RAW);
    }
    return choice;
}

std::vector<uint8_t> RfbCodec::EncodeUpdateHeader(uint16_t rectangles) {
    std::vector<uint8_t> out(4, 0);
    out[0] = RFB_FRAMEBUFFER_UPDATE;
    PutU16(out.data() + 2, rectangles);
    return out;
}

std::vector<uint8_t> RfbCodec::EncodeCopyRect(const DSRect& dest, int source_x, int source_y) {
    auto out = SpecialRect(dest.left, dest.top, dest.Width(), dest.Height(), ENC_COPYRECT);
    out.resize(kRectHeaderSize + 4);
    PutU16(out.data() + kRectHeaderSize, static_cast<uint32_t>(source_x));
    PutU16(out.data() + kRectHeaderSize + 2, static_cast<uint32_t>(source_y));
    return out;
}

std::vector<uint8_t> RfbCodec::EncodePointerPos(int x, int y) {
    return SpecialRect(x, y, 0, 0, ENC_POINTER_POS);
}

std::vector<uint8_t> RfbCodec::EncodeLastRect() {
    return SpecialRect(0, 0, 0, 0, ENC_LAST_RECT);
}

std::vector<uint8_t> RfbCodec::EncodeColourMap(const std::vector<PaletteColour>& colours) {
    const std::size_t count = std::min<std::size_t>(colours.size(), 0xFFFF);
    std::vector<uint8_t> out(6 + 6 * count, 0);
    out[0] = RFB_SET_COLOUR_MAP_ENTRIES;
    PutU16(out.data() + 4, static_cast<uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t* entry = out.data() + 6 + 6 * i;
        entry[0] = colours[i].red;
        entry[2] = colours[i].green;
        entry[4] = colours[i].blue;
    }
    return out;
}

std::vector<uint8_t> RfbCodec::EncodeServerCutText(std::string_view text) {
    return CutText(RFB_SERVER_CUT_TEXT, text);
}

bool RfbCodec::ReadServerCutText(DSInStream& in, std::string& text) {
    uint8_t body[7];
    return in.ReadExact(body, sizeof(body)) && ReadText(in, GetU32(body + 3), kMaxCutText, text);
}

bool RfbCodec::SkipServerMessage(DSInStream& in) {
    uint8_t body[7];
    if (!in.ReadExact(body, sizeof(body))) {
        return false;
    }
    uint32_t length = GetU32(body + 3);
    uint8_t chunk[4096];
    while (length > 0) {
        const uint32_t part = std::min<uint32_t>(length, sizeof(chunk));
        if (!in.ReadExact(chunk, part)) {
            return false;
        }
        length -= part;
    }
    return true;
}

std::string RfbCodec::StripCarriageReturns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return c != '\r'; });
    return out;
}

std::string RfbCodec::ExpandLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace torvex
