#include "platform/rich_text.h"

#include <algorithm>
#include <array>

#include "platform/utf8.h"

namespace torvex::platform {
namespace {

constexpr char32_t kPictureCharacter = 0xFFFC;

int32_t RunLength(const RichRun& run) {
    return run.picture ? 1 : static_cast<int32_t>(Utf8Length(run.text));
}

char32_t AsciiLower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool IsWordCharacter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c > 0x7F;
}

bool EndsLink(char32_t c) {
    return c <= 0x20 || c == '"' || c == '<' || c == '>' || c == kPictureCharacter;
}

bool EndsSentence(char32_t c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' ||
           c == '\'';
}

bool StartsScheme(const std::u32string& text, std::size_t at, std::string_view scheme) {
    if (text.size() - at <= scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (AsciiLower(text[at + i]) != static_cast<char32_t>(scheme[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t SameItems(const CharFormat& a, const CharFormat& b) {
    uint32_t same = 0;
    same |= a.bold == b.bold ? kFormatBold : 0;
    same |= a.italic == b.italic ? kFormatItalic : 0;
    same |= a.underline == b.underline ? kFormatUnderline : 0;
    same |= a.strike_out == b.strike_out ? kFormatStrikeOut : 0;
    same |= a.link == b.link ? kFormatLink : 0;
    same |= a.face == b.face ? kFormatFace : 0;
    same |= a.size == b.size ? kFormatSize : 0;
    const bool same_color = a.auto_color ? b.auto_color : !b.auto_color && a.color == b.color;
    same |= same_color ? kFormatColor : 0;
    return same;
}

void CopyItems(CharFormat& target, const CharFormat& source, uint32_t mask) {
    if (mask & kFormatBold) {
        target.bold = source.bold;
    }
    if (mask & kFormatItalic) {
        target.italic = source.italic;
    }
    if (mask & kFormatUnderline) {
        target.underline = source.underline;
    }
    if (mask & kFormatStrikeOut) {
        target.strike_out = source.strike_out;
    }
    if (mask & kFormatLink) {
        target.link = source.link;
    }
    if (mask & kFormatFace) {
        target.face = source.face;
    }
    if (mask & kFormatSize) {
        target.size = source.size;
    }
    if (mask & kFormatColor) {
        target.color = source.color;
        target.auto_color = source.auto_color;
    }
}

bool RichRun::operator==(const RichRun& other) const {
    if (format != other.format || text != other.text || !picture != !other.picture) {
        return false;
    }
    return !picture || *picture == *other.picture;
}

RichText RichText::Plain(std::string_view text, const CharFormat& format) {
    RichText plain;
    plain.AppendText(text, format);
    return plain;
}

int32_t RichText::Length() const {
    int32_t length = 0;
    for (const RichRun& run : runs_) {
        length += RunLength(run);
    }
    return length;
}

std::string RichText::PlainText() const {
    std::string text;
    for (const RichRun& run : runs_) {
        text += run.picture ? std::string(kPictureText) : run.text;
    }
    return text;
}

std::string RichText::TextRange(int32_t first, int32_t last) const {
    return Slice(first, last).PlainText();
}

RichText RichText::Slice(int32_t first, int32_t last) const {
    Clamp(first, last);
    RichText slice;
    int32_t start = 0;
    for (const RichRun& run : runs_) {
        const int32_t length = RunLength(run);
        const int32_t from = std::max(first - start, 0);
        const int32_t to = std::min(last - start, length);
        start += length;
        if (from >= to) {
            continue;
        }
        RichRun piece = run;
        if (!run.picture) {
            const std::size_t begin = Utf8Offset(run.text, static_cast<std::size_t>(from));
            const std::size_t end = Utf8Offset(run.text, static_cast<std::size_t>(to));
            piece.text = run.text.substr(begin, end - begin);
        }
        slice.AppendRun(std::move(piece));
    }
    return slice;
}

void RichText::AppendText(std::string_view text, const CharFormat& format) {
    RichRun run;
    run.format = format;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = DecodeUtf8(text, pos);
        if (c == '\r') {
            if (pos < text.size() && text[pos] == '\n') {
                ++pos;
            }
            c = '\n';
        }
        // Other control characters have no place in a text control.
        if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F)) {
            continue;
        }
        AppendUtf8(run.text, c);
    }
    if (!run.text.empty()) {
        AppendRun(std::move(run));
    }
}

void RichText::AppendPicture(std::shared_ptr<const Bitmap> picture, const CharFormat& format) {
    if (picture) {
        AppendRun({format, "", std::move(picture)});
    }
}

void RichText::Append(const RichText& more) {
    for (const RichRun& run : more.runs_) {
        AppendRun(run);
    }
}

void RichText::Replace(int32_t first, int32_t last, const RichText& with) {
    Clamp(first, last);
    RichText result = Slice(0, first);
    result.Append(with);
    result.Append(Slice(last, Length()));
    *this = std::move(result);
}

CharFormat RichText::FormatAt(int32_t pos) const {
    if (runs_.empty()) {
        return {};
    }
    int32_t start = 0;
    for (const RichRun& run : runs_) {
        start += RunLength(run);
        if (start >= pos) {
            return run.format;
        }
    }
    return runs_.back().format;
}

uint32_t RichText::FormatOf(int32_t first, int32_t last, CharFormat& format) const {
    Clamp(first, last);
    if (first == last) {
        format = FormatAt(first);
        return kFormatAll;
    }
    const RichText range = Slice(first, last);
    format = range.runs_.front().format;
    uint32_t same = kFormatAll;
    for (const RichRun& run : range.runs_) {
        same &= SameItems(format, run.format);
    }
    return same;
}

void RichText::ApplyFormat(int32_t first, int32_t last, const CharFormat& format, uint32_t mask) {
    Clamp(first, last);
    RichText middle;
    for (RichRun run : Slice(first, last).runs_) {
        CopyItems(run.format, format, mask);
        middle.AppendRun(std::move(run));
    }
    Replace(first, last, middle);
}

void RichText::AppendRun(RichRun run) {
    if (!run.picture && run.text.empty()) {
        return;
    }
    if (!run.picture && !runs_.empty() && !runs_.back().picture &&
        runs_.back().format == run.format) {
        runs_.back().text += run.text;
        return;
    }
    runs_.push_back(std::move(run));
}

void RichText::Clamp(int32_t& first, int32_t& last) const {
    const int32_t length = Length();
    first = std::clamp(first, 0, length);
    last = std::clamp(last, first, length);
}

std::optional<FoundLink> LinkAt(const RichText& text, int32_t pos, bool find_addresses) {
    const std::vector<RichRun>& runs = text.Runs();
    std::vector<int32_t> starts;
    int32_t end = 0;
    for (const RichRun& run : runs) {
        starts.push_back(end);
        end += RunLength(run);
    }
    starts.push_back(end);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (pos < starts[k] || pos >= starts[k + 1] || runs[k].format.link.empty()) {
            continue;
        }
        // A link's text may be split into runs by pictures or by other items of its format.
        const std::string& address = runs[k].format.link;
        std::size_t first = k;
        std::size_t last = k + 1;
        while (first > 0 && runs[first - 1].format.link == address) {
            --first;
        }
        while (last < runs.size() && runs[last].format.link == address) {
            ++last;
        }
        return FoundLink{{starts[first], starts[last]}, address};
    }
    if (find_addresses) {
        for (const TextSpan& span : FindWebLinks(text.PlainText())) {
            if (pos >= span.first && pos < span.last) {
                return FoundLink{span, ""};
            }
        }
    }
    return std::nullopt;
}

std::vector<TextSpan> FindWebLinks(std::string_view text) {
    static constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "mailto:"};
    std::u32string characters;
    for (std::size_t pos = 0; pos < text.size();) {
        characters += DecodeUtf8(text, pos);
    }
    std::vector<TextSpan> links;
    for (std::size_t at = 0; at < characters.size(); ++at) {
        if (at > 0 && (IsWordCharacter(characters[at - 1]) || characters[at - 1] == '/')) {
            continue;
        }
        const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(),
                                         [&](auto s) { return StartsScheme(characters, at, s); });
        if (scheme == kSchemes.end()) {
            continue;
        }
        std::size_t end = at + scheme->size();
        while (end < characters.size() && !EndsLink(characters[end])) {
            ++end;
        }
        while (end > at + scheme->size() && EndsSentence(characters[end - 1])) {
            --end;
        }
        if (end > at + scheme->size()) {
            links.push_back({static_cast<int32_t>(at), static_cast<int32_t>(end)});
            at = end;
        }
    }
    return links;
}

}  // namespace torvex::platform
