#include "net/sip_read_alike.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/sip_token.h"

namespace torvex {

namespace {

constexpr std::string_view kReadLineEnd = "\r\n";
constexpr size_t kMaxPadding = 7;
// A head of more lines is never compared: the caller reads it back instead.
constexpr size_t kMaxHeaders = 64;

// Header names are tokens, whose letters alone differ in bit 5 between the cases.
constexpr char Folded(char c) {
    return static_cast<char>(c | 0x20);
}

// A header name with its length and first seven characters, case folded, in one word: most
// names that differ differ there.
struct HeaderName {
    std::string_view text;
    uint64_t key = 0;

    constexpr HeaderName() = default;
    constexpr explicit HeaderName(std::string_view name) : text(name), key(name.size() & 0xFF) {
        for (size_t i = 0; i < name.size() && i < 7; ++i) {
            key |= static_cast<uint64_t>(static_cast<unsigned char>(Folded(name[i])))
                   << (8 * i + 8);
        }
    }

    bool operator==(const HeaderName& other) const {
        if (key != other.key || text.size() != other.text.size()) {
            return false;
        }
        for (size_t i = 7; i < text.size(); ++i) {
            if (Folded(text[i]) != Folded(other.text[i])) {
                return false;
            }
        }
        return true;
    }
};

constexpr HeaderName kAllow("Allow");

struct HeaderLine {
    HeaderName name;
    std::string_view value;
};

// A text split into its start line, its header lines and its body.
struct Parts {
    std::string_view start;
    std::array<HeaderLine, kMaxHeaders> headers;
    size_t count = 0;
    std::string_view body;
};

// False unless every line of the head ends with CR LF, holds no other CR or LF, and but for the
// start line reads "name: value" with a token for its name. The head ends at the first empty line
// after the start line: where the text first holds CR LF CR LF.
bool Split(std::string_view text, Parts& parts) {
    for (bool first = true;; first = false) {
        const size_t end = text.find('\r');
        if (end == std::string_view::npos || text.substr(end, kReadLineEnd.size()) != kReadLineEnd) {
            return false;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + kReadLineEnd.size());
        if (line.find('\n') != std::string_view::npos) {
            return false;
        }
        if (first) {
            parts.start = line;
            continue;
        }
        if (line.empty()) {
            parts.body = text;
            return true;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || parts.count == kMaxHeaders ||
            !IsSipToken(line.substr(0, colon)) || line.substr(colon + 1, 1) != " ") {
            return false;
        }
        parts.headers[parts.count++] = {HeaderName(line.substr(0, colon)), line.substr(colon + 2)};
    }
}

// The values of the headers of that name, in their order: joined by ", " for an Allow list.
std::string Joined(const Parts& parts, const HeaderName& name) {
    std::string joined;
    for (size_t i = 0; i < parts.count; ++i) {
        if (parts.headers[i].name == name) {
            if (!joined.empty()) {
                joined += ", ";
            }
            joined += parts.headers[i].value;
        }
    }
    return joined;
}

// Whether the headers of that name carry the same values in the same order in both texts. oSIP
// reads an Allow line as its methods, comma-separated: written one to a line, each a token, they
// read as the list did.
bool SameValues(const Parts& received, const Parts& written, const HeaderName& name) {
    if (name == kAllow) {
        for (size_t i = 0; i < written.count; ++i) {
            if (written.headers[i].name == name && !IsSipToken(written.headers[i].value)) {
                return false;
            }
        }
        return Joined(received, name) == Joined(written, name);
    }
    size_t r = 0;
    size_t w = 0;
    for (;;) {
        while (r < received.count && !(received.headers[r].name == name)) {
            ++r;
        }
        while (w < written.count && !(written.headers[w].name == name)) {
            ++w;
        }
        if (r == received.count || w == written.count) {
            return r == received.count && w == written.count;
        }
        if (received.headers[r++].value != written.headers[w++].value) {
            return false;
        }
    }
}

// Whether some header before the one at index has the same name.
bool NamedBefore(const Parts& parts, size_t index) {
    for (size_t i = 0; i < index; ++i) {
        if (parts.headers[i].name == parts.headers[index].name) {
            return true;
        }
    }
    return false;
}

bool Names(const Parts& parts, const HeaderName& name) {
    for (size_t i = 0; i < parts.count; ++i) {
        if (parts.headers[i].name == name) {
            return true;
        }
    }
    return false;
}

bool PaddedBody(std::string_view received, std::string_view written) {
    if (!received.starts_with(written)) {
        return false;
    }
    const std::string_view padding = received.substr(written.size());
    return padding.size() <= kMaxPadding &&
           padding.find_first_not_of(' ') == std::string_view::npos;
}

// Where the next header line from index on that is not an Allow line stands; count when none.
size_t NextNotAllow(const Parts& parts, size_t index) {
    while (index < parts.count && parts.headers[index].name == kAllow) {
        ++index;
    }
    return index;
}

// Whether both texts hold the same header lines in the same order, names compared in any case,
// but for the Allow lines, which oSIP writes one method to a line: what a text oSIP wrote itself
// reads as once written again. Such texts read alike by the rules below, with one pass instead of
// a search per name.
bool SameLines(const Parts& received, const Parts& written) {
    size_t r = NextNotAllow(received, 0);
    size_t w = NextNotAllow(written, 0);
    while (r < received.count && w < written.count) {
        if (!(received.headers[r].name == written.headers[w].name) ||
            received.headers[r].value != written.headers[w].value) {
            return false;
        }
        r = NextNotAllow(received, r + 1);
        w = NextNotAllow(written, w + 1);
    }
    return r == received.count && w == written.count &&
           Names(received, kAllow) == Names(written, kAllow) &&
           SameValues(received, written, kAllow);
}

}  // namespace

bool ReadAlike(std::string_view received, std::string_view written) {
    Parts r;
    Parts w;
    if (!Split(received, r) || !Split(written, w) || r.start != w.start ||
        !PaddedBody(r.body, w.body)) {
        return false;
    }
    if (SameLines(r, w)) {
        return true;
    }
    for (size_t i = 0; i < w.count; ++i) {
        if (!NamedBefore(w, i) && !SameValues(r, w, w.headers[i].name)) {
            return false;
        }
    }
    // A received header that was not written at all.
    for (size_t i = 0; i < r.count; ++i) {
        if (!Names(w, r.headers[i].name)) {
            return false;
        }
    }
    return true;
}

}  // namespace torvex
