#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_chooser.h"
#include "platform/popup_menu.h"

namespace torvex::platform {

// Popup menus answered from a script: each shown menu is recorded and gets the next answer
// (0, dismissed, when none is left).
class ScriptedPopupMenu : public PopupMenu {
public:
    struct Shown {
        std::vector<MenuItem> items;
        ScreenPoint where;
        ChildWindow* owner;
    };

    std::deque<uint32_t> answers;
    std::vector<Shown> shown;

    uint32_t Track(const std::vector<MenuItem>& items, ScreenPoint where,
                   ChildWindow* owner) override {
        shown.push_back({items, where, owner});
        if (answers.empty()) {
            return 0;
        }
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// File dialogs answered from a script: each dialog's title is recorded and it gets the next
// answer (cancelled when none is left).
class ScriptedFileChooser : public FileChooser {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles;

    std::optional<std::string> ChooseFileToSave(ChildWindow* owner, const std::string& title,
                                                const std::string& /*default_extension*/,
                                                const FileFilter& /*filter*/) override {
        return ChooseFileToOpen(owner, title);
    }
    std::optional<std::string> ChooseFileToOpen(ChildWindow* /*owner*/,
                                                const std::string& title) override {
        titles.push_back(title);
        if (answers.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace torvex::platform
