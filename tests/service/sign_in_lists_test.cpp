/*
 * Feeds hand-written sign-in answers to ParseSignInResponse and checks what the core holds
 * afterwards. Most tests use ListsFixture, whose worker carries nothing out but moves posted
 * commands into a vector, so a test can see what parsing asked for. State is read back through
 * AppCoreProbe and the core's own getters. The order of elements within an answer matters, since
 * an address book entry is linked to a contact read before it and repeated ids are settled by
 * which came first. The last test builds its own core because it needs an initialised session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "foundation/service_time.h"
#include "presence/peer_notify_command.h"
#include "service/get_pictures_command.h"
#include "services/feed_store.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::FakeCoreEnvironment;

// A core outside any session, with a worker that keeps what is posted to it.
struct ListsFixture {
    // The dispatcher is set before Start, so the first command already goes to Keep. The worker
    // holds this fixture's address as its context, so the fixture must stay where it was built.
    ListsFixture() {
        core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
        auto worker = std::make_unique<CommandWorker>();
        worker->SetDispatcher(this, &ListsFixture::Keep);
        worker->Start();
        AppCoreProbe::Worker(core) = std::move(worker);
    }
    // Members are destroyed in reverse order, so the vector goes before the core. Stopping the
    // worker here keeps it from pushing into a vector that is already gone.
    ~ListsFixture() { AppCoreProbe::Worker(core)->Stop(); }

    // Every command posted so far: the stop waits for those queued before it.
    std::vector<std::unique_ptr<CoreCommand>>& Posted() {
        // The vector has no lock, so it may be read only once the worker has stopped. Commands
        // posted after this call are not collected.
        AppCoreProbe::Worker(core)->Stop();
        return posted;
    }

    // Puts the lists inside the root element and returns the parser's verdict; the code it also
    // gives back is dropped.
    bool SignIn(const std::string& lists) {
        int32_t code = 0;
        return core.ParseSignInResponse("<torvex>" + lists + "</torvex>", code);
    }

    // Static because the worker takes a plain function with a context pointer, which is the
    // fixture passed in the constructor.
    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        static_cast<ListsFixture*>(context)->posted.push_back(std::move(command));
    }

    // Declared before the core, which is built on it and must be destroyed first.
    FakeCoreEnvironment env;
    AppCore core{env};
    std::vector<std::unique_ptr<CoreCommand>> posted;
};

// The CID is the first argument but the second element. Address book entries refer to a contact by
// its CID, contact pictures by its AID.
std::string Contact(const std::string& cid, const std::string& login, const std::string& aid) {
    return "<CT><LoginID>" + login + "</LoginID><CID>" + cid + "</CID><AID>" + aid + "</AID></CT>";
}

// Expected times come from the same conversion the core is checked against, so the tests pin down
// that a field was converted, not how the result looks.
std::string ServiceTime(const std::string& text) {
    std::string local;
    FormatServiceTime(text, local);
    return local;
}

TEST(SignInListsTest, OfflineMessagesAndVoiceMail) {
    ListsFixture f;
    ASSERT_TRUE(f.SignIn(
        // Characters outside the alphabet are passed over; the text ends at "=".
        "<OM><MID>1</MID><DATA>SG!Vs bG8=QUJD</DATA><TIM>Feb 6 2007 5:05:09 PM</TIM>"
        "<FNM>Bob</FNM><LGN>bob</LGN></OM><OM><MID>2</MID><DATA>***</DATA></OM>"
        "<VM><VID>v1</VID><VS>false</VS><VTM>2/6/2007 17:05:09</VTM><VSJ>Hi</VSJ><VF>B0B</VF></VM>"
        "<VM><VID>v2</VID><VS>true</VS></VM><VM><VID>v3</VID><VS></VS></VM>"
        "<VM><VID>v4</VID><VS>False</VS></VM><VM><VID>v5</VID></VM>"));
    const auto& messages = AppCoreProbe::Store(f.core).offline_messages;
    ASSERT_EQ(messages.size(), 2u);
    // With "!" and the blank skipped, the data reads SGVsbG8=, which is "Hello"; the QUJD behind
    // the "=" adds nothing.
    EXPECT_EQ(messages.front()->text, "Hello");
    EXPECT_EQ(messages.front()->time, ServiceTime("Feb 6 2007 5:05:09 PM"));
    // The sender is the LGN value "bob", not the "Bob" in FNM.
    EXPECT_EQ(messages.front()->sender, "bob");
    EXPECT_EQ(messages.back()->mid, "2");
    // "***" holds no character of the alphabet, so the text is empty, but the message still counts
    // among the two.
    EXPECT_EQ(messages.back()->text, "");

    // Id and mark go into one string, so a single comparison covers the number, order and state of
    // the voicemails.
    std::vector<std::string> heard;
    for (const auto& entry : AppCoreProbe::Voicemails(f.core)) {
        heard.push_back(entry->id + ":" + std::to_string(entry->heard));
    }
    // Only an exact "false" is new; without the mark it is new too.
    EXPECT_EQ(heard, (std::vector<std::string>{"v1:0", "v2:1", "v3:1", "v4:1", "v5:0"}));
    const VoicemailEntry& first = *AppCoreProbe::Voicemails(f.core).front();
    EXPECT_EQ(first.time, ServiceTime("2/6/2007 17:05:09"));
    EXPECT_EQ(first.subject, "Hi");
    EXPECT_EQ(first.sender, "B0B");
}

TEST(SignInListsTest, AddressBookEntries) {
    ListsFixture f;
    ASSERT_TRUE(f.SignIn(
        Contact("C1", "bob", "AID-BOB-0001") +
        "<AB><NN>no id</NN></AB>"
        "<AB><ABID>1</ABID><NN>Bobby</NN><FN>Bob</FN><CID>C1</CID><HC>0170</HC><AHC>Bonn</AHC>"
        "<WC>0171</WC><AWC>Köln</AWC><AWN>ACME</AWN><AWT>Boss</AWT><AHE>b@x</AHE></AB>"
        "<AB><ABID>1</ABID><NN>second</NN></AB>"
        "<AB><ABID>2</ABID><CID>C2</CID></AB>" +
        Contact("C2", "carol", "AID-CAROL-02")));
    const auto& book = AppCoreProbe::AddressBook(f.core);
    // Four AB elements leave two entries: the one without an ABID is dropped, and the second with
    // ABID 1 does not replace the first, as "Bobby" below shows.
    ASSERT_EQ(book.size(), 2u);
    const AddressBookEntry& bob = *book.at("1");
    EXPECT_EQ(bob.nick_name, "Bobby");
    // The login is not part of the AB element; it comes from contact C1, which stands ahead of the
    // entry in the answer.
    EXPECT_EQ(bob.linked_login, "bob");
    // HC and WC fill the mobile fields of the home and work blocks, not their phone fields.
    EXPECT_EQ(bob.home.mobile, "0170");
    EXPECT_EQ(bob.home.city, "Bonn");
    EXPECT_EQ(bob.work.mobile, "0171");
    EXPECT_EQ(bob.work.city, "Köln");
    EXPECT_EQ(bob.work.name, "ACME");
    EXPECT_EQ(bob.work.title, "Boss");
    EXPECT_EQ(bob.home.email, "b@x");
    // A contact that comes after the entry is not found.
    EXPECT_EQ(book.at("2")->linked_login, "");
}

TEST(SignInListsTest, SmsPortfoliosCountersAndImLogins) {
    ListsFixture f;
    f.core.StartImNetworks();  // the session's start makes the networks' slots
    ASSERT_TRUE(f.SignIn(
        "<SMSp><PID>7</PID><PN>AT&amp;amp;T</PN></SMSp><SMSp><PID>9</PID><PN>O2</PN></SMSp>"
        "<SMSi><SPID>9</SPID><ALW>true</ALW></SMSi><SMSi><CN>0170</CN></SMSi>"
        "<SQ><PID>P1</PID><PN>Tech</PN><STK>ibm, msft,</STK></SQ>"
        "<SQ><PID>P1</PID><PN>Renamed</PN><STK>sap</STK></SQ>"
        "<CA><OUTG>3</OUTG><INCM>4</INCM><MISS>5</MISS></CA><CA><MISS>6</MISS></CA>"
        "<IMSP><IMID>3</IMID><P>al@aol</P></IMSP><IMSP><IMID>4</IMID><P>al@gt</P></IMSP>"
        "<IMSP><IMID>9</IMID><P>lost</P></IMSP><IMSP><P>none</P></IMSP>"));
    // The name is escaped twice in the answer: reading the XML leaves "AT&amp;T", and a second
    // decoding gives "AT&T". The closing entry with id -1 is added by the core, as the answer
    // sends just 7 and 9.
    EXPECT_EQ(f.core.SmsProviders(), (std::vector<std::pair<int32_t, std::string>>{
                                         {7, "AT&T"}, {9, "O2"}, {-1, "Other"}}));
    const SmsSettings sms = f.core.CopySmsSettings();
    // The two SMSi elements add up: provider and permission come from the first, the number from
    // the second, which does not clear what it leaves out.
    EXPECT_EQ(sms.provider, 9);
    EXPECT_EQ(sms.allow_sms, 1);
    EXPECT_EQ(sms.cell_number, "0170");
    EXPECT_EQ(sms.other_provider, "");

    // For a repeated portfolio id the first name stays, while the symbols below are those of the
    // later element.
    EXPECT_EQ(AppCoreProbe::PortfolioNames(f.core),
              (std::map<std::string, std::string>{{"P1", "Tech"}}));
    EXPECT_EQ(AppCoreProbe::Portfolios(f.core), (std::vector<std::string>{"P1=SAP,"}));
    // The second CA holds only MISS, so 3 and 4 stay and 5 becomes 6.
    EXPECT_EQ(AppCoreProbe::CallCounts(f.core), "3 4 6");

    // The answer numbers these two networks the other way round from the core: the login sent with
    // IMID 3 is read under 4, and that of IMID 4 under 3.
    EXPECT_EQ(f.core.ImNetworkServerParameters(4), "al@aol");
    EXPECT_EQ(f.core.ImNetworkServerParameters(3), "al@gt");
    EXPECT_EQ(f.core.ImNetworkServerParameters(1), "");
    EXPECT_EQ(f.core.ImNetworkServerParameters(9), "");
}

TEST(SignInListsTest, PortfolioSymbolsLoseBlanksAndTakeUpperCase) {
    ListsFixture f;
    ASSERT_TRUE(f.SignIn("<SQ><PID>P2</PID><PN>x</PN><STK>ibm, msft ,^dji,</STK></SQ>"));
    // A comma ends the list whether or not the answer sent one: "sap" became "SAP," in the test
    // above, and here the comma already present is not doubled.
    EXPECT_EQ(AppCoreProbe::Portfolios(f.core), (std::vector<std::string>{"P2=IBM,MSFT,^DJI,"}));
}

TEST(SignInListsTest, PicturesOfTheUserAndOfContacts) {
    ListsFixture f;
    const std::filesystem::path pictures = f.core.ContactPicturesFolder();
    std::filesystem::create_directories(pictures);
    // Picture 41 is on disk before the sign-in, so it needs no request. Both streams are
    // temporaries that close at the end of their statement, so the files are complete when parsing
    // starts.
    std::ofstream(pictures / "41") << "jpeg";
    std::ofstream(pictures / "old") << "previous";
    AppCoreProbe::Profile(f.core).picture_file = (pictures / "old").string();

    ASSERT_TRUE(f.SignIn(Contact("C1", "bob", "AID-BOB-0001") +
                         Contact("C2", "carol", "AID-CAROL-02") +
                         Contact("C3", "dave", "AID-DAVE-003") +
                         // "_" stands for "+" and a blank for a line feed.
                         "<MCP><PID>77</PID><D>_w__ _w__</D></MCP>"
                         "<CCP><PID>41</PID><AID>AID-BOB-0001</AID></CCP>"
                         "<CCP><PID>42</PID><AID>AID-CAROL-02</AID></CCP>"
                         "<CCP><PID>../../etc/passwd</PID><AID>AID-DAVE-003</AID></CCP>"
                         "<CCP><PID>43</PID><AID>aid-bob-0001</AID></CCP>"
                         "<MCP><PID>../x</PID><D>AAAA</D></MCP>"));

    std::ifstream own(pictures / "77", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(own)), {});
    // Each group reads "+w++" and decodes to the three bytes FB 0F BE; the break between the
    // groups adds no byte.
    EXPECT_EQ(bytes, "\xfb\x0f\xbe\xfb\x0f\xbe");
    // The later MCP with the id "../x" changes nothing: the profile still points at 77.
    EXPECT_EQ(f.core.OwnProfile().picture_file, (pictures / "77").string());
    // The previous picture file is removed once the new one has taken its place in the profile.
    EXPECT_FALSE(std::filesystem::exists(pictures / "old"));
    EXPECT_FALSE(std::filesystem::exists(pictures / "77.tmp"));

    const auto& contacts = AppCoreProbe::Store(f.core).contacts;
    // Picture 43 names Bob's AID in lower case and so matches no contact: his path stays at 41 and
    // the request below does not list him again.
    EXPECT_EQ(contacts.front()->picture_path, (pictures / "41").string());
    EXPECT_EQ((*std::next(contacts.begin()))->picture_path, "");
    // One request for the missing pictures, an id that is no number counting as missing.
    auto& posted = f.Posted();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0]->GetType(), CMD_GET_PICTURES);
    // The cast relies on the type check above. The AIDs keep the order of the answer, and each is
    // followed by a comma, the last one too.
    EXPECT_EQ(static_cast<GetPicturesCommand&>(*posted[0]).aids, "AID-CAROL-02,AID-DAVE-003,");
}

TEST(SignInListsTest, FeedsAndPictureRequestsOfARefusedAnswerAreDropped) {
    ListsFixture f;
    // The contact, feed and missing picture would each have an effect in an accepted answer; the
    // err element makes the parser refuse the whole.
    EXPECT_FALSE(f.SignIn(Contact("C2", "carol", "AID-CAROL-02") +
                          "<RSS><FID>F1</FID><URL>http://a.test/</URL></RSS>"
                          "<CCP><PID>42</PID><AID>AID-CAROL-02</AID></CCP><err>x</err>"));
    EXPECT_TRUE(AppCoreProbe::SignInFeeds(f.core).empty());
    // Posted stops the worker first, so an empty vector means nothing was posted, not that it has
    // yet to arrive.
    EXPECT_TRUE(f.Posted().empty());
}

TEST(SignInListsTest, FeedsAreQueuedOncePerId) {
    FakeCoreEnvironment env;
    env.worker_runs = false;
    AppCore core(env);
    core.SetConfigurationTexts(ConfigurationTexts::BuiltIn());
    StunResult nat;
    nat.mapped_address = "203.0.113.5";
    nat.nat_type = 1;
    env.nat_answers = {nat};
    int32_t error = 0;
    ASSERT_TRUE(core.Initialise("alice", error));
    int32_t code = 0;
    ASSERT_TRUE(
        core.ParseSignInResponse("<torvex><PF><AID>A11CE001-7D2E-4C1B-9F3A-5B8E2D4C6A01</AID></PF>"
                                 "<RSS><FID>F1</FID><URL>http://a.test/</URL></RSS>"
                                 "<RSS><FID>F2</FID><URL>http://b.test/</URL></RSS>"
                                 "<RSS><FID>F1</FID><URL>http://c.test/</URL></RSS></torvex>",
                                 code));
    // Three RSS elements carry two ids; the second F1 is not queued although its address differs.
    EXPECT_EQ(AppCoreProbe::FeedStorePending(core), 2u);
    // Feeds gathered while parsing are handed on to the feed store, which leaves the core's own
    // list empty.
    EXPECT_TRUE(AppCoreProbe::SignInFeeds(core).empty());
    core.Reset();
}

}  // namespace
}  // namespace torvex
