/*
 * Checks the HTML that ToastPage returns for a kind number and a short text, given the core's
 * contacts, the page templates and a program folder. SetUp loads the message strings and stores
 * two contacts before each test; the tests then call Page and search the result for texts, or
 * expect an empty string where there is nothing to show.
 */
#include "shell/toast_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/shipped_templates_test.h"

namespace torvex {
namespace {

constexpr const char* kFolder = "/opt/torvex";

class ToastPageTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        // The last name holds markup and an ampersand, which the page must show escaped. The
        // custom path is empty, so picture id 3 leads to "stock image 3.jpg".
        AddContact("C1", "ann", "Ann", "<b>Lee</b> & co", 3, "");
        // The custom path wins over picture id 7, and its quotes must be escaped because it ends
        // up inside a src attribute. The login has a capital that the "bob" case lacks, so that
        // lookup has to ignore case.
        AddContact("C2", "Bob", "Bob", "Ray", 7, "/data/cpics/bob \"1\".jpg");
    }

    void AddContact(const char* cid, const char* login, const char* first, const char* last,
                    int32_t picture, const char* custom) {
        auto record = std::make_unique<ContactRecord>();
        record->cid = cid;
        record->login_id = login;
        record->first_name = first;
        record->last_name = last;
        record->picture_id = picture;
        record->picture_path = custom;
        test::AppCoreProbe::Store(core_).contacts.push_back(std::move(record));
    }

    std::string Page(uintptr_t kind, const std::string& text) {
        return ToastPage(kind, text, core_, Templates(), kFolder);
    }

    // Declared before the core, which is built from it and is destroyed first.
    test::FakeCoreEnvironment environment_;
    AppCore core_{environment_};
};

// Each page holds its texts, and none keeps a placeholder.
TEST_F(ToastPageTest, PagesOfTheFourKinds) {
    // The text's meaning depends on the kind: a CID for 0, a login for 1, a digit and then a name
    // for 3, two digits for 4. In "12" the 1 picks Y.gif and the 2 the network reason; in "2sam
    // <i>" the 2 picks M.gif and the rest is the name. The 7 of "7x" picks no image, so the path
    // ends at the folder.
    struct Case {
        uintptr_t kind;
        const char* text;
        std::vector<std::string> holds;
    };
    const Case cases[] = {
        {0,
         "C1",
         {"Ann &lt;b&gt;Lee&lt;/b&gt; &amp; co",
          "src=\"/opt/torvex/Images/Stock/stock image 3.jpg\"", "signed in"}},
        {1, "bob", {"Bob Ray", "src=\"/data/cpics/bob &quot;1&quot;.jpg\"", "voicemail"}},
        {3, "2sam <i>", {"sam &lt;i&gt;", "src=\"/opt/torvex/Images/IM/M.gif\"", "signed in"}},
        {3, "7x", {"src=\"/opt/torvex/Images/IM/\""}},
        {4, "12", {"because of Network Errors", "src=\"/opt/torvex/Images/IM/Y.gif\""}},
        {4, "41", {"as you signed in a different location", "/Images/IM/A.gif"}},
        {4, "33", {"because of Other Reasons", "/Images/IM/G.gif"}},
    };
    for (const Case& c : cases) {
        const std::string page = Page(c.kind, c.text);
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text + ": " + page);
        for (const std::string& text : c.holds) {
            EXPECT_NE(page.find(text), std::string::npos) << text;
        }
        for (const char* placeholder : {":NAME:", ":IMAGE:", ":IMAGES:", ":REASON:"}) {
            EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder;
        }
    }
}

TEST_F(ToastPageTest, ASignOutBeyondTheKnownReasonsShowsNoReason) {
    const std::string page = Page(4, "19");
    // An empty page would pass the searches below without showing anything.
    ASSERT_FALSE(page.empty());
    for (int32_t id : {10320, 10321, 10322}) {
        EXPECT_EQ(page.find(GetString(id)), std::string::npos);
    }
}

TEST_F(ToastPageTest, NothingToShow) {
    // A reason digit of 0, as in "10", gives no page at all, unlike the 9 of "19" above, which
    // gives a page without a reason.
    const struct {
        uintptr_t kind;
        const char* text;
    } cases[] = {
        {0, "C9"},                            // not in the store
        {0, "c1"},                            // CIDs compare exactly
        {1, "nobody"}, {4, "10"},             // no reason
        {4, "1-2"},    {4, "1"},  {2, "C1"},  // no such kind
        {5, "C1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Page(c.kind, c.text), "") << c.kind << " " << c.text;
    }
    // Comes last because the cases above need the templates: their empty results must come from
    // the input, while C1 is a contact that does have a page.
    templates.Clear();
    EXPECT_EQ(Page(0, "C1"), "");  // no template
}

}  // namespace
}  // namespace torvex
