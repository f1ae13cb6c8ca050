// The numbers the user dials, on the program's own road: dialled on the call window's pad through
// its adapter, placed by the core's call table with the provider agent, and offered again by the
// contact list's recent-number menu through its adapter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screen_cores/call_window_screen_core.h"
#include "app/screen_cores/main_view_screen_core.h"
#include "calls/ui/call_screen.h"
#include "core/app_core.h"
#include "foundation/message_strings.h"
#include "net/proxy_user_agent.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_skin.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "shell/window_manager.h"
#include "tests/presence/recorded_main_view_screen.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "tests/support/no_contact_picker.h"
#include "tests/support/shipped_templates_test.h"
#include "tests/support/sip_udp_peer.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// Addresses of this test alone: the agent, and the socket that stands in for the provider.
constexpr char kDiallingAgentAddress[] = "127.77.86.41";
constexpr char kDialledProviderAddress[] = "127.77.86.42";

class RecentNumbersTest : public test::ShippedTemplatesTest {
protected:
    void SetUp() override {
        LoadStrings();
        // The telephone account registered with its provider, as the sign-in leaves it.
        auto agent = std::make_unique<ProxyUserAgent>();
        agent->SetAddresses(kDiallingAgentAddress, 0, kDiallingAgentAddress, 0);
        ASSERT_TRUE(agent->Start());
        agent->AddAccount("PSTN", kDialledProviderAddress, provider.Port(), "ann", "pw", 0,
                          kDialledProviderAddress, "", 1, "");
        agent->OnRegistrationResult("PSTN", 1, 3600, kDialledProviderAddress);
        test::AppCoreProbe::SetProxyUserAgent(core, std::move(agent));
        AddressProfile address;
        address.local_ip = kDiallingAgentAddress;
        address.nat_ip = kDiallingAgentAddress;
        address.preserve_port = 1;
        test::AppCoreProbe::SetProviderSide(core, address,
                                            std::make_unique<PortTable>(kDiallingAgentAddress));
    }
    void TearDown() override {
        core.EndAllCalls();
        if (ProxyUserAgent* agent = test::AppCoreProbe::ProxyAgent(core)) {
            agent->Stop();
        }
    }

    // The provider saw the call's INVITE for that number.
    bool ProviderIsAskedToCall(const std::string& number) {
        for (int i = 0; i < 20; ++i) {
            const std::optional<test::UdpPeer::Datagram> datagram = provider.Receive(500);
            if (datagram && datagram->bytes.starts_with("INVITE sip:" + number + "@")) {
                return true;
            }
        }
        return false;
    }

    test::FakeCoreEnvironment environment;
    AppCore core{environment};
    test::UdpPeer provider{kDialledProviderAddress};
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessSkin skin;
    WindowManager windows{loop, toolkit, core, skin};
    test::NoContactPicker picker;
    platform::HeadlessHtmlView view;
};

TEST_F(RecentNumbersTest, TwoNumbersDialledOnThePadAreOfferedByTheRecentNumberMenu) {
    CallWindowScreenCore call_core(core, windows, picker);
    CallScreen call(call_core, Templates(), loop, toolkit);
    call.AttachHost({{}, &view, &view, nullptr});
    for (const std::string number : {"5551234", "5559876"}) {
        for (const char digit : number) {
            EXPECT_TRUE(call.OnLink(std::string("PAD") + digit));
        }
        EXPECT_TRUE(call.OnLink("DIAL"));
        ASSERT_TRUE(call.Lines()[0].telephone) << number;
        EXPECT_TRUE(ProviderIsAskedToCall(number));
        // Given up before the far end answers, which frees the line for the next number.
        EXPECT_TRUE(call.OnLink("E:" + call.Lines()[0].key));
    }

    MainViewScreenCore view_core(core, windows, toolkit);
    test::RecordedMainViewScreen list(view_core, Templates());
    ASSERT_TRUE(list.HasLinkMenu("LNUM"));
    list.ShowLinkMenu("LNUM", 10, 20, nullptr);
    ASSERT_EQ(toolkit.popup_menu.shown.size(), 1u);
    std::vector<std::string> offered;
    for (const platform::MenuItem& item : toolkit.popup_menu.shown[0].items) {
        offered.push_back(item.label);
    }
    EXPECT_THAT(offered, ElementsAre("5551234", "5559876"));
}

}  // namespace
}  // namespace torvex
