// The search of the other networks: which networks it offers, what it asks the network for, the
// users found as they arrive, and the chat a found user's link opens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "im/im_network_event.h"
#include "im/ui/im_search_screen.h"
#include "tests/im/fake_im_display_core.h"

namespace torvex {
namespace {

using Calls = std::vector<std::string>;

// Swaps the page templates for two tiny ones, so that a test can compare the page's text
// literally. The brackets and bars around the placeholders show where each value begins and ends,
// even when it is empty.
class RecordedSearchScreen : public ImSearchScreen {
public:
    explicit RecordedSearchScreen(ImSearchCore& core)
        : ImSearchScreen(core, [](std::string_view name, std::string& out) {
              if (name == "SEARCHIM.HTM") {
                  out = "[:NETWORKS:] words=:WORDS: (:PROGRESS:) {:HITS:}";
              } else if (name == "SEARCHIMROW.HTM") {
                  out = "<:LINK:|:NAME:|:ID:|:SERVICE:>";
              }
          }) {}
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

class ImSearchScreenTest : public ::testing::Test {
protected:
    bool Shows(const std::string& text) const {
        return screen.PageText().find(text) != std::string::npos;
    }
    void Submit(const std::string& network, const std::string& words) {
        // The network travels as text, as a form field does, which lets a test send something that
        // is not a number.
        screen.OnSubmit({{"network", network}, {"words", words}, {"submit", "Search"}});
    }
    // A user found by the network, or the search's end when the id is empty.
    void Found(int32_t network, const std::string& id, const std::string& name, bool done) {
        auto event = std::make_unique<ImNetworkEvent>(CEV_IM_SEARCH, network);
        event->chat_key = id;
        event->name = name;
        event->flag = done;
        // The payload takes over the event, which therefore has to be finished before this line.
        // The network is read from the event itself, so the two numbers given to OnEvent stay 0.
        platform::Payload payload(std::unique_ptr<CoreEvent>(std::move(event)));
        screen.OnEvent("IMSEARCH", 0, 0, payload);
    }

    // Must stay declared before the screen, which is constructed with a reference to it and has to
    // be destroyed first.
    test::FakeImDisplayCore core;
    RecordedSearchScreen screen{core};
};

TEST_F(ImSearchScreenTest, NetworksThatCannotSearchAreGrayedAndTheAskedOneIsChosen) {
    core.searchable = {1, 4};
    core.search_network = 4;
    // The fixture's screen was constructed before these core values were set, so the test makes
    // its own, which hides the member of the same name.
    RecordedSearchScreen screen(core);
    screen.Render();
    EXPECT_NE(screen.PageText().find("[<option value=\"2\" disabled>MSN</option>"
                                     "<option value=\"1\">Yahoo</option>"
                                     "<option value=\"4\" selected>AOL</option>"
                                     "<option value=\"3\" disabled>Google Talk</option>]"),
              std::string::npos)
        << screen.PageText();

    // Asked for none, the first that can search is chosen.
    core.search_network = 0;
    RecordedSearchScreen fresh(core);
    fresh.Render();
    EXPECT_NE(fresh.PageText().find("<option value=\"1\" selected>"), std::string::npos);
}

TEST_F(ImSearchScreenTest, OnlyWordsOnANetworkThatCanSearchAreSent) {
    core.searchable = {2};
    // Three refusals: words that are only blanks, a network that cannot search, and a network
    // field that is not a number.
    Submit("2", " \t ");
    Submit("3", "ann");
    Submit("x", "ann");
    EXPECT_TRUE(core.calls.empty());
    EXPECT_FALSE(screen.IsSearching());

    Submit("2", "  <ann>  ");
    // The network gets the words trimmed but otherwise as typed; escaping is only for the page.
    EXPECT_EQ(core.calls, Calls{"search 2 <ann>"});
    EXPECT_TRUE(screen.IsSearching());
    EXPECT_TRUE(Shows("words=&lt;ann&gt; (Searching MSN&hellip;)"));

    // The words are cut at the field's length.
    Submit("2", std::string(100, 'w'));
    // The hundred letters must outnumber kMaxWords for the cut to show. This submit also comes
    // while the first search is still running, and is sent all the same.
    EXPECT_EQ(core.calls.back(), "search 2 " + std::string(ImSearchScreen::kMaxWords, 'w'));
}

TEST_F(ImSearchScreenTest, UsersFoundShowEscapedUntilTheSearchEnds) {
    core.searchable = {1, 2};
    Submit("1", "a");
    Found(1, "ann<b>", "Ann & co", false);
    // Dropped, because the running search is on network 1. The next user has no name and is shown
    // by the id instead.
    Found(2, "other", "from another network", false);
    Found(1, "bob", "", false);
    EXPECT_TRUE(screen.IsSearching());
    Found(1, "", "", true);
    EXPECT_FALSE(screen.IsSearching());
    // The number in each link is the user's position in Hits(), counted from 0. The progress text
    // is empty once a search has ended with users found.
    EXPECT_TRUE(Shows("() {<IM:0|Ann &amp; co|ann&lt;b&gt;|Yahoo><IM:1|bob|bob|Yahoo>}"))
        << screen.PageText();
    // After the end, nothing more is taken.
    Found(1, "late", "", true);
    EXPECT_EQ(screen.Hits().size(), 2u);

    // A new search starts empty; one that finds nobody says so.
    Submit("1", "zed");
    EXPECT_TRUE(screen.Hits().empty());
    Found(1, "", "", true);
    EXPECT_TRUE(Shows("(Nobody was found.)"));
}

TEST_F(ImSearchScreenTest, AtMostSoManyUsersAreKept) {
    core.searchable = {2};
    Submit("2", "a");
    // Runs once more than the limit, so one user has to be left out.
    for (size_t i = 0; i <= ImSearchScreen::kMaxHits; ++i) {
        Found(2, "u" + std::to_string(i), "", false);
    }
    EXPECT_EQ(screen.Hits().size(), ImSearchScreen::kMaxHits);
}

TEST_F(ImSearchScreenTest, AFoundUsersLinkOpensTheChatAndASignOutTakesTheUsersAway) {
    core.searchable = {4};
    Submit("4", "ann");
    Found(4, "ann", "Ann", false);
    // Forgets the search call, so that the comparison below sees only what the links cause.
    core.calls.clear();
    // Only position 0 exists. A position past the end and a missing number are still taken as the
    // screen's own links but open nothing, while a web address is answered with false.
    EXPECT_TRUE(screen.OnLink("IM:0"));
    EXPECT_TRUE(screen.OnLink("IM:1"));
    EXPECT_TRUE(screen.OnLink("IM:"));
    EXPECT_FALSE(screen.OnLink("http://example.test/"));
    EXPECT_EQ(core.calls, Calls{"chat 4 ann"});

    platform::Payload none;
    // For this event the first number is the network. Signing out of 2 leaves the user found on 4
    // alone; signing out of 4 removes the user and also ends the search, which had not yet
    // received its end.
    screen.OnEvent("IMSEARCHDELETE", 2, 0, none);
    EXPECT_EQ(screen.Hits().size(), 1u);
    screen.OnEvent("IMSEARCHDELETE", 4, 0, none);
    EXPECT_TRUE(screen.Hits().empty());
    EXPECT_FALSE(screen.IsSearching());
}

}  // namespace
}  // namespace torvex
