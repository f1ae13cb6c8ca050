#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// One element of a peer document as the reader keeps it: its name, the text of its first child
// when that child is text, and its element children in document order.
struct PeerElement {
    std::string name;
    std::string text;
    std::vector<PeerElement> children;

    // The text of the last child of that name (names compare exactly); empty when there is none.
    const std::string& Field(std::string_view field) const;
    bool Has(std::string_view field) const;
    // The last child's text read like atoi: leading blanks, a sign, then digits up to the first
    // other character; no digits give 0, an absent child the default. Out-of-range values are
    // clamped.
    int32_t Number(std::string_view field, int32_t absent) const;
    // Every child of that name, in document order.
    std::vector<const PeerElement*> All(std::string_view field) const;
};

// Bounds on what a peer may make the reader hold. A SIP MESSAGE travels in one datagram, so a
// real document is far smaller.
inline constexpr std::size_t kMaxPeerDocumentBytes = 256 * 1024;
inline constexpr std::size_t kMaxPeerDocumentDepth = 16;  // ours nest four deep
inline constexpr std::size_t kMaxPeerDocumentElements = 4096;

// Parses a peer document and gives the element children of its root (the family elements), in
// document order; the root's own name is not looked at. False, families empty, when the body is
// not well-formed XML, has no root element, or exceeds the bounds above.
bool ReadPeerDocument(std::string_view body, std::vector<PeerElement>& families);

// "&", "<", ">", '"' and "'" as XML entities, so that a value can never close its element or
// open another one; the reader gives the text back unchanged.
std::string XmlEscape(std::string_view text);

// Writes one peer document on one line: "<torvex><Family>" children "</Family></torvex>". Every
// value is escaped; numbers are decimal.
class PeerDocumentWriter {
public:
    explicit PeerDocumentWriter(std::string_view family);

    PeerDocumentWriter& Text(std::string_view name, std::string_view value);
    PeerDocumentWriter& Number(std::string_view name, int32_t value);
    // A child that holds children of its own, such as a group chat's participant.
    PeerDocumentWriter& Open(std::string_view name);
    PeerDocumentWriter& Close(std::string_view name);

    // The finished document; the writer is done with it.
    std::string Finish();

private:
    std::string family_;
    std::string document_;
};

}  // namespace torvex
