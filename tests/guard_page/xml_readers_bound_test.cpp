#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/peer_document.h"
#include "service/service_answer.h"
#include "services/feed_subscription.h"
#include "services/rss_parser.h"
#include "tests/guard_page/guard_page_allocation.h"

namespace torvex {
namespace {

// Every reader of XML from outside: peers' documents, the service's answers, feeds.
struct Reader {
    const char* name;
    bool (*read)(const std::string& text);
};

const Reader kReaders[] = {
    {"peer document",
     [](const std::string& text) {
         std::vector<PeerElement> families;
         return ReadPeerDocument(text, families);
     }},
    {"service answer", [](const std::string& text) { return ServiceAnswer().Parse(text); }},
    {"feed",
     [](const std::string& text) {
         Feed feed;
         return ParseRssFeed(text, feed);
     }},
    {"feed service answer", [](const std::string& text) { return ReadFeedServiceAnswer(text).ok; }},
};

// After a declaration the XML library reads UTF-8 and steps over a character by its first byte.
// Each text ends inside a character: cut after its first byte, after two of four, in an attribute.
const char* const kCutCharacters[] = {"<a>\xE2", "<a>\xF0\x9F", "<a b=\"\xF4", "<a><!--\xF0"};

TEST(XmlReadersBoundTest, ATextEndingInsideACharacterIsRefusedWithoutReadingPastIt) {
    for (const Reader& reader : kReaders) {
        for (const char* cut : kCutCharacters) {
            // Sixteen lengths: one of them ends the reader's copy right at the guard page.
            for (std::size_t filler = 0; filler < 16; ++filler) {
                SCOPED_TRACE(std::string(reader.name) + ", filler " + std::to_string(filler));
                test::GuardPageAllocation guard;
                const std::string text = "<?xml version=\"1.0\"?>" + std::string(filler, ' ') + cut;
                EXPECT_FALSE(reader.read(text));
            }
        }
    }
}

}  // namespace
}  // namespace torvex
