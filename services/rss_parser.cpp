/*
 * Turns the text of an RSS document into a Feed by way of a TinyXML tree. Both public functions
 * start at RssRoot, so the test for a feed and the parser accept the same documents. ParseRssFeed
 * then walks the direct children of each channel and item and matches them by exact name, passing
 * over names it does not know.
 */
#include "services/rss_parser.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <new>
#include <string_view>

#include "service/xml_document.h"

namespace torvex {
namespace {

// The root element of an RSS document of a version this reader knows; null for any other text.
const TiXmlElement* RssRoot(const std::string& text, TiXmlDocument& document) {
    // The size is tested first, so an oversized text is refused before a tree is built from it.
    if (text.size() > kMaxFeedBytes || !ReadXmlDocument(text, kMaxFeedNesting, document)) {
        return nullptr;
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || root->ValueStr() != "rss") {
        return nullptr;
    }
    const std::string* version = root->Attribute(std::string("version"));
    if (version == nullptr || (*version != "2.0" && *version != "0.91" && *version != "0.92")) {
        return nullptr;
    }
    // The root is owned by document, so the caller must keep document alive while it uses the
    // pointer.
    return root;
}

// The element's text: its first child's when that child is text (CDATA included), else empty.
std::string TextOf(const TiXmlElement& element) {
    // Later children are not joined on: "a<b>c</b>d" gives "a", and an element that begins with a
    // comment gives an empty string.
    const TiXmlNode* first = element.FirstChild();
    return first != nullptr && first->ToText() != nullptr ? first->ValueStr() : std::string();
}

std::string AttributeOf(const TiXmlElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

// Leading white space and a sign, then digits up to the first other character; 0 without
// digits. Values beyond 32 bits saturate.
int32_t DecimalOf(std::string_view text) {
    std::size_t at = 0;
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Clamping after each digit keeps value within 64 bits however long the number is. The
        // limit is one above the 32-bit maximum so that the negative minimum fits: "-99999999999"
        // gives -2147483648, while "99999999999" is cut once more below to 2147483647.
        if (value > kLimit + 1) {
            value = kLimit + 1;
        }
    }
    if (negative) {
        return static_cast<int32_t>(-value);
    }
    return static_cast<int32_t>(value > kLimit ? kLimit : value);
}

// When an element is repeated the last one wins, even if it is empty; a field whose element is
// missing keeps its default.
FeedItem ReadItem(const TiXmlElement& item) {
    FeedItem read;
    for (const TiXmlElement* child = item.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "title") {
            read.title = TextOf(*child);
        } else if (name == "link") {
            read.link = TextOf(*child);
        } else if (name == "pubDate") {
            read.publication_date = TextOf(*child);
        } else if (name == "description") {
            read.description = TextOf(*child);
        } else if (name == "source") {
            read.source = TextOf(*child);
            read.source_url = AttributeOf(*child, "url");
        } else if (name == "enclosure") {
            read.enclosure_url = AttributeOf(*child, "url");
        }
    }
    return read;
}

void ReadChannel(const TiXmlElement& channel, Feed& feed) {
    for (const TiXmlElement* child = channel.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        if (name == "title") {
            feed.title = TextOf(*child);
        } else if (name == "copyright") {
            feed.copyright = TextOf(*child);
        } else if (name == "link") {
            feed.link = TextOf(*child);
        } else if (name == "description") {
            feed.description = TextOf(*child);
        } else if (name == "language") {
            feed.language = TextOf(*child);
        } else if (name == "lastBuildDate") {
            feed.last_build_date = TextOf(*child);
        } else if (name == "pubDate") {
            feed.publication_date = TextOf(*child);
        } else if (name == "ttl") {
            feed.time_to_live = DecimalOf(TextOf(*child));
        } else if (name == "item" && feed.items.size() < kMaxFeedItems) {
            // The cap counts what feed already holds, so it spans all channels together. Once it
            // is reached further items match no branch, but the channel's other elements are still
            // read.
            feed.items.push_back(ReadItem(*child));
        }
    }
}

}  // namespace

bool IsRssDocument(const std::string& text) {
    // Running out of memory while building the tree counts as "not a feed" here; ParseRssFeed has
    // no such catch and lets the exception through.
    try {
        TiXmlDocument document;
        return RssRoot(text, document) != nullptr;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ParseRssFeed(const std::string& text, Feed& feed) {
    TiXmlDocument document;
    const TiXmlElement* root = RssRoot(text, document);
    if (root == nullptr) {
        return false;
    }
    // A document with no channel skips the loop and still returns true, with feed unchanged.
    for (const TiXmlElement* channel = root->FirstChildElement("channel"); channel != nullptr;
         channel = channel->NextSiblingElement("channel")) {
        ReadChannel(*channel, feed);
    }
    return true;
}

}  // namespace torvex
