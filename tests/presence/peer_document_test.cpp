#include "presence/peer_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presence/peer_path.h"

namespace torvex {
namespace {

TEST(PeerDocumentTest, NumbersReadLikeAtoi) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"12", 12},
                 {"  -7x", -7},
                 {"+3", 3},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {"2147483647", INT32_MAX},
                 {"-2147483648", INT32_MIN}};
    for (const auto& c : cases) {
        std::vector<PeerElement> families;
        ASSERT_TRUE(ReadPeerDocument(std::string("<t><F><N>") + c.text + "</N></F></t>", families));
        EXPECT_EQ(families[0].Number("N", -1), c.value) << c.text;
        EXPECT_EQ(families[0].Number("Absent", -1), -1);
    }
}

TEST(PeerDocumentTest, RefusesWhatIsNotOneBoundedDocument) {
    std::string deep;
    for (int i = 0; i < 5000; ++i) {
        deep += "<a>";
    }
    // Quotes and comments do not hide nesting from the count.
    std::string quoted = "<t>";
    for (int i = 0; i < 5000; ++i) {
        quoted += "<a x='/>'>";
    }
    std::string hidden = "<t><!-- <a> --><![CDATA[</a></a>]]>";
    for (int i = 0; i < 5000; ++i) {
        hidden += "<a>";
    }
    std::string wide = "<t><F>";
    for (int i = 0; i < 5000; ++i) {
        wide += "<x/>";
    }
    const std::vector<std::string> bodies = {
        "",
        "plain text",
        "<t><F></t>",
        "<?xml version=\"1.0\"?>",
        deep,
        quoted,
        hidden,
        wide + "</F></t>",
        "<t>" + std::string(kMaxPeerDocumentBytes, ' ') + "</t>"};
    for (const std::string& body : bodies) {
        std::vector<PeerElement> families{PeerElement{}};
        EXPECT_FALSE(ReadPeerDocument(body, families)) << body.substr(0, 40);
        EXPECT_TRUE(families.empty());
    }
}

TEST(PeerDocumentTest, ChildrenAreTheRootsElementsInOrder) {
    std::vector<PeerElement> families;
    ASSERT_TRUE(ReadPeerDocument("<x>text<A><v>1</v></A><!-- c --><B/><A><v/></A></x>", families));
    ASSERT_EQ(families.size(), 3u);
    EXPECT_EQ(families[0].name, "A");
    EXPECT_EQ(families[1].name, "B");
    EXPECT_EQ(families[0].Field("v"), "1");
    EXPECT_TRUE(families[2].Has("v"));
    EXPECT_EQ(families[2].Field("v"), "");
}

TEST(PeerPathTest, OnlyEqualPublicAddressesMeanThePrivatePath) {
    const struct {
        const char* contact;
        const char* own;
        int32_t path;
    } cases[] = {
        {"203.0.113.5", "203.0.113.5", PEER_PATH_PRIVATE},
        {"203.0.113.5", "203.0.113.6", PEER_PATH_PUBLIC},
        {"", "", PEER_PATH_PRIVATE},
        {"0.0.0.0", "203.0.113.5", PEER_PATH_PUBLIC},
        {"203.0.113.05", "203.0.113.5", PEER_PATH_PUBLIC},
        {"203.0.113.5 ", "203.0.113.5", PEER_PATH_PUBLIC},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChoosePeerPath(c.contact, c.own), c.path) << c.contact << " / " << c.own;
    }
}

}  // namespace
}  // namespace torvex
