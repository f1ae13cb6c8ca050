/*
 * Seals a document with a keyed code placed inside its root element, and on the receiving side
 * takes that seal off and checks it. The sender's path is SealDocument, which has CodeOf compute
 * the code over the request's fields, the stamp and the document. The receiver first calls
 * TakeSeal, which strips the seal and returns its content with the seen port added, then passes
 * that text and the stripped document to SealMatches, which computes the code again and compares.
 * ReadSeal is the one parser for both forms of the content. No state is kept between calls.
 */
#include "net/peer_seal.h"

#include <charconv>

#include "foundation/hex_text.h"
#include "foundation/hmac_sha256.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

constexpr std::string_view kRootEnd = "</torvex>";
constexpr std::string_view kSealOpen = "<Seal>";
constexpr std::string_view kSealClose = "</Seal>";
constexpr std::string_view kPlaceholder = "XXXXX";
constexpr std::size_t kSealBytes = 16;
// Two digits for each byte, so 16 bytes of code are written as 32.
constexpr std::size_t kSealDigits = 2 * kSealBytes;
// The longest seal element: three numbers of at most 20 digits, the code and the tags.
constexpr std::size_t kLongestSeal = 160;

// The parts of a seal, on the wire or as TakeSeal keeps it (with the port seen after the code).
struct SealParts {
    SealStamp stamp;
    // Both views point into the text given to ReadSeal, so that text must outlive the parts.
    std::string_view code;
    std::string_view seen_port;
};

// Reads "<name>value</name>" off the front of text.
std::optional<std::string_view> TakeElement(std::string_view& text, std::string_view name) {
    // On success text moves past the element, on failure it stays as it was, so elements are read
    // strictly in order. For name "T", "<T>5</T><R>7</R>" gives "5" and leaves "<R>7</R>".
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    if (!text.starts_with(open)) {
        return std::nullopt;
    }
    const std::size_t end = text.find(close, open.size());
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view value = text.substr(open.size(), end - open.size());
    text.remove_prefix(end + close.size());
    return value;
}

// The whole text as a decimal number within the type; digits only.
template <typename Number>
bool ReadDecimal(std::optional<std::string_view> text, Number& number) {
    // The digit check also keeps out a minus sign, which from_chars would take for the signed
    // sent_ms. Twenty digits are enough for the largest uint64_t; a value too large for the type
    // is refused by from_chars below.
    if (!text || text->empty() || text->size() > 20 ||
        text->find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    return error == std::errc() && end == text->data() + text->size();
}

bool IsUpperHex(std::string_view text) {
    // An empty text passes, so callers check the length as well.
    return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// The seal's content, between "<Seal>" and "</Seal>", with the port seen after it when kept.
std::optional<SealParts> ReadSeal(std::string_view text) {
    SealParts parts;
    if (!ReadDecimal(TakeElement(text, "T"), parts.stamp.sent_ms) ||
        !ReadDecimal(TakeElement(text, "R"), parts.stamp.run) ||
        !ReadDecimal(TakeElement(text, "Q"), parts.stamp.number)) {
        return std::nullopt;
    }
    const std::optional<std::string_view> code = TakeElement(text, "M");
    if (!code || code->size() != kSealDigits || !IsUpperHex(*code)) {
        return std::nullopt;
    }
    parts.code = *code;
    // The port is optional, but if something follows the code it must be exactly one five-digit P
    // element with nothing after it.
    if (!text.empty()) {
        const std::optional<std::string_view> port = TakeElement(text, "P");
        if (!port || port->size() != kPlaceholder.size() || !IsAllDigits(*port) || !text.empty()) {
            return std::nullopt;
        }
        parts.seen_port = *port;
    }
    return parts;
}

// The document as the sender wrote it: the port the receiving relay saw written back as the
// placeholder, wherever it stands in one.
std::string AsWritten(std::string_view document, std::string_view seen_port) {
    std::string text(document);
    for (const std::string_view name : {"XPort", "YPort"}) {
        const std::string open = "<" + std::string(name) + ">";
        const std::string close = "</" + std::string(name) + ">";
        for (std::size_t at = text.find(open); at != std::string::npos;
             at = text.find(open, at + 1)) {
            const std::size_t value = at + open.size();
            // The value must be exactly five characters followed by the closing tag; the size test
            // comes first so that the compare stays within the text. With "05060" seen,
            // "<XPort>05060</XPort>" becomes "<XPort>XXXXX</XPort>". Both are five characters, so
            // the text keeps its length and the search can go on from the same position.
            if (value + kPlaceholder.size() + close.size() > text.size() ||
                text.compare(value + kPlaceholder.size(), close.size(), close) != 0) {
                continue;
            }
            const std::string_view written = std::string_view(text).substr(value, kPlaceholder.size());
            if (!seen_port.empty() && written == seen_port) {
                text.replace(value, kPlaceholder.size(), kPlaceholder);
            }
        }
    }
    return text;
}

std::string CodeOf(std::string_view document, std::string_view seen_port,
                   const SealedRequest& request, const SealStamp& stamp, const PairKey& key) {
    // Sender and receiver must build these bytes identically, so a change to the order, the case
    // or the separators makes existing seals fail. The line feeds keep neighbouring fields apart:
    // run 1 with number 23 differs from run 12 with number 3.
    std::string covered = "torvex seal 2\n";
    for (const std::string& line :
         {std::string(request.method), ToUpper(request.from), ToUpper(request.to),
          std::string(request.call_id), std::to_string(stamp.sent_ms), std::to_string(stamp.run),
          std::to_string(stamp.number)}) {
        covered.append(line).append("\n");
    }
    covered += AsWritten(document, seen_port);
    const std::array<uint8_t, 32> code =
        HmacSha256({reinterpret_cast<const char*>(key.data()), key.size()}, covered);
    char hex[kSealDigits + 1];
    BytesToHex(code.data(), kSealBytes, hex);
    return std::string(hex, kSealDigits);
}

}  // namespace

std::optional<PairKey> ReadPairKey(std::string_view hex) {
    const std::string upper = ToUpper(hex);
    PairKey key{};
    // The length is checked because a shorter text, even an empty one, passes IsUpperHex.
    if (upper.size() != 2 * kPairKeyBytes || !IsUpperHex(upper) ||
        !HexToBytes(upper.c_str(), key.data(), key.size())) {
        return std::nullopt;
    }
    return key;
}

std::string SealDocument(std::string_view document, const SealedRequest& request,
                         const PairKey& key, const SealStamp& stamp) {
    if (!document.ends_with(kRootEnd)) {
        return std::string(document);
    }
    std::string sealed(document.substr(0, document.size() - kRootEnd.size()));
    sealed += kSealOpen;
    sealed += "<T>" + std::to_string(stamp.sent_ms) + "</T>";
    sealed += "<R>" + std::to_string(stamp.run) + "</R>";
    sealed += "<Q>" + std::to_string(stamp.number) + "</Q>";
    // The code covers the document before the seal is inserted, which is the form TakeSeal
    // restores by cutting the seal out. No port is passed, as the sender has none to write back.
    sealed += "<M>" + CodeOf(document, {}, request, stamp, key) + "</M>";
    sealed += kSealClose;
    sealed += kRootEnd;
    return sealed;
}

std::optional<std::string> TakeSeal(std::string& body, int32_t seen_port) {
    const std::string_view text = body;
    if (!text.ends_with(std::string(kSealClose) + std::string(kRootEnd))) {
        return std::nullopt;
    }
    // The ending was just matched, so neither subtraction can wrap below zero.
    const std::size_t end = text.size() - kRootEnd.size() - kSealClose.size();
    const std::size_t start = text.rfind(kSealOpen, end);
    if (start == std::string_view::npos || end - start > kLongestSeal) {
        return std::nullopt;
    }
    const std::string_view content = text.substr(start + kSealOpen.size(), end - start - kSealOpen.size());
    // What arrives never names the port seen: only this side knows it.
    const std::optional<SealParts> parts = ReadSeal(content);
    if (!parts || !parts->seen_port.empty()) {
        return std::nullopt;
    }
    // Copied before the erase, because content and the views in parts point into body.
    std::string taken(content);
    if (seen_port >= 0 && seen_port <= 65535) {
        // Padded to the width of the placeholder: 5060 is kept as "05060". Outside 0 to 65535 no P
        // element is added, and AsWritten then leaves the document as it is.
        taken += "<P>" + Format("%05d", seen_port) + "</P>";
    }
    // Cuts from "<Seal>" through "</Seal>" and leaves the root's end tag, so
    // "<torvex>A<Seal>...</Seal></torvex>" becomes "<torvex>A</torvex>".
    body.erase(start, end + kSealClose.size() - start);
    return taken;
}

std::optional<SealStamp> StampOfSeal(std::string_view seal) {
    // This only parses: the stamp is proven by SealMatches, not here.
    const std::optional<SealParts> parts = ReadSeal(seal);
    if (!parts) {
        return std::nullopt;
    }
    return parts->stamp;
}

bool SealMatches(std::string_view seal, std::string_view document, const SealedRequest& request,
                 const PairKey& key) {
    const std::optional<SealParts> parts = ReadSeal(seal);
    if (!parts) {
        return false;
    }
    const std::string expected = CodeOf(document, parts->seen_port, request, parts->stamp, key);
    // Every digit is compared, so that the time taken tells nothing of where they differ.
    unsigned differences = 0;
    // ReadSeal accepted only a code of 32 digits, the length CodeOf returns, so the index stays
    // within both.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        differences |= static_cast<unsigned>(parts->code[i] ^ expected[i]);
    }
    return differences == 0;
}

}  // namespace torvex
