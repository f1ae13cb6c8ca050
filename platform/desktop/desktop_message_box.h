#pragma once

#include <string>

#include "platform/message_box.h"

namespace torvex::platform {

// GTK message dialogs, run modally in a nested main loop.
class DesktopMessageBox : public MessageBox {
public:
    int Show(ChildWindow* owner, const std::string& caption, const std::string& text,
             MessageIcon icon, MessageButtons buttons) override;
};

}  // namespace torvex::platform
