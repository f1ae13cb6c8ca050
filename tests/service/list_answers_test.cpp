#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "presence/peer_notify_command.h"
#include "service/message_events.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::FakeCoreEnvironment;

// A core outside any session, with a worker that keeps what is posted to it, and the reports and
// events it makes.
class ListAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto worker = std::make_unique<CommandWorker>();
        worker->SetDispatcher(this, &ListAnswersTest::Keep);
        worker->Start();
        AppCoreProbe::Worker(core) = std::move(worker);
        core.SetResultCallback(this, &ListAnswersTest::Report);
        core.SetEventSink(this, &ListAnswersTest::Event);
        const std::filesystem::path folder = std::filesystem::path(env.DataFolder()) / "vm";
        std::filesystem::create_directories(folder);
        core.SetTempFolder(env.DataFolder());
        AppCoreProbe::SetVoicemailFolder(core, folder.string() + "/");
    }
    void TearDown() override {
        AppCoreProbe::Worker(core)->Stop();
        core.SetResultCallback(nullptr, nullptr);
        core.SetEventSink(nullptr, nullptr);
    }

    // Every command posted so far.
    std::vector<std::unique_ptr<CoreCommand>>& Posted() {
        AppCoreProbe::Worker(core)->Stop();
        return posted;
    }

    void AddContact(const std::string& cid, const std::string& login, const std::string& aid,
                    int32_t presence = 1, uint8_t blocked = 0, uint8_t unreachable = 0) {
        auto contact = std::make_unique<ContactRecord>();
        contact->cid = cid;
        contact->login_id = login;
        contact->aid = aid;
        contact->presence = presence;
        contact->blocked = blocked;
        contact->reachability = unreachable;
        AppCoreProbe::Store(core).contacts.push_back(std::move(contact));
    }

    std::vector<std::string> CallLog() {
        std::vector<std::string> out;
        for (const auto& entry : AppCoreProbe::CallLogs(core)) {
            out.push_back(entry->id + ":" + std::to_string(entry->type) + ":" + entry->who + ":" +
                          std::to_string(entry->duration));
        }
        return out;
    }

    static void Keep(void* context, std::unique_ptr<CoreCommand> command) {
        static_cast<ListAnswersTest*>(context)->posted.push_back(std::move(command));
    }
    static void Report(void* context, uint8_t ok, int32_t code, int32_t type) {
        static_cast<ListAnswersTest*>(context)->reports.push_back("(" + std::to_string(ok) + "," +
                                                                  std::to_string(code) + "," +
                                                                  std::to_string(type) + ")");
    }
    static void Event(void* context, std::unique_ptr<CoreEvent> event) {
        static_cast<ListAnswersTest*>(context)->events.push_back(std::move(event));
    }

    FakeCoreEnvironment env;
    AppCore core{env};
    std::vector<std::unique_ptr<CoreCommand>> posted;
    std::vector<std::string> reports;
    std::vector<std::unique_ptr<CoreEvent>> events;
};

TEST_F(ListAnswersTest, DeletingOfflineMessages) {
    auto& messages = AppCoreProbe::Store(core).offline_messages;
    for (const char* mid : {"1", "2", "3"}) {
        messages.push_back(std::make_unique<OfflineMessage>(OfflineMessage{mid, "t", "", "bob"}));
    }
    EXPECT_TRUE(core.ParseDeleteOfflineMessageResponse("<torvex><OM><Id>2</Id></OM></torvex>"));
    EXPECT_EQ(messages.size(), 2u);
    // An answer naming no message (the answer to deleting all) deletes nothing here.
    EXPECT_TRUE(core.ParseDeleteOfflineMessageResponse("<torvex/>"));
    EXPECT_TRUE(core.ParseDeleteOfflineMessageResponse("<torvex><OM><X>1</X></OM></torvex>"));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_FALSE(core.ParseDeleteOfflineMessageResponse(
        "<torvex><OM><Id>1</Id></OM><err>x</err><OM><Id>3</Id></OM></torvex>"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()->mid, "3");
    EXPECT_TRUE(core.ParseOfflineMessageResponse("<torvex/>"));
    EXPECT_FALSE(core.ParseOfflineMessageResponse("<torvex><err>x</err></torvex>"));
    EXPECT_FALSE(core.ParseOfflineMessageResponse(""));
}

TEST_F(ListAnswersTest, AnUploadedVoiceMailIsAnnouncedToAReachableContact) {
    AddContact("C1", "bob", "AID-BOB");
    AddContact("C2", "carol", "AID-CAROL", 0);
    AddContact("C3", "dave", "AID-DAVE", 1, 1);
    AddContact("C4", "erin", "AID-ERIN", 1, 0, 1);
    AppCoreProbe::Profile(core).login_id = "alice";
    EXPECT_TRUE(core.ParseSendVoicemailResponse(
        "<torvex><vm><id>5</id><aid>aid-bob</aid><dt>Feb 6 2007</dt><sb>Hi</sb></vm>"
        // The texts carry over: the second names only the receiver.
        "<vm><aid>AID-CAROL</aid></vm><vm><aid>AID-DAVE</aid></vm><vm><aid>AID-ERIN</aid></vm>"
        "<vm><aid>AID-NOBODY</aid></vm></torvex>"));
    EXPECT_TRUE(core.ParseForwardVoicemailResponse(
        "<torvex><vm><id>6</id><aid>AID-BOB</aid><dt>d</dt><sb>FWD: Hi</sb></vm></torvex>"));
    AppCoreProbe::Profile(core).hidden = 1;
    EXPECT_TRUE(
        core.ParseSendVoicemailResponse("<torvex><vm><id>7</id><aid>AID-BOB</aid></vm></torvex>"));

    auto& commands = Posted();
    ASSERT_EQ(commands.size(), 2u);
    const auto& first = static_cast<PeerNotifyCommand&>(*commands[0]);
    EXPECT_EQ(first.subtype, kNotifyVoicemail);
    EXPECT_EQ(first.login, "alice");
    EXPECT_EQ(first.target_cid, "C1");
    EXPECT_EQ(first.vmid + "|" + first.time + "|" + first.subject, "5|Feb 6 2007|Hi");
    EXPECT_EQ(static_cast<PeerNotifyCommand&>(*commands[1]).subject, "FWD: Hi");
}

TEST_F(ListAnswersTest, AFetchedVoiceMailIsDecodedIntoItsFile) {
    auto& voicemails = AppCoreProbe::Voicemails(core);
    voicemails.push_back(std::make_unique<VoicemailEntry>(VoicemailEntry{"v1", "", 0, "", ""}));
    int32_t code = 0;
    // "_" stands for "+" and a blank for a line feed.
    ASSERT_TRUE(core.ParseGetVoicemailResponse(
        "<torvex><VM><VMID>v1</VMID><DAT>T2dnUw__ _w==</DAT></VM></torvex>", code));
    EXPECT_EQ(code, 0);
    const std::string path = core.VoicemailFile("v1");
    EXPECT_EQ(path, core.VoicemailFile("V1"));
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes, std::string("OggS\x0f\xbe\xfb", 7));
    EXPECT_EQ(voicemails.front()->heard, 1);
    ASSERT_EQ(events.size(), 1u);
    const auto& data = static_cast<VoicemailDataEvent&>(*events[0]);
    EXPECT_EQ(data.id, "v1");
    EXPECT_EQ(data.path, path);
    // Nothing is left in the temporary folder but the voicemail folder.
    size_t staged = 0;
    for (const auto& item : std::filesystem::directory_iterator(env.DataFolder())) {
        staged += item.path().extension() == ".64" ? 1 : 0;
    }
    EXPECT_EQ(staged, 0u);

    // No data: 900 and no file.
    code = 0;
    EXPECT_FALSE(core.ParseGetVoicemailResponse(
        "<torvex><VM><VMID>v2</VMID><DAT></DAT></VM></torvex>", code));
    EXPECT_EQ(code, 900);
    EXPECT_FALSE(std::filesystem::exists(core.VoicemailFile("v2")));
    code = 0;
    EXPECT_FALSE(core.ParseGetVoicemailResponse("<torvex><err>x</err></torvex>", code));
    EXPECT_EQ(code, 0);

    EXPECT_TRUE(core.ParseDeleteVoicemailResponse("<torvex><vm><id>v1</id></vm></torvex>"));
    EXPECT_TRUE(voicemails.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ListAnswersTest, CallLogOrderCountersAndFailures) {
    const std::string fetched =
        "<torvex><CLOG><ID>1</ID><M>2/6/2007 17:05:09</M><W>bob</W><T>0</T><D>60</D></CLOG>"
        "<CLOG><ID>2</ID><W>carol</W><T>2</T></CLOG>"
        "<CLOG><ID>3</ID><T>1</T><D>5</D></CLOG><CLOG><ID>4</ID><T>7</T></CLOG></torvex>";
    ASSERT_TRUE(core.ParseCallLogsResponse(fetched));
    // A fetched log keeps the service's order, and each entry starts empty.
    EXPECT_EQ(CallLog(),
              (std::vector<std::string>{"1:0:bob:60", "2:2:carol:0", "3:1::5", "4:7::0"}));
    EXPECT_EQ(AppCoreProbe::CallCounts(core), "1 1 1");

    // A failed or refused fetch leaves the log shown.
    EXPECT_FALSE(core.ParseCallLogsResponse("Service Unavailable"));
    EXPECT_FALSE(core.ParseCallLogsResponse("<torvex><CLOG><ID>9</ID></CLOG><err/></torvex>"));
    EXPECT_EQ(CallLog().size(), 4u);

    // An added entry comes first.
    ASSERT_TRUE(core.ParseAddCallLogResponse(
        "<torvex><CLOG><ID>5</ID><W>dave</W><T>2</T><D>0</D></CLOG></torvex>"));
    EXPECT_EQ(CallLog().front(), "5:2:dave:0");
    EXPECT_EQ(AppCoreProbe::CallCounts(core), "1 1 2");

    ASSERT_TRUE(core.ParseDeleteCallLogResponse("<torvex><CLOG><ID>1</ID></CLOG></torvex>"));
    ASSERT_TRUE(core.ParseDeleteCallLogResponse("<torvex><CLOG><ID>none</ID></CLOG></torvex>"));
    EXPECT_EQ(CallLog().size(), 4u);
    EXPECT_EQ(AppCoreProbe::CallCounts(core), "0 1 2");

    EXPECT_FALSE(core.ParseDeleteCallLogsResponse("<torvex><err/></torvex>"));
    EXPECT_EQ(CallLog().size(), 4u);
    ASSERT_TRUE(core.ParseDeleteCallLogsResponse("<torvex/>"));
    EXPECT_TRUE(CallLog().empty());
    EXPECT_EQ(AppCoreProbe::CallCounts(core), "0 0 0");
}

TEST_F(ListAnswersTest, AddressBookAnswers) {
    AddContact("C1", "bob", "AID-BOB");
    auto& book = AppCoreProbe::AddressBook(core);
    // The answers' vocabulary: "HC" is the home city here, "HM" the mobile.
    ASSERT_TRUE(core.ParseAddAddressEntryResponse(
        "<torvex><AB><id>1</id><CID>C1</CID><F>Bob</F><HC>Bonn</HC><HM>0170</HM><WNM>ACME</WNM>"
        "</AB><AB><F>Robert</F><WTT>Boss</WTT></AB></torvex>"));
    ASSERT_EQ(book.size(), 1u);
    const AddressBookEntry& added = *book.at("1");
    EXPECT_EQ(added.first_name, "Robert");
    EXPECT_EQ(added.linked_login, "bob");
    EXPECT_EQ(added.home.city, "Bonn");
    EXPECT_EQ(added.home.mobile, "0170");
    EXPECT_EQ(added.work.name, "ACME");
    EXPECT_EQ(added.work.title, "Boss");

    ASSERT_TRUE(core.ParseAddAddressEntryResponse(
        "<torvex><AB><id>2</id><CID>C9</CID><N>Nick</N></AB></torvex>"));
    EXPECT_EQ(book.at("2")->linked_login, "");
    EXPECT_FALSE(
        core.ParseAddAddressEntryResponse("<torvex><AB><id>3</id></AB><err>x</err></torvex>"));
    EXPECT_FALSE(book.contains("3"));

    ASSERT_TRUE(
        core.ParseModifyAddressEntryResponse("<torvex><AB><id>1</id><F>Bobby</F></AB></torvex>"));
    EXPECT_EQ(book.at("1")->first_name, "Bobby");
    EXPECT_EQ(book.at("1")->home.city, "");

    EXPECT_FALSE(core.ParseDeleteAddressEntryResponse("<torvex><AB><id></id></AB></torvex>"));
    EXPECT_TRUE(core.ParseDeleteAddressEntryResponse("<torvex><AB><id>2</id></AB></torvex>"));
    EXPECT_TRUE(core.ParseDeleteAddressEntryResponse("<torvex><AB><id>9</id></AB></torvex>"));
    EXPECT_EQ(book.size(), 1u);
}

TEST_F(ListAnswersTest, PortfolioAnswers) {
    int32_t deletion = 0;
    ASSERT_TRUE(core.ParsePortfolioResponse(
        "<torvex><PTF><PID>17</PID><PN>Tech</PN><STK>ibm, msft,</STK></PTF></torvex>", deletion));
    ASSERT_TRUE(core.ParsePortfolioResponse(
        "<torvex><PTF><PID>18</PID><PN>Cars</PN><STK>bmw</STK></PTF></torvex>", deletion));
    EXPECT_EQ(deletion, 0);
    // A change keeps the old name and replaces the symbols.
    ASSERT_TRUE(core.ParsePortfolioResponse(
        "<torvex><PTF><PID>17</PID><PN>New</PN><STK>sap</STK></PTF></torvex>", deletion));
    EXPECT_EQ(AppCoreProbe::PortfolioNames(core).at("17"), "Tech");
    EXPECT_EQ(AppCoreProbe::Portfolios(core), (std::vector<std::string>{"17=SAP,", "18=BMW,"}));
    EXPECT_TRUE(reports.empty());

    // The service answers a deletion with the id as sent, "17,"; its last character goes.
    ASSERT_TRUE(
        core.ParsePortfolioResponse("<torvex><PTF><PID>17,</PID></PTF></torvex>", deletion));
    EXPECT_EQ(deletion, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"(1,0,46)"}));
    EXPECT_EQ(AppCoreProbe::Portfolios(core), (std::vector<std::string>{"18=BMW,"}));
    // Without the separator the id loses its own last character and nothing matches.
    ASSERT_TRUE(core.ParsePortfolioResponse("<torvex><PTF><PID>18</PID></PTF></torvex>", deletion));
    EXPECT_EQ(AppCoreProbe::Portfolios(core), (std::vector<std::string>{"18=BMW,"}));
    EXPECT_FALSE(core.ParsePortfolioResponse("<torvex><err>x</err></torvex>", deletion));
}

TEST_F(ListAnswersTest, StationDirectoryAndVideoMail) {
    // The directory has no refusal; stations are appended to those there.
    ASSERT_TRUE(core.ParseStationListResponse(
        "<torvex><MUS><ID>1</ID><ST>Jazz FM</ST><URL>http://r.test/1.pls</URL><GR>Jazz</GR></MUS>"
        "<err>x</err><MUS><ID>2</ID></MUS></torvex>"));
    ASSERT_TRUE(core.ParseStationListResponse("<torvex><MUS><ID>3</ID></MUS></torvex>"));
    EXPECT_FALSE(core.ParseStationListResponse("<torvex><MUS>"));
    std::vector<std::string> stations;
    for (const auto& station : AppCoreProbe::Stations(core)) {
        stations.push_back(station->id + "|" + station->title + "|" + station->playlist_url + "|" +
                           station->genre + "|" + std::to_string(station->stream_urls.size()));
    }
    EXPECT_EQ(stations, (std::vector<std::string>{"1|Jazz FM|http://r.test/1.pls|Jazz|0", "2||||0",
                                                  "3||||0"}));

    const struct {
        const char* answer;
        bool ok;
    } videomail[] = {
        {"<torvex />", true},
        {"<TORVEX />trailing", true},
        {"\r\n<torvex\r\n />", true},
        {"<torvex/>", false},
        {"", false},
        {"<torvex><err/></torvex>", false},
        {" <torvex />", false},
    };
    for (const auto& row : videomail) {
        EXPECT_EQ(AppCore::ParseVideomailResponse(row.answer), row.ok) << row.answer;
    }
}

}  // namespace
}  // namespace torvex
