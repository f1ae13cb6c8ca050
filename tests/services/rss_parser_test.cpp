/*
 * Checks which documents count as RSS, how their channels and items fill a Feed, and how element
 * nesting is measured against a limit. Input is inline text or fixture files, so no test needs a
 * server. IsRssDocument and ParseRssFeed must agree on the same text, and a refused document must
 * leave the Feed empty. The last tests cover the bounds on size, depth and item count.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/xml_nesting.h"
#include "services/rss_parser.h"
#include "tests/support/http_stub_server.h"

namespace torvex {
namespace {

using test::ReadFixture;

// Builds depth elements, each inside the one before, and closes them all: a depth of 2 gives two
// opening tags followed by two closing ones.
std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) {
        text += "<a>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        text += "</a>";
    }
    return text;
}

TEST(RssParserTest, OnlyRssRootsOfTheThreeVersionsAreFeeds) {
    struct Case {
        std::string text;
        bool rss;
    };
    // The root name is matched with its case and the version as an exact string, so upper-case RSS
    // and a version with a trailing space are both refused. Version 1.0 and a missing version are
    // refused too.
    const Case cases[] = {
        {"<rss version=\"2.0\"><channel/></rss>", true},
        {"<rss version='0.91'/>", true},
        {"<?xml version=\"1.0\"?><rss version=\"0.92\"></rss>", true},
        {"<rss version=\"1.0\"><channel/></rss>", false},
        {"<rss><channel/></rss>", false},
        {"<RSS version=\"2.0\"><channel/></RSS>", false},
        {"<rss version=\"2.0 \"/>", false},
        {"<rdf:RDF><channel/></rdf:RDF>", false},
        {"<rss version=\"2.0\"><channel></rss>", false},  // not well formed
        {"", false},
        {"plain text", false},
        {ReadFixture("feeds/not_rss.html"), false},
        {ReadFixture("feeds/rss20.xml"), true},
        {ReadFixture("feeds/rss091.xml"), true},
        {ReadFixture("feeds/rss092.xml"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRssDocument(c.text), c.rss) << c.text;
        // A fresh Feed for each case, so the emptiness check below sees only what this parse
        // wrote. That matters for the malformed case, where a channel opens before the error.
        Feed feed;
        EXPECT_EQ(ParseRssFeed(c.text, feed), c.rss) << c.text;
        if (!c.rss) {
            EXPECT_TRUE(feed.title.empty() && feed.items.empty());
        }
    }
}

TEST(RssParserTest, ChannelAndItemsAreReadInDocumentOrder) {
    Feed feed;
    ASSERT_TRUE(ParseRssFeed(ReadFixture("feeds/rss20.xml"), feed));
    EXPECT_EQ(feed.title, "Harbour News");
    EXPECT_EQ(feed.link, "http://news.example.test/");
    EXPECT_EQ(feed.description, "Daily news from the harbour");
    EXPECT_EQ(feed.language, "en-gb");
    EXPECT_EQ(feed.copyright, "Copyright 2026 Harbour News");
    // Dates stay as the text in the feed; nothing here turns them into a time value.
    EXPECT_EQ(feed.publication_date, "Mon, 14 Dec 2026 09:00:00 GMT");
    EXPECT_EQ(feed.last_build_date, "Mon, 14 Dec 2026 09:30:00 GMT");
    EXPECT_EQ(feed.time_to_live, 60);
    // Asserted rather than expected, because the lines below index the items.
    ASSERT_EQ(feed.items.size(), 3u);

    // CDATA is text; the source is kept apart from the title.
    EXPECT_EQ(feed.items[0].title, "Ferry timetable changes");
    // Inside CDATA the XML reader decodes nothing, so the ampersand entity stays as written, while
    // the same entity in the third item's title becomes a plain ampersand.
    EXPECT_EQ(feed.items[0].description, "<p>New <b>winter</b> times &amp; fares.</p>");
    EXPECT_EQ(feed.items[0].source, "Wire Service");
    EXPECT_EQ(feed.items[0].source_url, "http://wire.example.test/rss");
    EXPECT_EQ(feed.items[0].link, "http://news.example.test/ferry");
    // The second title wins; an empty element gives an empty value; the enclosure keeps the link.
    EXPECT_EQ(feed.items[1].title, "Lighthouse reopens");
    EXPECT_EQ(feed.items[1].description, "");
    EXPECT_EQ(feed.items[1].link, "http://news.example.test/lighthouse");
    EXPECT_EQ(feed.items[1].enclosure_url, "http://news.example.test/lighthouse.mp3");
    // Entities are read by the XML reader and no further.
    EXPECT_EQ(feed.items[2].title, "Storm warning & closures");
    EXPECT_EQ(feed.items[2].description, "Winds of 80 km/h <b>expected</b>.");
    EXPECT_EQ(feed.items[2].publication_date, "Sat, 12 Dec 2026 06:15:00 GMT");
}

TEST(RssParserTest, TimeToLiveReadsLeadingDigits) {
    // Leading spaces and a sign are accepted and reading stops at the first character that is not
    // a digit, so " +15 minutes" gives 15. Without digits the result is 0, and values beyond 32
    // bits clamp to the nearest limit. The lowest limit is written as a subtraction because
    // 2147483648 does not fit a 32-bit int before the minus is applied.
    const struct {
        const char* ttl;
        int32_t minutes;
    } cases[] = {{"60", 60},
                 {"abc", 0},
                 {" +15 minutes", 15},
                 {"-5x", -5},
                 {"", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : cases) {
        Feed feed;
        ASSERT_TRUE(ParseRssFeed(
            std::string("<rss version=\"2.0\"><channel><ttl>") + c.ttl + "</ttl></channel></rss>",
            feed));
        EXPECT_EQ(feed.time_to_live, c.minutes) << c.ttl;
    }
}

TEST(RssParserTest, SeveralChannelsWriteIntoOneFeed) {
    Feed feed;
    ASSERT_TRUE(
        ParseRssFeed("<rss version=\"2.0\"><channel><title>A</title><item><title>1</title>"
                     "</item></channel><junk/><channel><title>B</title><item><title>2"
                     "</title></item></channel></rss>",
                     feed));
    // A later channel overwrites the title, but its items are added after those of the first, and
    // the unknown element between the two is skipped.
    EXPECT_EQ(feed.title, "B");
    ASSERT_EQ(feed.items.size(), 2u);
    EXPECT_EQ(feed.items[1].title, "2");
}

TEST(RssParserTest, HugeOrDeepDocumentsAreRefusedAndItemsAreBounded) {
    // Just over the bound, in an otherwise good document.
    std::string huge = "<rss version=\"2.0\"><channel><description>";
    // The filler alone reaches the bound, so the tags around it push the document over.
    huge.append(kMaxFeedBytes, 'x');
    huge += "</description></channel></rss>";
    EXPECT_FALSE(IsRssDocument(huge));

    // Nesting that would exhaust the reader's stack.
    const std::string deep = "<rss version=\"2.0\"><channel><item><description>" + Nested(500000) +
                             "</description></item></channel></rss>";
    EXPECT_FALSE(IsRssDocument(deep));

    std::string many = "<rss version=\"2.0\"><channel>";
    // Ten items more than are kept. The surplus is dropped without failing the parse, and since
    // titles count from 0, the last one kept is kMaxFeedItems - 1.
    for (std::size_t i = 0; i < kMaxFeedItems + 10; ++i) {
        many += "<item><title>" + std::to_string(i) + "</title></item>";
    }
    many += "</channel></rss>";
    Feed feed;
    ASSERT_TRUE(ParseRssFeed(many, feed));
    ASSERT_EQ(feed.items.size(), kMaxFeedItems);
    EXPECT_EQ(feed.items.back().title, std::to_string(kMaxFeedItems - 1));
}

TEST(XmlNestingTest, CountsAsDeepAsTheReaderNests) {
    struct Case {
        std::string text;
        bool within;  // at most 3 levels
    };
    // A false result does not always mean too deep: the element with 1>2 in its attribute is
    // refused for the quoted bracket alone. The DOCTYPE case holds a quoted bracket too, yet
    // passes. In the CDATA case the hidden closing tags count for nothing, so a, b, c and d make
    // four levels. True does not mean well formed either, as the unfinished last case shows.
    const Case cases[] = {
        {Nested(3), true},
        {Nested(4), false},
        {"<a><b/><b/><b/><b><c/></b></a>", true},
        {"<?xml version=\"1.0\"?><!DOCTYPE a \"x>\"><a><b><c></c></b></a>", true},
        // What hides in comments, CDATA and attribute values opens or closes nothing.
        {"<a><!-- <b><c><d> --><b></b></a>", true},
        {"<a><![CDATA[</a></a></a>]]><b><c><d></d></c></b></a>", false},
        // A quoted value holding a bracket could be read apart: refused.
        {"<a x='</a></a>'><b><c><d>", false},
        {"<a x=\"1>2\"/>", false},
        {"<?xml version=\"1.0\" encoding=\"></a>\"?><a/>", false},
        // Markup that is not an element.
        {"<a>x < y and <1></a>", true},
        {"</a></a></a>" + Nested(3), true},
        {"<a><b><c", true},
    };
    for (const Case& c : cases) {
        // The limit is inclusive: three levels pass and four do not.
        EXPECT_EQ(XmlNestingWithin(c.text, 3), c.within) << c.text;
    }
}

}  // namespace
}  // namespace torvex
