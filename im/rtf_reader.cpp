#include "im/rtf_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "im/chat_text_helpers.h"
#include "platform/utf8.h"

namespace torvex {
namespace {

using platform::CharFormat;

// Bounds of what one document may make us hold.
constexpr std::size_t kMaxDocumentBytes = 8 << 20;
constexpr std::size_t kMaxTextBytes = 4 << 20;
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxFonts = 256;
constexpr std::size_t kMaxColors = 256;
constexpr std::size_t kMaxFields = 256;
constexpr std::size_t kMaxInstructionBytes = 2048;
constexpr std::size_t kMaxPictures = 256;
constexpr std::size_t kMaxPicturePixels = 256 * 256;
constexpr std::size_t kMaxPictureBytes = 40 + kMaxPicturePixels * 4;
constexpr std::size_t kMaxWordLetters = 32;
constexpr std::size_t kMaxFaceCharacters = 31;
constexpr int32_t kDefaultHalfPoints = 24;
constexpr int32_t kMaxHalfPoints = 3276;

// Where the text of a group goes.
enum class Destination {
    kText,
    kSkip,
    kFontTable,
    kColorTable,
    kFieldInstruction,
    kPicture,
    kObject,  // an embedded object: only its result is read
};

// Groups that hold no text of the document, whether or not they are marked "\*".
constexpr std::array<std::string_view, 38> kSkippedDestinations = {
    "info",         "stylesheet", "listtable", "listoverridetable", "revtbl",
    "rsidtbl",      "generator",  "header",    "headerl",           "headerr",
    "headerf",      "footer",     "footerl",   "footerr",           "footerf",
    "footnote",     "annotation", "xmlnstbl",  "themedata",         "colorschememapping",
    "latentstyles", "datastore",  "filetbl",   "pgdsctbl",          "objdata",
    "objclass",     "objname",    "bkmkstart", "bkmkend",           "pntext",
    "pntxta",       "pntxtb",     "picprop",   "shpinst",           "fldtype",
    "atnid",        "atnauthor",  "userprops"};

// The characters 0x80 to 0x9F of code page 1252; 0 where it has none.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t FromCp1252(uint8_t byte) {
    if (byte < 0x80 || byte > 0x9F) {
        return byte;
    }
    const char16_t mapped = kCp1252High[byte - 0x80];
    return mapped != 0 ? mapped : platform::kReplacementCharacter;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The address of a hyperlink field's instruction ("HYPERLINK "address"" with switches), when it
// is a link a chat may show; empty otherwise.
std::string LinkOfInstruction(std::string instruction) {
    Trim(instruction, " \t\r\n");
    if (!StartsWithNoCase(instruction, "HYPERLINK ")) {
        return "";
    }
    std::string_view rest = std::string_view(instruction).substr(10);
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    std::string_view address;
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        address = rest.substr(0, rest.find('"'));
    } else {
        address = rest.substr(0, rest.find(' '));
    }
    return IsChatLinkAddress(address) ? std::string(address) : "";
}

// What a group sets; every group starts with its parent's.
struct GroupState {
    Destination destination = Destination::kText;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    int32_t font = 0;
    int32_t half_points = kDefaultHalfPoints;
    int32_t color = 0;
    int32_t unicode_skip = 1;
    int32_t field = -1;  // the field whose instruction or result the group holds
    std::string link;
};

// A picture being read.
struct Picture {
    bool dib = false;
    std::vector<uint8_t> bytes;
    int high_nibble = -1;
};

class Reader {
public:
    explicit Reader(std::string_view rtf) : rtf_(rtf.substr(0, kMaxDocumentBytes)) {}

    void Read(platform::RichText& out);

private:
    void OpenGroup();
    void CloseGroup();
    void ControlWord(std::string_view word, std::optional<int32_t> parameter);
    bool Destinations(std::string_view word);
    void Formatting(std::string_view word, std::optional<int32_t> parameter);
    void UnicodeCharacter(int32_t value);
    void ControlSymbol(char symbol);
    void Character(char32_t c);
    void EndFontEntry();
    void HexByte(uint8_t byte);
    void Byte(std::size_t& pos);
    void SkipBinary(int32_t count);
    void Flush();
    CharFormat Format() const;
    void FinishPicture();

    GroupState& State() { return stack_.back(); }

    std::string_view rtf_;
    std::size_t pos_ = 0;
    platform::RichText* out_ = nullptr;
    std::vector<GroupState> stack_;
    std::size_t overflow_ = 0;  // groups deeper than the bound, skipped whole
    bool ignorable_ = false;    // the group just opened is marked "\*"
    int32_t skip_ = 0;          // characters still to skip after a Unicode character
    char32_t high_surrogate_ = 0;
    std::string pending_;  // text in the current format, not yet added
    std::size_t text_bytes_ = 0;
    int32_t default_font_ = 0;
    std::map<int32_t, std::string> fonts_;
    int32_t font_entry_ = 0;
    std::string font_name_;
    std::vector<std::optional<uint32_t>> colors_;
    std::optional<uint32_t> color_entry_;
    std::vector<std::string> fields_;
    Picture picture_;
    std::size_t pictures_ = 0;
};

void Reader::Read(platform::RichText& out) {
    out_ = &out;
    stack_.push_back({});
    while (pos_ < rtf_.size()) {
        const char c = rtf_[pos_];
        if (c == '{') {
            ++pos_;
            OpenGroup();
        } else if (c == '}') {
            ++pos_;
            CloseGroup();
        } else if (c == '\\' && pos_ + 1 < rtf_.size()) {
            const std::size_t start = ++pos_;
            if (!IsLetter(rtf_[pos_])) {
                ++pos_;
                ControlSymbol(rtf_[start]);
                continue;
            }
            while (pos_ < rtf_.size() && IsLetter(rtf_[pos_])) {
                ++pos_;
            }
            const std::string_view word = rtf_.substr(start, pos_ - start);
            std::optional<int32_t> parameter;
            const std::size_t number = pos_;
            if (pos_ < rtf_.size() && rtf_[pos_] == '-') {
                ++pos_;
            }
            while (pos_ < rtf_.size() && IsDigit(rtf_[pos_])) {
                ++pos_;
            }
            if (pos_ > number && IsDigit(rtf_[pos_ - 1])) {
                parameter = ParseDecimal(rtf_.substr(number, pos_ - number));
            } else {
                pos_ = number;
            }
            if (pos_ < rtf_.size() && rtf_[pos_] == ' ') {
                ++pos_;
            }
            if (word.size() <= kMaxWordLetters) {
                ControlWord(word, parameter);
            }
        } else if (c == '\r' || c == '\n' || c == '\\') {
            ++pos_;
        } else {
            Byte(pos_);
        }
    }
    Flush();
}

void Reader::OpenGroup() {
    Flush();
    if (overflow_ > 0 || stack_.size() >= kMaxDepth) {
        ++overflow_;
        return;
    }
    stack_.push_back(stack_.back());
    ignorable_ = pos_ + 1 < rtf_.size() && rtf_[pos_] == '\\' && rtf_[pos_ + 1] == '*';
}

void Reader::CloseGroup() {
    Flush();
    skip_ = 0;
    ignorable_ = false;
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    if (stack_.size() <= 1) {
        return;  // a stray brace closes nothing
    }
    const GroupState closed = stack_.back();
    stack_.pop_back();
    if (closed.destination == Destination::kPicture &&
        State().destination != Destination::kPicture) {
        FinishPicture();
    }
    if (closed.destination == Destination::kFontTable) {
        EndFontEntry();
    }
}

void Reader::ControlWord(std::string_view word, std::optional<int32_t> parameter) {
    Flush();
    if (word == "bin") {
        SkipBinary(parameter.value_or(0));
        return;
    }
    if (overflow_ > 0) {
        return;
    }
    const Destination destination = State().destination;
    if (destination == Destination::kSkip) {
        return;
    }
    if (Destinations(word)) {
        ignorable_ = false;
        return;
    }
    if (ignorable_) {
        // An unknown destination marked "\*": a reader that does not know it skips it.
        State().destination = Destination::kSkip;
        ignorable_ = false;
        return;
    }
    if (destination == Destination::kObject) {
        return;
    }
    if (destination == Destination::kPicture) {
        if (word == "dibitmap") {
            picture_.dib = true;
        }
        return;
    }
    if (destination == Destination::kFontTable) {
        if (word == "f" && parameter) {
            font_entry_ = *parameter;
        }
        return;
    }
    if (destination == Destination::kColorTable) {
        const uint32_t value = static_cast<uint32_t>(std::clamp(parameter.value_or(0), 0, 255));
        const int shift = word == "red" ? 16 : word == "green" ? 8 : word == "blue" ? 0 : -1;
        if (shift >= 0) {
            color_entry_ = (color_entry_.value_or(0) & ~(0xFFu << shift)) | value << shift;
        }
        return;
    }
    Formatting(word, parameter);
}

// The words that begin a destination; true when the word was one.
bool Reader::Destinations(std::string_view word) {
    GroupState& state = State();
    if (word == "fonttbl") {
        state.destination = Destination::kFontTable;
    } else if (word == "colortbl") {
        state.destination = Destination::kColorTable;
    } else if (word == "field") {
        state.field = -1;
        if (fields_.size() < kMaxFields) {
            fields_.emplace_back();
            state.field = static_cast<int32_t>(fields_.size() - 1);
        }
    } else if (word == "fldinst") {
        state.destination = Destination::kFieldInstruction;
    } else if (word == "fldrslt") {
        state.link = state.field >= 0 ? LinkOfInstruction(fields_[state.field]) : "";
        state.destination = Destination::kText;
    } else if (word == "object") {
        state.destination = Destination::kObject;
    } else if (word == "result") {
        if (state.destination == Destination::kObject) {
            state.destination = Destination::kText;
        }
    } else if (word == "pict") {
        state.destination = Destination::kPicture;
        picture_ = {};
    } else if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) !=
               kSkippedDestinations.end()) {
        state.destination = Destination::kSkip;
    } else {
        return false;
    }
    return true;
}

void Reader::Formatting(std::string_view word, std::optional<int32_t> parameter) {
    GroupState& state = State();
    const bool on = parameter.value_or(1) != 0;
    if (word == "b") {
        state.bold = on;
    } else if (word == "i") {
        state.italic = on;
    } else if (word == "ul") {
        state.underline = on;
    } else if (word == "ulnone") {
        state.underline = false;
    } else if (word == "strike") {
        state.strike_out = on;
    } else if (word == "plain") {
        state.bold = state.italic = state.underline = state.strike_out = false;
        state.font = default_font_;
        state.half_points = kDefaultHalfPoints;
        state.color = 0;
    } else if (word == "f" && parameter) {
        state.font = *parameter;
    } else if (word == "deff" && parameter) {
        default_font_ = state.font = *parameter;
    } else if (word == "fs" && parameter) {
        state.half_points = std::clamp(*parameter, 1, kMaxHalfPoints);
    } else if (word == "cf" && parameter) {
        state.color = *parameter;
    } else if (word == "uc" && parameter) {
        state.unicode_skip = std::clamp(*parameter, 0, 10);
    } else if (word == "u" && parameter) {
        UnicodeCharacter(*parameter);
        skip_ = state.unicode_skip;
    } else if (word == "par" || word == "line") {
        Character('\n');
    } else if (word == "tab") {
        Character('\t');
    } else if (word == "emdash") {
        Character(0x2014);
    } else if (word == "endash") {
        Character(0x2013);
    } else if (word == "bullet") {
        Character(0x2022);
    } else if (word == "lquote") {
        Character(0x2018);
    } else if (word == "rquote") {
        Character(0x2019);
    } else if (word == "ldblquote") {
        Character(0x201C);
    } else if (word == "rdblquote") {
        Character(0x201D);
    }
}

// Values above 32767 are written as negative numbers, and characters beyond 0xFFFF as two
// halves.
void Reader::UnicodeCharacter(int32_t value) {
    const auto unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_surrogate_ != 0) {
            Character(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        }
        high_surrogate_ = 0;
        return;
    }
    high_surrogate_ = 0;
    Character(unit);
}

void Reader::ControlSymbol(char symbol) {
    if (overflow_ > 0 || State().destination == Destination::kSkip) {
        return;
    }
    if (symbol == '*') {
        return;  // seen when the group opened
    }
    if (symbol == '\'') {
        if (pos_ + 1 < rtf_.size() && HexValue(rtf_[pos_]) >= 0 && HexValue(rtf_[pos_ + 1]) >= 0) {
            HexByte(static_cast<uint8_t>(HexValue(rtf_[pos_]) * 16 + HexValue(rtf_[pos_ + 1])));
            pos_ += 2;
        }
        return;
    }
    if (symbol == '\\' || symbol == '{' || symbol == '}' || symbol == ';') {
        Character(static_cast<unsigned char>(symbol));
    } else if (symbol == '~') {
        Character(0xA0);
    } else if (symbol == '_') {
        Character('-');
    } else if (symbol == '\r' || symbol == '\n') {
        Character('\n');
    }
}

// One character of the current destination.
void Reader::Character(char32_t c) {
    if (overflow_ > 0) {
        return;
    }
    if (skip_ > 0) {
        --skip_;
        return;
    }
    switch (State().destination) {
        case Destination::kText:
            if (text_bytes_ < kMaxTextBytes) {
                const std::size_t before = pending_.size();
                platform::AppendUtf8(pending_, c);
                text_bytes_ += pending_.size() - before;
            }
            break;
        case Destination::kFontTable:
            if (c == ';') {
                EndFontEntry();
            } else if (font_name_.size() < 256) {
                platform::AppendUtf8(font_name_, c);
            }
            break;
        case Destination::kColorTable:
            if (c == ';') {
                if (colors_.size() < kMaxColors) {
                    colors_.push_back(color_entry_);
                }
                color_entry_.reset();
            }
            break;
        case Destination::kFieldInstruction:
            if (State().field >= 0 && fields_[State().field].size() < kMaxInstructionBytes) {
                platform::AppendUtf8(fields_[State().field], c);
            }
            break;
        case Destination::kPicture:
            if (c < 0x80 && HexValue(static_cast<char>(c)) >= 0) {
                const int value = HexValue(static_cast<char>(c));
                if (picture_.high_nibble < 0) {
                    picture_.high_nibble = value;
                } else if (picture_.bytes.size() < kMaxPictureBytes) {
                    picture_.bytes.push_back(
                        static_cast<uint8_t>(picture_.high_nibble * 16 + value));
                    picture_.high_nibble = -1;
                } else {
                    picture_.high_nibble = -1;
                }
            }
            break;
        case Destination::kSkip:
        case Destination::kObject:
            break;
    }
}

// A face name is cut to the length the controls keep.
void Reader::EndFontEntry() {
    if (!font_name_.empty() && fonts_.size() < kMaxFonts) {
        std::string face = RtfFaceName(font_name_);
        Trim(face, " ");
        face.resize(platform::Utf8Offset(face, kMaxFaceCharacters));
        Trim(face, " ");
        fonts_[font_entry_] = face;
    }
    font_name_.clear();
}

void Reader::HexByte(uint8_t byte) {
    Character(FromCp1252(byte));
}

// A byte of the text as it stands: UTF-8 when it begins a valid sequence, else code page 1252.
void Reader::Byte(std::size_t& pos) {
    const std::size_t start = pos;
    const char32_t c = platform::DecodeUtf8(rtf_, pos);
    if (c == platform::kReplacementCharacter && pos == start + 1) {
        Character(FromCp1252(static_cast<uint8_t>(rtf_[start])));
    } else {
        Character(c);
    }
}

// "\binN": N bytes of binary data follow, which are a picture's or are skipped.
void Reader::SkipBinary(int32_t count) {
    const std::size_t length =
        std::min(static_cast<std::size_t>(std::max(count, 0)), rtf_.size() - pos_);
    if (overflow_ == 0 && State().destination == Destination::kPicture) {
        const std::size_t room =
            kMaxPictureBytes - std::min(kMaxPictureBytes, picture_.bytes.size());
        const std::string_view data = rtf_.substr(pos_, std::min(length, room));
        picture_.bytes.insert(picture_.bytes.end(), data.begin(), data.end());
    }
    pos_ += length;
}

void Reader::Flush() {
    if (!pending_.empty()) {
        out_->AppendText(pending_, Format());
        pending_.clear();
    }
}

CharFormat Reader::Format() const {
    const GroupState& state = stack_.back();
    CharFormat format;
    format.bold = state.bold;
    format.italic = state.italic;
    format.underline = state.underline;
    format.strike_out = state.strike_out;
    format.size = state.half_points * 10;
    auto font = fonts_.find(state.font);
    if (font != fonts_.end() && !font->second.empty()) {
        format.face = font->second;
    }
    if (state.color > 0 && static_cast<std::size_t>(state.color) < colors_.size() &&
        colors_[state.color]) {
        format.color = *colors_[state.color];
        format.auto_color = false;
    } else if (state.color == 0 && !colors_.empty() && colors_[0]) {
        format.color = *colors_[0];
        format.auto_color = false;
    }
    format.link = state.link;
    return format;
}

void Reader::FinishPicture() {
    Picture picture = std::move(picture_);
    picture_ = {};
    if (!picture.dib || pictures_ >= kMaxPictures) {
        return;
    }
    if (auto bitmap = platform::DecodeDib(picture.bytes, kMaxPicturePixels)) {
        ++pictures_;
        out_->AppendPicture(std::make_shared<platform::Bitmap>(std::move(*bitmap)), Format());
    }
}

}  // namespace

bool ReadRtf(std::string_view rtf, platform::RichText& out) {
    if (!StartsWith(rtf, "{\\rtf")) {
        return false;
    }
    platform::RichText text;
    Reader(rtf).Read(text);
    out = std::move(text);
    return true;
}

}  // namespace torvex
