#include "platform/headless/scripted_message_box.h"

namespace torvex::platform {

int ScriptedMessageBox::Show(ChildWindow* owner, const std::string& caption,
                             const std::string& text, MessageIcon icon, MessageButtons buttons) {
    shown.push_back({owner, caption, text, icon, buttons});
    if (answers.empty()) {
        return -1;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace torvex::platform
