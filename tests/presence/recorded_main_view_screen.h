/*
 * Lets a test drive the main view without a real host: redraws are counted, page requests and
 * message boxes go into two lists in call order, and a question gets the answer the test has set
 * beforehand, yes by default. The order between a request and a box is not kept, as they go to
 * different lists.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "presence/ui/main_view_screen.h"

namespace torvex::test {

// The screen with what it asks of its host view recorded instead of done.
class RecordedMainViewScreen : public MainViewScreen {
public:
    using MainViewScreen::MainViewScreen;

    void Redraw() override { ++redraws; }
    void ClearPage(uint8_t flag) override { requests.push_back("clear " + std::to_string(flag)); }
    void GotoAnchor(const std::string& name) override { requests.push_back("anchor " + name); }
    void SubmitForm(const std::string& name) override { requests.push_back("submit " + name); }
    // Both forms of ShowError write the same prefix, so "error 12" may come from a number or from
    // a text.
    void ShowError(int32_t id) override { boxes.push_back("error " + std::to_string(id)); }
    void ShowError(const std::string& text) override { boxes.push_back("error " + text); }
    void ShowWarning(int32_t id) override { boxes.push_back("warning " + std::to_string(id)); }
    void ShowInfo(int32_t id) override { boxes.push_back("info " + std::to_string(id)); }
    int AskYesNo(const std::string& text) override {
        boxes.push_back("ask " + text);
        return answer;
    }

    int redraws = 0;
    std::vector<std::string> requests;
    std::vector<std::string> boxes;
    int answer = platform::kAnswerYes;
};

}  // namespace torvex::test
