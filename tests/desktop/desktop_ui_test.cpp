/*
 * Tests the desktop implementations of the platform's interfaces against a real display: the HTML
 * view and frame, the clipboard, message boxes and file choosers, and also the program that opens
 * links, which needs no display. Recorder listens to view and frame at once, so a test can act
 * through the driver and wait until the effect has been recorded. Calls that block, such as a
 * message box or a chooser, have their answer arranged beforehand, and it is given while the call
 * runs its events. The page test is one long sequence in which later steps rely on the text, focus
 * and counts left by earlier ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/desktop_file_chooser.h"
#include "platform/desktop/desktop_frame.h"
#include "platform/desktop/desktop_message_box.h"
#include "platform/desktop/desktop_toolkit.h"
#include "platform/desktop/web_html_view.h"
#include "platform/desktop/xdg_opener.h"
#include "platform/headless/scripted_message_box.h"
#include "tests/support/desktop_test_environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_artifacts.h"
#include "tests/support/ui_driver.h"

namespace torvex::platform {
namespace {

using namespace std::chrono_literals;
namespace driver = test::ui_driver;

// A 16 x 16 red picture, 24 bits a pixel.
std::vector<uint8_t> RedBitmap() {
    // Writes the low byte first, as the bitmap format wants: 54 becomes 36 00 00 00 in hex.
    const auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    std::vector<uint8_t> bmp = {'B', 'M'};
    // The size of the whole file: 54 bytes of headers and 16 * 16 * 3 = 768 of pixels, 822 in all.
    le32(bmp, 54 + 16 * 16 * 3);
    le32(bmp, 0);
    // Where the pixels start: behind the file header of 14 bytes and the information header of 40.
    le32(bmp, 54);
    le32(bmp, 40);
    le32(bmp, 16);
    le32(bmp, 16);
    // Two 16-bit fields written as one number: 1 goes to the lower half and 24 to the upper,
    // giving the bytes 01 00 18 00.
    le32(bmp, 1 | (24 << 16));  // planes, bits a pixel
    // Fills the rest of the 40-byte header: four numbers are written, and six more make 40 bytes.
    // Zero stands for no compression and for defaults elsewhere.
    for (int i = 0; i < 6; ++i) {
        le32(bmp, 0);
    }
    // Pixels are stored as blue, green, red. A row takes 48 bytes, already a multiple of four, so
    // it needs no padding.
    for (int i = 0; i < 16 * 16; ++i) {
        bmp.insert(bmp.end(), {0, 0, 255});
    }
    return bmp;
}

TEST(DesktopToolkitTest, EveryWindowCarriesTheProgramsIcon) {
    if (!test::StartDesktopForTest()) {
        GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    EXPECT_TRUE(HasProgramIcon());
}

// Keeps what the view and the frame report, in order of arrival. The characters in consume decide
// which keys it claims for itself; with none set, it records keys and leaves them to the page.
struct Recorder : HtmlView::Listener, Frame::Listener {
    std::vector<std::string> links;
    std::vector<ScreenPoint> link_points;
    std::vector<std::string> menus;
    std::vector<FormFields> submissions;
    std::string keys;
    std::string consume;
    std::vector<uint32_t> commands;

    void OnLinkClicked(const std::string& href, ScreenPoint where) override {
        links.push_back(href);
        link_points.push_back(where);
    }
    void OnLinkMenu(const std::string& href, ScreenPoint) override { menus.push_back(href); }
    void OnFormSubmitted(const FormFields& fields) override { submissions.push_back(fields); }
    bool OnCharKey(char ch) override {
        // The key is recorded whether or not it is claimed; returning true claims it, so the page
        // does not act on it.
        keys += ch;
        return consume.find(ch) != std::string::npos;
    }
    void OnMenuCommand(uint32_t command) override { commands.push_back(command); }
};

// Everything sits at fixed places, so the test knows where to click.
constexpr const char* kPage = R"(<html><head><style>
body { margin: 0; font: 14px sans-serif; }
.at { position: absolute; display: block; box-sizing: border-box; }
</style></head><body>
<a class="at" href="CHANGEDISPLAY?x=1&amp;y=2" style="left:10px; top:10px; width:180px; height:30px;
   background:#dde">Change picture</a>
<img class="at" src="RES:DOT.BMP" style="left:220px; top:10px; width:32px; height:32px">
<form name="msg">
  <input class="at" name="to" value="first" style="left:10px; top:60px; width:160px; height:26px">
  <input class="at" name="text" style="left:10px; top:100px; width:160px; height:26px">
  <input type="hidden" name="to" value="second">
  <input class="at" type="submit" name="Submit" value=" Send "
         style="left:10px; top:140px; width:90px; height:30px">
  <input class="at" type="submit" name="Submit" value="Cancel"
         style="left:110px; top:140px; width:90px; height:30px">
</form>
<script>document.forms[0].to.value = 'page script ran';</script>
<a name="far" class="at" style="top:3000px"></a>
<a class="at" href="FAR" style="left:10px; top:3000px; width:100px; height:30px">far</a>
<div class="at" style="top:3030px; width:10px; height:2000px"></div>
</body></html>)";

// Skips its tests where there is no display. The screen origin is filled in by the page test, once
// its view is on the screen.
class DesktopUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::StartDesktopForTest()) {
            GTEST_SKIP() << "no display: the desktop implementations need one (run under xvfb-run)";
        }
    }

    // Turns a place in the page into one on the screen. It gives useful points only after origin_
    // has been set.
    ScreenPoint At(int x, int y) { return {origin_.x + x, origin_.y + y}; }

    // Acts, then runs events until the recorder shows the effect.
    bool Expect(const std::function<bool()>& done) { return driver::RunUntil(done, 5s); }

    ScreenPoint origin_;
};

TEST_F(DesktopUiTest, PageInAFrameReportsRealClicksTypingAndSubmissions) {
    const std::vector<uint8_t> bitmap = RedBitmap();
    // The entry points straight into the vector's bytes, so the bitmap must stay alive and
    // unchanged for as long as the view may load pictures.
    const PackedResource table[] = {
        {"RCDATA", "DOT.BMP", 0, bitmap.data(), bitmap.data() + bitmap.size()}};
    const PackedResources pictures(table);
    Recorder recorder;
    DesktopFrame frame;
    WebHtmlView view(pictures);
    view.SetListener(&recorder);
    frame.SetListener(&recorder);
    frame.SetTitle("torvex");
    // The number is the command that choosing the entry reports; the last step expects it back.
    frame.SetMenuBar({{"&Help", 0, {{"&About torvex", 32805, {}}}}});
    frame.SetContent(view);
    frame.CenterOnDesktop(420, 320);
    frame.Show();
    view.LoadHtml(kPage);
    // Set straight after loading, when the page need not be ready, and it still has to hold once
    // the user types.
    view.SetRejectedChars(view.FindField("msg", "text"), "<>");
    ASSERT_TRUE(Expect([&] { return view.PageReady() && driver::ScreenOrigin(view); }));
    origin_ = *driver::ScreenOrigin(view);
    // Painted, with the picture from the resources.
    EXPECT_TRUE(Expect([&] { return driver::PixelAt(At(236, 26)) == 0xFF0000u; }));

    // The link's text exactly as written, and where the click was.
    ASSERT_TRUE(driver::Click(At(40, 20)));
    ASSERT_TRUE(Expect([&] { return !recorder.links.empty(); }));
    EXPECT_EQ(recorder.links[0], "CHANGEDISPLAY?x=1&y=2");
    EXPECT_EQ(recorder.link_points[0], At(40, 20));
    // The second argument asks for the click that brings up the link's menu, which is reported
    // apart from an ordinary click.
    ASSERT_TRUE(driver::Click(At(40, 20), true));
    ASSERT_TRUE(Expect([&] { return !recorder.menus.empty(); }));
    EXPECT_EQ(recorder.menus[0], "CHANGEDISPLAY?x=1&y=2");

    // Typing and pasting into the filtered field; Enter is the listener's.
    ASSERT_TRUE(driver::Click(At(60, 113)));
    // Keys go to whatever has the focus, so both the view and the field inside the page are
    // checked before typing.
    ASSERT_TRUE(Expect([&] {
        return driver::HasKeyboardFocus(view) && driver::FocusedFieldName(view) == "text";
    }));
    // Claims Enter, so that it is recorded here without sending the form.
    recorder.consume = "\r";
    ASSERT_TRUE(driver::TypeText("5a<b\r"));
    // The listener sees all five keys, "<" among them, although the field refuses that one and
    // ends up holding "5ab".
    ASSERT_TRUE(Expect([&] { return recorder.keys == "5a<b\r"; }));
    DesktopClipboard clipboard;
    clipboard.SetText("x<y>z");
    EXPECT_EQ(clipboard.Text(), "x<y>z");
    ASSERT_TRUE(driver::TypeWithControl('v'));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldValue(view) == "5abxyz"; }));
    EXPECT_TRUE(driver::SaveWindowPicture(view, test::ArtifactPath("html_view.png").string()));

    ASSERT_TRUE(driver::Click(At(50, 155)));
    ASSERT_TRUE(Expect([&] { return !recorder.submissions.empty(); }));
    // Fields come in the order of the page, and both named "to" are kept, the hidden one too. The
    // first still reads "first", so the page's own script has not run. The button pressed is added
    // under both "Submit" and "submit".
    const FormFields sent = {{"to", "first"},
                             {"text", "5abxyz"},
                             {"to", "second"},
                             {"Submit", " Send "},
                             {"submit", " Send "}};
    EXPECT_EQ(recorder.submissions[0], sent);

    // Nothing is clicked here, yet the result has to equal the earlier one: the form goes out as
    // if its first button, " Send ", had been pressed.
    view.SubmitForm("msg");
    ASSERT_TRUE(Expect([&] { return recorder.submissions.size() == 2; }));
    EXPECT_EQ(recorder.submissions[1], sent);

    // Enter that the listener leaves alone sends the form of the field, as the page would.
    recorder.consume.clear();
    ASSERT_TRUE(driver::Click(At(60, 113)));
    ASSERT_TRUE(Expect([&] { return driver::FocusedFieldName(view) == "text"; }));
    ASSERT_TRUE(driver::TypeText("\r"));
    ASSERT_TRUE(Expect([&] { return recorder.submissions.size() == 3; }));
    EXPECT_EQ(recorder.submissions[2], sent);

    // A page that is not ready yet: a submission comes from its text, and the anchor waits.
    view.LoadHtml(kPage);
    view.SubmitForm("msg");
    // Checked without running events first: the submission must have been reported by the time
    // SubmitForm returns.
    ASSERT_EQ(recorder.submissions.size(), 4u);
    // The page was loaded anew, so the text typed before is gone and "text" is empty.
    EXPECT_EQ(recorder.submissions[3], (FormFields{{"to", "first"},
                                                   {"text", ""},
                                                   {"to", "second"},
                                                   {"Submit", " Send "},
                                                   {"submit", " Send "}}));
    // Asked for while the page is still loading; the view has to remember the anchor and scroll
    // there once it can.
    view.GotoAnchor("far");
    ASSERT_TRUE(Expect([&] { return view.PageReady(); }));
    driver::RunFor(200ms);
    // The anchor and the "FAR" link both sit 3000 pixels down. With the anchor scrolled to the
    // top, the link covers the first 30 rows of the view, so a click at 15 hits it. The tall block
    // below makes the page 5030 pixels long, enough for the anchor to reach the top.
    ASSERT_TRUE(driver::Click(At(50, 15)));
    ASSERT_TRUE(Expect([&] { return recorder.links.size() == 2; }));
    EXPECT_EQ(recorder.links[1], "FAR");

    // The menu bar: its first menu, then the entry below it.
    const Rect bounds = frame.Bounds();
    ASSERT_TRUE(driver::Click({bounds.left + 20, bounds.top + 10}));
    // Gives the menu time to open, as the next click needs the entry to be there.
    driver::RunFor(300ms);
    // The menu drops down over the page, so its entry is measured from the top of the view and not
    // from the top of the frame.
    ASSERT_TRUE(driver::Click({bounds.left + 40, origin_.y + 15}));
    ASSERT_TRUE(Expect([&] { return !recorder.commands.empty(); }));
    EXPECT_EQ(recorder.commands[0], 32805u);
}

TEST_F(DesktopUiTest, MessageBoxReturnsTheClickedAnswer) {
    DesktopMessageBox box;
    driver::SeenMessageBox seen;
    // Arranged before Show, which does not return until the box has been answered.
    driver::AnswerNextMessageBox(kAnswerNo, seen, 5s);
    EXPECT_EQ(box.Show(nullptr, "torvex", "Remove the contact?", MessageIcon::kQuestion,
                       MessageButtons::kYesNo),
              kAnswerNo);
    EXPECT_TRUE(seen.answered);
    EXPECT_EQ(seen.title, "torvex");
    EXPECT_EQ(seen.text, "Remove the contact?");
}

// A file to write is named in the user's own folder, not the program's working one, starting
// from the name the program suggests.
TEST_F(DesktopUiTest, ASavingDialogOpensInTheUsersFolderWithTheSuggestedName) {
    driver::SeenFileChooser seen;
    // Its picture is kept before it is read and cancelled.
    driver::WhenWindowShows(
        "Export Address Book",
        [&] {
            // The dialog is allowed to finish drawing and its picture taken before the cancelling
            // is arranged, since the dialog is gone after that.
            driver::Settle();
            driver::SaveScreenPicture({0, 0, 1280, 1024},
                                      test::ArtifactPath("desktop_ui_export_chooser.png").string());
            driver::CancelNextFileChooser("Export Address Book", seen, 5s);
        },
        10s);
    DesktopFileChooser chooser;
    EXPECT_EQ(chooser.ChooseFileToSave(nullptr, "Export Address Book", "Address Book.txt", "txt",
                                       {"All Files (*.*)", {"*"}}),
              std::nullopt);
    // Without this, a chooser that gave up by itself would pass for one that the driver had read
    // and cancelled.
    ASSERT_TRUE(seen.cancelled);
    EXPECT_EQ(seen.name, "Address Book.txt");
    // The user's documents folder, or the home folder where there is none; never the program's
    // working folder.
    const std::filesystem::path home = std::getenv("HOME");
    EXPECT_TRUE(seen.folder == home.string() || seen.folder == (home / "Documents").string())
        << seen.folder;
    EXPECT_NE(std::filesystem::path(seen.folder), std::filesystem::current_path());
}

// The file dialogs are made once and kept: whatever the user did in one before cancelling it, the
// next choice of the kind shows only what that choice asks for, as a new dialog would.
TEST_F(DesktopUiTest, AKeptFileDialogShowsEachChoiceAfresh) {
    // A folder that outlives the dialogs, which watch the folder they show.
    const std::string elsewhere = std::filesystem::temp_directory_path().string();
    // One chooser serves all four choices below; keeping its dialogs from one to the next is what
    // is tested.
    DesktopFileChooser chooser;
    const FileFilter all = {"All Files (*.*)", {"*"}};
    const FileFilter bitmaps = {"Bitmaps (*.bmp)", {"*.bmp"}};

    driver::SeenFileChooser first_save;
    // The last argument takes the dialog to another folder before it is cancelled, so that there
    // is something the next choice could wrongly keep.
    driver::CancelNextFileChooser("Export Address Book", first_save, 10s, elsewhere);
    EXPECT_EQ(
        chooser.ChooseFileToSave(nullptr, "Export Address Book", "Address Book.txt", "txt", all),
        std::nullopt);
    driver::SeenFileChooser second_save;
    driver::CancelNextFileChooser("Save Picture", second_save, 10s);
    EXPECT_EQ(chooser.ChooseFileToSave(nullptr, "Save Picture", "Me.bmp", "bmp", bitmaps),
              std::nullopt);
    ASSERT_TRUE(first_save.cancelled && second_save.cancelled);
    // The same dialog is used again, so the checks that follow are about clearing it and not about
    // a new one.
    EXPECT_EQ(second_save.dialog, first_save.dialog);
    // The second choice has to begin in the folder where the first began, not in the one the first
    // was taken to.
    EXPECT_EQ(second_save.folder, first_save.folder);
    EXPECT_EQ(second_save.name, "Me.bmp");
    // Just the new choice's filter is left; the one for all files went with the earlier choice.
    EXPECT_EQ(second_save.filters, std::vector<std::string>{bitmaps.name});

    driver::SeenFileChooser first_open;
    driver::CancelNextFileChooser("Send a File", first_open, 10s, elsewhere);
    EXPECT_EQ(chooser.ChooseFileToOpen(nullptr, "Send a File"), std::nullopt);
    driver::SeenFileChooser second_open;
    driver::CancelNextFileChooser("Send Pictures", second_open, 10s);
    // Choosing several files answers a cancel with an empty list, where choosing one answers with
    // nullopt.
    EXPECT_TRUE(chooser.ChooseFilesToOpen(nullptr, "Send Pictures", bitmaps).empty());
    ASSERT_TRUE(first_open.cancelled && second_open.cancelled);
    EXPECT_EQ(second_open.dialog, first_open.dialog);
    // Opening and saving each keep a dialog of their own, while choosing one file and choosing
    // several share theirs.
    EXPECT_NE(second_open.dialog, first_save.dialog);
    EXPECT_EQ(second_open.folder, first_open.folder);
    EXPECT_EQ(second_open.filters, std::vector<std::string>{bitmaps.name});
}

// When the session ends with a box open over the main window, the window may go first and take
// the box with it: the box then answers as closed, and nothing of it is touched again.
TEST_F(DesktopUiTest, AMessageBoxWhoseWindowGoesFirstEndsQuietly) {
    // A complaint from the toolkit about a widget already destroyed would otherwise just be
    // logged; this way it ends the test program.
    driver::MakeToolkitCriticalsFatal();
    const std::vector<uint8_t> bitmap = RedBitmap();
    const PackedResource table[] = {
        {"RCDATA", "DOT.BMP", 0, bitmap.data(), bitmap.data() + bitmap.size()}};
    const PackedResources pictures(table);
    WebHtmlView view(pictures);
    // Held by pointer so that the callback can destroy it while the box is still open. The view
    // stands outside it and outlives it.
    auto frame = std::make_unique<DesktopFrame>();
    frame->SetContent(view);
    frame->CenterOnDesktop(420, 320);
    frame->Show();
    bool gone = false;
    // Runs from within box.Show, while that call waits for an answer.
    driver::WhenMessageBoxShows(
        [&] {
            frame.reset();
            gone = true;
        },
        5s);
    DesktopMessageBox box;
    // A box with nothing but an OK button answers OK when it is closed without a click.
    EXPECT_EQ(box.Show(&view, "torvex",
                       "You have been signed out, as you have logged in at a different location",
                       MessageIcon::kInformation, MessageButtons::kOk),
              kAnswerOk);
    // Shows that the box ended because its window went, and not before the callback had run.
    EXPECT_TRUE(gone);
}

// Runs without a display: the opener is a plain program.
TEST(XdgOpenerTest, HandsTheLinkOverAsOneArgumentWithoutAShell) {
    const torvex::testing::TempFolder dir;
    const std::filesystem::path script = dir.Path() / "opener";
    const std::filesystem::path out = dir.Path() / "args";
    {
        // The inner block closes the script before it is started, since a file still open for
        // writing cannot be executed. The script writes the number of its arguments and then each
        // on a line of its own. It writes to a second name and renames that at the end, so the
        // wait below cannot find a file half written.
        std::ofstream file(script);
        file << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << out.string() << ".tmp\"\n"
             << "mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);

    XdgOpener opener(script.string());
    // Tried first, with the opener in place: a file link has to be refused although a program
    // could be started for it.
    EXPECT_FALSE(opener.Open("file:///etc/passwd"));
    // The space, semicolon, variable and quotes would each be altered or split by a shell.
    const std::string link = "https://example.com/a b?c=1;touch $HOME/x&d='e'";
    ASSERT_TRUE(opener.Open(link));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Open does not wait for the program to finish, so the result is polled for, up to five
    // seconds.
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    // The count of 1 shows that the link came as a single argument, and the rest that not a
    // character of it was changed.
    EXPECT_EQ(text.str(), "1\n" + link + "\n");
}

// Without the opener program the user is told, once per link, and nothing is started.
TEST(XdgOpenerTest, TellsTheUserWhenNoOpenerCanStart) {
    ScriptedMessageBox teller;
    // The path leads to no program, so starting it fails and the message box passed along has to
    // report that.
    XdgOpener opener("/nonexistent/xdg-open", &teller);
    EXPECT_FALSE(opener.Open("https://example.com/"));
    ASSERT_EQ(teller.shown.size(), 1u);
    // The message has to carry the link itself, so the user can still open it by hand, and to name
    // the package that provides the opener.
    EXPECT_NE(teller.shown[0].text.find("https://example.com/"), std::string::npos);
    EXPECT_NE(teller.shown[0].text.find("xdg-utils"), std::string::npos);
    EXPECT_FALSE(opener.Open("file:///etc/passwd"));
    EXPECT_EQ(teller.shown.size(), 1u) << "a refused link starts nothing and tells nothing";
}

}  // namespace
}  // namespace torvex::platform
