#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_frame.h"
#include "platform/headless/headless_html_view.h"
#include "platform/headless/headless_loop.h"
#include "platform/headless/headless_ui_toolkit.h"
#include "platform/window_handle.h"
#include "shell/about_screen.h"
#include "shell/processing_dlg.h"
#include "shell/template_store.h"
#include "shell/ui_messages.h"

namespace torvex {
namespace {

// Runs each step as its own message, in order, once the loop runs.
class Steps : private platform::MessageTarget {
public:
    Steps(platform::Loop& loop, std::vector<std::function<void()>> steps)
        : steps_(std::move(steps)), window_(loop, *this) {
        platform::PostMessage(window_.Handle(), 1, 0, 0);
    }

private:
    void OnMessage(platform::Message& /*message*/) override {
        if (next_ < steps_.size()) {
            steps_[next_++]();
            platform::PostMessage(window_.Handle(), 1, 0, 0);
        }
    }

    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
    platform::MessageWindow window_;
};

TEST(ProcessingDlgTest, OnlyTheCloseMessageEndsTheBoxWhichSitsOverItsView) {
    platform::HeadlessLoop loop;
    platform::HeadlessUiToolkit toolkit;
    platform::HeadlessFrame over;
    over.SetBounds({100, 100, 501, 301});
    ProcessingDlg dialog(loop, toolkit, &over);
    auto* window = static_cast<platform::HeadlessFrame*>(dialog.Window());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->captionless());
    EXPECT_FALSE(window->stay_on_top());
    EXPECT_TRUE(window->modal());
    EXPECT_EQ(window->Bounds().left, 300 - window->Bounds().Width() / 2);
    EXPECT_EQ(window->Bounds().top, 200 - window->Bounds().Height() / 2);
    // Without the program's template the box is empty, and still works.
    auto* page = static_cast<platform::HeadlessHtmlView*>(dialog.Page());
    EXPECT_EQ(page->html(), "");
    EXPECT_FALSE(page->scrollbars());

    bool open_after_close_request = false;
    Steps steps(loop, {[&] { window->RequestClose(); },
                       [&] { open_after_close_request = window->IsVisible(); },
                       [&] { platform::PostMessage(dialog.Handle(), UM_CLOSE_PROCESSING, 0, 0); }});
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_TRUE(open_after_close_request);
    EXPECT_FALSE(window->IsVisible());
}

TEST(AboutScreenTest, ThePageShowsEditionAndBuildAndNoLinkOpens) {
    TemplateStore templates;
    templates.LoadTemplates();
    AboutScreen screen([&templates](std::string_view name, std::string& out) {
        templates.GetTemplate(name, out);
    });
    screen.Render();
    const std::string& page = screen.PageText();
    EXPECT_NE(page.find("Version 2.0"), std::string::npos);
    EXPECT_NE(page.find("Build: 2.6.37"), std::string::npos);
    EXPECT_EQ(page.find(":EDITION:"), std::string::npos);
    EXPECT_EQ(page.find(":VER:"), std::string::npos);
    EXPECT_FALSE(screen.WantsScrollbars());
    EXPECT_EQ(screen.Width(), 325u);
    EXPECT_EQ(screen.Height(), 400u);
    for (const char* link : {"RES:ABOUT_PNG", "http://www.torvex.com/", ""}) {
        EXPECT_TRUE(screen.OnLink(link)) << link;
    }

    AboutScreen without_template([](std::string_view, std::string& out) { out.clear(); });
    without_template.Render();
    EXPECT_EQ(without_template.PageText(), "");
}

}  // namespace
}  // namespace torvex
