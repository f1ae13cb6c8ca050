// Files sent between copies of the real program in their windows: alice sends bob files from the
// menu of his row or from her Sent/Received Files window, bob accepts them in his and finds them
// in his download folder, cancels one half-way, a file crosses a router that loses datagrams, a
// file carrying the virus marker of the system's signatures never leaves alice, one the scanner
// could not look at all of leaves only when she says so, without signatures she is told once, and
// at the connection setting a new user starts with a file goes at the pace of the link.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/message_strings.h"
#include "tests/e2e/chat_steps.h"
#include "tests/e2e/menu_steps.h"
#include "tests/e2e/running_copy.h"
#include "tests/e2e/scenario_test.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/nat_lab.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/test_signatures.h"
#include "tests/support/ui_driver.h"
#include "tests/transfer/xfer_test_support.h"

namespace torvex {
namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The rows' icons at their left: done, cancelled, virus found.
constexpr uint32_t kDoneGreen = 0x3FBF4A;
constexpr uint32_t kCancelledRed = 0xC2332B;
constexpr uint32_t kVirusRed = 0x9B1C1C;
// The two copies' Sent/Received Files windows lie below their main windows, side by side.
constexpr int kTransferTop = 424;
constexpr int kTransferColumn = 640;
// Smaller windows that a copy opens meanwhile (popups, boxes) are not a transfer window.
constexpr int kLeastTransferWindow = 300;

// The texts of a transfer's rows.
const std::string& Done() {
    static const std::string text = GetString(10297);
    return text;
}
const std::string& Cancelled() {
    static const std::string text = GetString(10298);
    return text;
}

void KeepWindowPicture(const driver::ShownWindow& window, const std::string& step) {
    driver::Settle();
    EXPECT_TRUE(driver::SaveScreenPicture(
        window.area, test::ArtifactPath("e2e_transfer_" + step + ".png").string()));
}

// The window paints a row's icon of that colour, in the column of the icons.
bool PaintsIcon(const driver::ShownWindow& window, uint32_t colour) {
    const platform::Rect icons{window.area.left, window.area.top, window.area.left + 60,
                               window.area.bottom};
    return driver::RunUntil([&] { return driver::FindColour(icons, colour, 8).has_value(); }, 20s);
}

// How many rows the copy's Sent/Received Files page shows.
size_t RowsOf(const RunningCopy& copy) {
    const std::string page = copy.Page("FILETRANSFER");
    size_t rows = 0;
    for (size_t at = page.find("class=\"transfer\""); at != std::string::npos;
         at = page.find("class=\"transfer\"", at + 1)) {
        ++rows;
    }
    return rows;
}

class FileTransferE2eTest : public ScenarioTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScenarioTest::SetUp());
        if (IsSkipped()) {
            return;
        }
        LoadStrings();
        // The system's signatures, which alice reads as her own folder has none, nothing set up
        // in the program: one that matches the marker text anywhere in a file.
        if (alice_has_signatures) {
            test::WriteEicarSignature(alice.SystemSignatureFolder());
        }
        ASSERT_NO_FATAL_FAILURE(PlaceCopies());
        if (IsSkipped()) {
            return;
        }
        // Both connections at "E1/ T1 (1.5 Mbps or more)": files go at 128 KiB a second.
        if (!default_connection_speed) {
            alice.RememberSetting("alice", "ICOS", "0");
            bob.RememberSetting("bob", "ICOS", "0");
        }
        ASSERT_NO_FATAL_FAILURE(StartOnlinePair(alice, bob));
        bob_windows = bob.Windows();
    }

    // Where the service and the copies run before they start: here all of them on loopback.
    virtual void PlaceCopies() {}

    // Picks the file in the desktop's chooser that alice's click opened (a window not in
    // `before`), until her Sent/Received Files page shows its line.
    void ChooseInAlicesChooser(const std::vector<driver::ShownWindow>& before,
                               const std::filesystem::path& file, const std::string& step) {
        std::optional<driver::ShownWindow> chooser;
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                chooser = alice.NewWindow(before);
                return chooser && chooser->area.Width() > 300;
            },
            20s))
            << "alice's file chooser did not open";
        driver::Settle();
        const std::string name = file.filename().string();
        ASSERT_NO_FATAL_FAILURE(alice.ChooseInChooser(
            *chooser, file.string(), [&] { return alice.Shows("FILETRANSFER", name); },
            "transfer_" + step + "_chooser"));
    }

    // Alice sends the file to bob with Send a File from the menu of bob's row, picking it in the
    // desktop's chooser; her Sent/Received Files window shows its line.
    void SendToBob(const std::filesystem::path& file, const std::string& step) {
        const auto bob_row = [&] { return OnlineRow(alice, "Bob"); };
        const std::optional<driver::ShownWindow> menu = alice.OpenMenu(bob_row, true);
        ASSERT_TRUE(menu.has_value()) << "the menu of bob's row did not open";
        EXPECT_TRUE(driver::SaveScreenPicture(
            menu->area, test::ArtifactPath("e2e_transfer_" + step + "_menu.png").string()));
        const std::vector<driver::ShownWindow> before = alice.Windows();
        ASSERT_TRUE(alice.ClickEntryNamed(*menu, "Send a File"))
            << "the menu of bob's row has no Send a File";
        ASSERT_NO_FATAL_FAILURE(ChooseInAlicesChooser(before, file, step));
        const std::string name = file.filename().string();
        if (!alice_window) {
            alice_window = alice.NewWindowAt(
                before, {0, kTransferTop}, [&] { return alice.Shows("FILETRANSFER", name); },
                kLeastTransferWindow);
            ASSERT_TRUE(alice_window.has_value()) << "alice's transfer window did not show";
        }
    }

    // Alice's Sent/Received Files window from the Activity menu.
    void OpenAlicesWindow(const std::string& step) {
        if (!alice_window) {
            alice_window = OpenActivitySubmenuEntry(
                alice, "Send a File", "View Sent/Received Files", "transfer_" + step + "_activity",
                {0, kTransferTop}, [&] { return alice.Shows("FILETRANSFER", "href=\"SENDFILE\""); },
                kLeastTransferWindow);
            ASSERT_TRUE(alice_window.has_value()) << "alice's transfer window did not show";
        }
    }

    // Alice opens her Sent/Received Files window from the Activity menu and sends the file to bob
    // with the page's own Send a File: bob, her one online contact, picked in the picker, and the
    // file in the desktop's chooser.
    void SendFromThePage(const std::filesystem::path& file, const std::string& step) {
        ASSERT_NO_FATAL_FAILURE(OpenAlicesWindow(step));
        KeepWindowPicture(*alice_window, step + "_page_alice");
        // Send a File, the header band's button.
        const std::vector<driver::ShownWindow> before = alice.Windows();
        std::optional<driver::ShownWindow> picker;
        ASSERT_TRUE(alice.ClickElement("FILETRANSFER", "a[href=SENDFILE]", [&] {
            return (picker = alice.NewWindow(before)).has_value();
        })) << "Send a File opened no picker";
        ASSERT_TRUE(alice.FindElement("PICKER", "a[href^=C:]", 20s).has_value())
            << "the picker shows no online contact: " << alice.Page("PICKER");
        driver::Settle();
        EXPECT_TRUE(driver::SaveScreenPicture(
            picker->area, test::ArtifactPath("e2e_transfer_" + step + "_picker.png").string()));
        const std::vector<driver::ShownWindow> before_chooser = alice.Windows();
        ASSERT_TRUE(alice.ClickElement(
            "PICKER", "a[href^=C:]", [&] { return alice.NewWindow(before_chooser).has_value(); }));
        ASSERT_NO_FATAL_FAILURE(ChooseInAlicesChooser(before_chooser, file, step));
    }

    // Clicks the copy's row link to that target ("CA:" Cancel, "SN:" Send Anyway) until the
    // page no longer offers it.
    static void ClickRowLink(RunningCopy& copy, const std::string& target) {
        ASSERT_TRUE(copy.ClickElement("FILETRANSFER", "a[href^=" + target + "]", [&] {
            return !copy.Shows("FILETRANSFER", "href=\"" + target);
        })) << copy.Page("FILETRANSFER");
    }

    // Bob accepts the offer of that file with the accept button of its row, once his window shows
    // it.
    void BobAccepts(const std::string& name, const std::string& step) {
        if (!bob_window) {
            bob_window = bob.NewWindowAt(
                bob_windows, {kTransferColumn, kTransferTop},
                [&] { return bob.Shows("FILETRANSFER", "href=\"AC:"); }, kLeastTransferWindow);
            ASSERT_TRUE(bob_window.has_value()) << "bob's transfer window did not show";
        }
        ASSERT_TRUE(driver::RunUntil(
            [&] { return bob.Shows("FILETRANSFER", name) && bob.Shows("FILETRANSFER", "AC:"); },
            60s))
            << bob.Page("FILETRANSFER");
        ASSERT_TRUE(bob.FindElement("FILETRANSFER", "a[href^=AC:]", 30s).has_value());
        KeepWindowPicture(*bob_window, step + "_offer_bob");
        ASSERT_NO_FATAL_FAILURE(ClickRowLink(bob, "AC:"));
    }

    // Bob receives the file he accepted whole: both sides end it done, and he has the same
    // bytes. Pictures of both windows are kept while it goes and when it is done.
    void ExpectArrivesWhole(const std::filesystem::path& file, const std::string& step) {
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return bob.Shows("FILETRANSFER", " KB of ") ||
                       bob.Shows("FILETRANSFER", " MB of ") || bob.Shows("FILETRANSFER", Done());
            },
            60s))
            << bob.Page("FILETRANSFER");
        KeepWindowPicture(*bob_window, step + "_receiving_bob");
        KeepWindowPicture(*alice_window, step + "_sending_alice");
        ASSERT_TRUE(driver::RunUntil(
            [&] {
                return bob.Shows("FILETRANSFER", Done()) && alice.Shows("FILETRANSFER", Done());
            },
            240s))
            << bob.Page("FILETRANSFER") << "\n"
            << alice.Page("FILETRANSFER");
        EXPECT_TRUE(test::ReadTestFile(received / file.filename()) == test::ReadTestFile(file));
        EXPECT_TRUE(PaintsIcon(*bob_window, kDoneGreen));
        EXPECT_TRUE(PaintsIcon(*alice_window, kDoneGreen));
        KeepWindowPicture(*bob_window, step + "_done_bob");
        KeepWindowPicture(*alice_window, step + "_done_alice");
    }

    // Set by a scenario's constructor, before the copies start.
    bool alice_has_signatures = true;
    bool default_connection_speed = false;
    // Where bob looks for what he receives: the program's folder in his download folder.
    const std::filesystem::path received = bob.DownloadFolder() / "torvex Received Files";
    testing::TempFolder files;
    // Bob's windows before any transfer window of his showed.
    std::vector<driver::ShownWindow> bob_windows;
    std::optional<driver::ShownWindow> alice_window;
    std::optional<driver::ShownWindow> bob_window;
};

// A file cancelled by bob half-way: both sides say so, and bob keeps nothing of it.
TEST_F(FileTransferE2eTest, BobCancelsHalfWayAndKeepsNothing) {
    const std::filesystem::path long_file = files.Path() / "long report.bin";
    test::WriteTestFile(long_file, 3 << 20);
    ASSERT_NO_FATAL_FAILURE(SendToBob(long_file, "01"));
    ASSERT_NO_FATAL_FAILURE(BobAccepts("long report.bin", "01"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("FILETRANSFER", " KB of ") || bob.Shows("FILETRANSFER", " MB of ");
        },
        60s))
        << bob.Page("FILETRANSFER");
    ASSERT_TRUE(std::filesystem::exists(received / "long report.bin"));
    KeepWindowPicture(*bob_window, "02_receiving_bob");
    KeepWindowPicture(*alice_window, "02_sending_alice");
    // Cancel, the link of the row's right column.
    ASSERT_NO_FATAL_FAILURE(ClickRowLink(bob, "CA:"));
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            return bob.Shows("FILETRANSFER", Cancelled()) &&
                   alice.Shows("FILETRANSFER", Cancelled());
        },
        60s))
        << bob.Page("FILETRANSFER") << "\n"
        << alice.Page("FILETRANSFER");
    EXPECT_FALSE(std::filesystem::exists(received / "long report.bin"));
    EXPECT_TRUE(PaintsIcon(*bob_window, kCancelledRed));
    EXPECT_TRUE(PaintsIcon(*alice_window, kCancelledRed));
    KeepWindowPicture(*bob_window, "03_cancelled_bob");
    KeepWindowPicture(*alice_window, "03_cancelled_alice");
}

// A file of 20 MiB received whole, in some 160 s.
TEST_F(FileTransferE2eTest, AnAcceptedFileArrivesWhole) {
    const std::filesystem::path photos = files.Path() / "summer photos.zip";
    test::WriteTestFile(photos, 20 << 20);
    ASSERT_NO_FATAL_FAILURE(SendToBob(photos, "04"));
    ASSERT_NO_FATAL_FAILURE(BobAccepts("summer photos.zip", "04"));
    ASSERT_NO_FATAL_FAILURE(ExpectArrivesWhole(photos, "05"));
}

// A file carrying the marker, sent from alice's own Sent/Received Files window: her line says a
// virus was found by the system's signatures, and bob is offered nothing.
TEST_F(FileTransferE2eTest, AFileCarryingTheMarkerStaysWithAlice) {
    const std::filesystem::path marked = files.Path() / "invoice.txt";
    std::ofstream(marked) << "pay now\n" << test::EicarText();
    ASSERT_NO_FATAL_FAILURE(SendFromThePage(marked, "06"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("FILETRANSFER", GetString(10329)); }, 60s))
        << alice.Page("FILETRANSFER");
    EXPECT_TRUE(PaintsIcon(*alice_window, kVirusRed));
    KeepWindowPicture(*alice_window, "07_virus_alice");
    EXPECT_EQ(RowsOf(bob), 0u);
    EXPECT_EQ(alice.Page("FILETRANSFER.box"), "");
}

// An archive holding a file beyond the scanner's limits, the marker at its end: alice's line says
// the file was not scanned, bob is offered nothing, and only when alice sends it anyway does bob
// get the offer.
TEST_F(FileTransferE2eTest, AFileBeyondTheScannersLimitsGoesOnlyWhenAliceSaysSo) {
    const std::filesystem::path image = files.Path() / "disk.img";
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 30 << 20);
    std::ofstream(image, std::ios::binary | std::ios::app) << test::EicarText();
    const std::filesystem::path archive = files.Path() / "disk backup.zip";
    ASSERT_TRUE(
        test::Shell("cd '" + files.Path().string() + "' && zip -q 'disk backup.zip' disk.img"));
    ASSERT_NO_FATAL_FAILURE(SendToBob(archive, "10"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Shows("FILETRANSFER", GetString(10375)); }, 60s))
        << alice.Page("FILETRANSFER");
    KeepWindowPicture(*alice_window, "11_not_scanned_alice");
    EXPECT_EQ(RowsOf(bob), 0u);
    EXPECT_FALSE(alice.Shows("FILETRANSFER", GetString(10295))) << "offered unasked";

    // Send Anyway, the first link of the row.
    ASSERT_NO_FATAL_FAILURE(ClickRowLink(alice, "SN:"));
    ASSERT_NO_FATAL_FAILURE(BobAccepts("disk backup.zip", "12"));
    ASSERT_NO_FATAL_FAILURE(ExpectArrivesWhole(archive, "13"));
}

// Without signatures anywhere, alice is told once that files go unscanned, and the file goes.
class FileTransferWithoutSignaturesE2eTest : public FileTransferE2eTest {
protected:
    FileTransferWithoutSignaturesE2eTest() { alice_has_signatures = false; }
};

TEST_F(FileTransferWithoutSignaturesE2eTest, AliceIsToldOnceThatFilesGoUnscanned) {
    const std::filesystem::path notes = files.Path() / "minutes.txt";
    std::ofstream(notes) << "minutes of the meeting\n";
    // Her window first, so that the notice's box is not taken for it.
    ASSERT_NO_FATAL_FAILURE(OpenAlicesWindow("14"));
    const std::vector<driver::ShownWindow> before = alice.Windows();
    ASSERT_NO_FATAL_FAILURE(SendToBob(notes, "14"));
    ASSERT_TRUE(
        driver::RunUntil([&] { return alice.Page("FILETRANSFER.box") == GetString(10331); }, 60s))
        << alice.Page("FILETRANSFER.box");
    // The box, once the pointer is off bob's row and its tooltip gone, moved beside the windows,
    // where its picture shows it whole.
    driver::MovePointer({2 * kTransferColumn - 10, 1010});
    std::optional<driver::ShownWindow> box;
    ASSERT_TRUE(driver::RunUntil(
        [&] {
            for (const driver::ShownWindow& window : alice.Windows()) {
                const bool is_new = std::none_of(before.begin(), before.end(),
                                                 [&](auto& old) { return old.id == window.id; });
                if (is_new && window.area.Width() > 200 && window.area.Height() > 60 &&
                    window.area.Height() < 400) {
                    box = window;
                }
            }
            return box.has_value();
        },
        20s))
        << "no box shows";
    const platform::ScreenPoint place{2 * kTransferColumn - box->area.Width() - 10, 220};
    ASSERT_TRUE(driver::MoveWindow(box->id, place));
    ASSERT_TRUE(driver::RaiseWindow(box->id));
    driver::Settle();
    box->area = {place.x, place.y, place.x + box->area.Width(), place.y + box->area.Height()};
    KeepWindowPicture(*box, "15_told_unscanned_alice");
    ASSERT_TRUE(driver::FocusWindow(box->id));
    ASSERT_TRUE(driver::TypeText("\r"));
    ASSERT_NO_FATAL_FAILURE(BobAccepts("minutes.txt", "16"));
    ASSERT_NO_FATAL_FAILURE(ExpectArrivesWhole(notes, "17"));
}

// Both copies at the connection setting a new user starts with, on loopback, which tells no link
// speed of its own: the fastest, at which 3 MB take some 3 s.
class FileTransferAtTheFirstSettingE2eTest : public FileTransferE2eTest {
protected:
    FileTransferAtTheFirstSettingE2eTest() { default_connection_speed = true; }
};

TEST_F(FileTransferAtTheFirstSettingE2eTest, ThreeMegabytesGoAtTheFastestPace) {
    const std::filesystem::path slides = files.Path() / "slides.pdf";
    test::WriteTestFile(slides, 3'000'000, 5);
    ASSERT_NO_FATAL_FAILURE(SendToBob(slides, "18"));
    EXPECT_TRUE(alice.Shows("FILETRANSFER", "at up to 8 Mbit/s to contacts behind another"))
        << alice.Page("FILETRANSFER");
    ASSERT_NO_FATAL_FAILURE(BobAccepts("slides.pdf", "18"));
    const auto accepted = std::chrono::steady_clock::now();
    ASSERT_TRUE(driver::RunUntil(
        [&] { return bob.Shows("FILETRANSFER", Done()) && alice.Shows("FILETRANSFER", Done()); },
        60s))
        << bob.Page("FILETRANSFER");
    // Alone on loopback it takes some 3 s; the next slower pace would take 24 s.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - accepted).count();
    RecordProperty("seconds_from_accept_to_done", std::to_string(seconds));
    EXPECT_LT(seconds, 20.0) << "the file did not go at the fastest pace";
    ASSERT_NO_FATAL_FAILURE(ExpectArrivesWhole(slides, "19"));
}

// Alice and bob each in a network namespace of their own, linked by a router that loses one in
// twenty of the datagrams it passes between them:
//   alice 10.77.0.2 -- 10.77.0.1 router 198.51.100.1 -- 198.51.100.2 bob
// The service runs on the router itself, on addresses of its own (STUN's alternate the one after
// the first), so that only what goes between the copies is lost, peer messages as well as the
// file's datagrams.
constexpr const char* kLosesOneInTwenty = R"(
table ip loss {
    chain forward {
        type filter hook forward priority filter;
        meta l4proto udp numgen random mod 100 < 5 counter drop
    }
}
)";
constexpr const char* kRouterService = "10.77.5.1";
constexpr const char* kRouterServiceAlternate = "10.77.5.2";

class FileTransferThroughLossyRouterE2eTest : public FileTransferE2eTest {
protected:
    void PlaceCopies() override {
        if (const std::string why = test::NatLab::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        lab.emplace(kLosesOneInTwenty);
        ASSERT_TRUE(lab->Ready());
        const std::string router = "ip -n " + lab->Nat() + " ";
        ASSERT_TRUE(test::Shell(router + "link set lo up") &&
                    test::Shell(router + "addr add " + kRouterService + "/32 dev lo") &&
                    test::Shell(router + "addr add " + kRouterServiceAlternate + "/32 dev lo") &&
                    test::Shell("ip -n " + lab->Server() + " route add default via " +
                                test::kLabNatPublic));
        // The accounts were made on loopback, where the test-control paths serve.
        service.Stop();
        service.PlaceIn(lab->Nat(), kRouterService);
        ASSERT_TRUE(service.Start());
        alice.PlaceIn(lab->Client(), test::kLabClientAddress, service, kRouterService);
        bob.PlaceIn(lab->Server(), test::kLabServer, service, kRouterService);
    }

    // The datagrams the router lost so far.
    long Lost() const {
        const test::ShellRun listed =
            test::RunShell("ip netns exec " + lab->Nat() + " nft list table ip loss");
        const size_t at = listed.output.find("counter packets ");
        return listed.succeeded && at != std::string::npos
                   ? std::atol(listed.output.c_str() + at + 16)
                   : -1;
    }

    std::optional<test::NatLab> lab;
};

// A file crosses the lossy router whole: what the router lost of it is sent again.
TEST_F(FileTransferThroughLossyRouterE2eTest, AFileArrivesWholeThroughALossyRouter) {
    const std::filesystem::path plans = files.Path() / "floor plans.pdf";
    test::WriteTestFile(plans, 2 << 20, 7);
    ASSERT_NO_FATAL_FAILURE(SendToBob(plans, "08"));
    ASSERT_NO_FATAL_FAILURE(BobAccepts("floor plans.pdf", "08"));
    const long lost_before = Lost();
    ASSERT_NO_FATAL_FAILURE(ExpectArrivesWhole(plans, "09"));
    // Some two thousand datagrams of data alone: a path that lost none went round the router.
    EXPECT_GT(Lost(), lost_before);
}

}  // namespace
}  // namespace torvex
