#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "foundation/text_helpers.h"
#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using test::Between;
using test::FakeCoreEnvironment;
using test::LocalServiceProcess;
using test::SignInBody;

// Alice and bob, contacts of each other; bob is signed in, alice is not.
class MessageListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        alice_aid = service.AddAccount("alice", "secret1", "Alice", "Able");
        bob_aid = service.AddAccount("bob", "secret2", "Bob", "Baker");
        service.Control("link", "a=alice&b=bob");
        bob_sid = Between(
            service.Post("signin", SignInBody("bob", "secret2", service.Address(12), 51000)),
            "<SID>", "</SID>");
        ASSERT_FALSE(bob_sid.empty());
        const std::filesystem::path folder = std::filesystem::path(env.DataFolder()) / "vm";
        std::filesystem::create_directories(folder);
        core.SetTempFolder(env.DataFolder());
        AppCoreProbe::SetVoicemailFolder(core, folder.string() + "/");
    }

    // Alice's sign-in, read by her core.
    bool AliceSignsIn(AppCore& into) {
        int32_t code = 0;
        return into.ParseSignInResponse(
            service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
            code);
    }

    LocalServiceProcess service;
    std::string alice_aid, bob_aid, bob_sid;
    FakeCoreEnvironment env;
    AppCore core{env};
};

TEST_F(MessageListsTest, WhatBobLeftWaitsForAliceAndIsDeletedOnBothSides) {
    const std::string text = "Hello Alice & co";
    ASSERT_EQ(service.Post("send_offline_message",
                           FormBody()
                               .Add("sid", bob_sid)
                               .Add("aid", bob_aid)
                               .Add("caid", alice_aid)
                               .Add("msgdata", Base64Encode(text.data(), text.size()))
                               .Text()),
              "<torvex/>");
    // The sender's client sends "+" as "_".
    const std::string sent = service.Post("send_voicemail", FormBody()
                                                                .Add("sid", bob_sid)
                                                                .Add("aid", alice_aid)
                                                                .Add("senderaid", bob_aid)
                                                                .Add("vmdata", "T2dnUw___w==\n")
                                                                .Add("vmsubject", "Call me")
                                                                .Text());
    const std::string vid = Between(sent, "<vm><id>", "</id>");
    ASSERT_FALSE(vid.empty()) << sent;

    ASSERT_TRUE(AliceSignsIn(core));
    const std::string alice_sid = core.OwnProfile().sid;
    const auto& messages = AppCoreProbe::Store(core).offline_messages;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front()->text, text);
    EXPECT_EQ(messages.front()->sender, "bob");
    EXPECT_FALSE(messages.front()->time.empty());
    const std::string mid = messages.front()->mid;
    auto& voicemails = AppCoreProbe::Voicemails(core);
    ASSERT_EQ(voicemails.size(), 1u);
    EXPECT_EQ(voicemails.front()->id, vid);
    EXPECT_EQ(voicemails.front()->heard, 0);
    EXPECT_EQ(voicemails.front()->subject, "Call me");
    EXPECT_EQ(voicemails.front()->sender, bob_aid);

    // She listens: the file holds the bytes bob recorded, and the voice mail is heard.
    int32_t code = 0;
    ASSERT_TRUE(core.ParseGetVoicemailResponse(
        service.Post("get_voicemail", FormBody().Add("sid", alice_sid).Add("vmid", vid).Text()),
        code));
    std::ifstream file(core.VoicemailFile(vid), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(bytes, std::string("OggS\x0f\xbe\xfb", 7));
    EXPECT_EQ(voicemails.front()->heard, 1);

    ASSERT_TRUE(core.ParseDeleteOfflineMessageResponse(service.Post(
        "delete_offline_message", FormBody().Add("sid", alice_sid).Add("msgid", mid).Text())));
    ASSERT_TRUE(core.ParseDeleteVoicemailResponse(service.Post(
        "delete_voicemail", FormBody().Add("sid", alice_sid).Add("vmid", vid).Text())));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(voicemails.empty());
    EXPECT_FALSE(std::filesystem::exists(core.VoicemailFile(vid)));

    // The next sign-in brings neither back.
    FakeCoreEnvironment later_env;
    AppCore later(later_env);
    ASSERT_TRUE(AliceSignsIn(later));
    EXPECT_TRUE(AppCoreProbe::Store(later).offline_messages.empty());
    EXPECT_TRUE(AppCoreProbe::Voicemails(later).empty());
}

TEST_F(MessageListsTest, PortfoliosStationsAndCallLogsThroughTheService) {
    ASSERT_TRUE(AliceSignsIn(core));
    const std::string sid = core.OwnProfile().sid;
    int32_t deletion = 0;
    ASSERT_TRUE(core.ParsePortfolioResponse(
        service.Post("create_portfolio", FormBody()
                                             .Add("sid", sid)
                                             .Add("aid", alice_aid)
                                             .Add("portfolioname", "Tech")
                                             .Add("stocks", "ibm, msft,")
                                             .Text()),
        deletion));
    ASSERT_EQ(AppCoreProbe::PortfolioNames(core).size(), 1u);
    const std::string pid = AppCoreProbe::PortfolioNames(core).begin()->first;
    EXPECT_EQ(AppCoreProbe::Portfolios(core), (std::vector<std::string>{pid + "=IBM,MSFT,"}));

    // The next sign-in carries it as "SQ".
    FakeCoreEnvironment later_env;
    AppCore later(later_env);
    ASSERT_TRUE(AliceSignsIn(later));
    EXPECT_EQ(AppCoreProbe::Portfolios(later), (std::vector<std::string>{pid + "=IBM,MSFT,"}));
    EXPECT_EQ(AppCoreProbe::PortfolioNames(later).at(pid), "Tech");

    // The deletion is answered with the ids as sent, separator and all.
    ASSERT_TRUE(core.ParsePortfolioResponse(
        service.Post("delete_portfolio",
                     FormBody().Add("sid", later.OwnProfile().sid).Add("pids", pid + ",").Text()),
        deletion));
    EXPECT_EQ(deletion, 1);
    EXPECT_TRUE(AppCoreProbe::Portfolios(core).empty());

    ASSERT_TRUE(core.ParseStationListResponse(
        service.Post("get_stations", FormBody().Add("sid", later.OwnProfile().sid).Text())));
    ASSERT_FALSE(AppCoreProbe::Stations(core).empty());
    EXPECT_EQ(AppCoreProbe::Stations(core).front()->title, "Loop Jazz");
    EXPECT_TRUE(AppCoreProbe::Stations(core).front()->playlist_url.ends_with("/radio/1.pls"));

    // Call log: two added, fetched in the service's order and counted.
    const std::string later_sid = later.OwnProfile().sid;
    for (const char* type : {"2", "0"}) {
        ASSERT_TRUE(core.ParseAddCallLogResponse(
            service.Post("add_call_log", FormBody()
                                             .Add("sid", later_sid)
                                             .Add("aid", alice_aid)
                                             .Add("time", "02/06/2007 17:05:09")
                                             .Add("who", "bob")
                                             .Add("type", type)
                                             .Add("duration", "7")
                                             .Add("display", "")
                                             .Text())));
    }
    ASSERT_TRUE(core.ParseCallLogsResponse(service.Post(
        "get_call_logs", FormBody().Add("sid", later_sid).Add("aid", alice_aid).Text())));
    ASSERT_EQ(AppCoreProbe::CallLogs(core).size(), 2u);
    EXPECT_EQ(AppCoreProbe::CallLogs(core).front()->type, 2);
    EXPECT_EQ(AppCoreProbe::CallCounts(core), "1 0 1");
}

}  // namespace
}  // namespace torvex
