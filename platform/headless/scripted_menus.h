#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_chooser.h"
#include "platform/font_chooser.h"
#include "platform/popup_menu.h"
#include "platform/printer.h"

namespace torvex::platform {

// The next answer of a script, or nullopt (cancelled) when none is left.
template <typename T>
std::optional<T> TakeAnswer(std::deque<std::optional<T>>& answers) {
    if (answers.empty()) {
        return std::nullopt;
    }
    std::optional<T> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

// What the program's own loop runs while a modal dialog or menu is open (a message that closes
// its window, say); nothing when empty.
inline void RunWhileOpen(const std::function<void()>& while_open) {
    if (while_open) {
        while_open();
    }
}

// Popup menus answered from a script: each shown menu is recorded, runs while_open, and gets the
// next answer (0, dismissed, when none is left).
class ScriptedPopupMenu : public PopupMenu {
public:
    struct Shown {
        std::vector<MenuItem> items;
        ScreenPoint where;
        ChildWindow* owner;
    };

    std::deque<uint32_t> answers;
    std::vector<Shown> shown;
    std::function<void()> while_open;

    uint32_t Track(const std::vector<MenuItem>& items, ScreenPoint where,
                   ChildWindow* owner) override {
        shown.push_back({items, where, owner});
        RunWhileOpen(while_open);
        if (answers.empty()) {
            return 0;
        }
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// File dialogs answered from a script: each dialog's title is recorded, it runs while_open, and
// it gets the next answer (cancelled when none is left).
class ScriptedFileChooser : public FileChooser {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> titles;
    std::function<void()> while_open;
    // The names the saving dialogs suggested.
    std::vector<std::string> suggested_names;

    std::optional<std::string> ChooseFileToSave(ChildWindow* owner, const std::string& title,
                                                const std::string& suggested_name,
                                                const std::string& /*default_extension*/,
                                                const FileFilter& /*filter*/) override {
        suggested_names.push_back(suggested_name);
        return ChooseFileToOpen(owner, title);
    }
    std::optional<std::string> ChooseFileToOpen(ChildWindow* /*owner*/,
                                                const std::string& title) override {
        titles.push_back(title);
        RunWhileOpen(while_open);
        return TakeAnswer(answers);
    }
};

// Font and colour dialogs answered from a script: each dialog records what it started from, runs
// while_open, and gets the next answer (cancelled when none is left).
class ScriptedFontChooser : public FontChooser {
public:
    std::deque<std::optional<FontChoice>> fonts;
    std::deque<std::optional<uint32_t>> colours;
    std::vector<FontChoice> font_starts;
    std::vector<uint32_t> colour_starts;
    std::function<void()> while_open;

    std::optional<FontChoice> ChooseFont(ChildWindow* /*owner*/,
                                         const FontChoice& initial) override {
        font_starts.push_back(initial);
        RunWhileOpen(while_open);
        return TakeAnswer(fonts);
    }
    std::optional<uint32_t> ChooseColour(ChildWindow* /*owner*/, uint32_t initial) override {
        colour_starts.push_back(initial);
        RunWhileOpen(while_open);
        return TakeAnswer(colours);
    }
};

// A printer that keeps each job's name and text; the print dialog is answered with accept.
class RecordingPrinter : public Printer {
public:
    struct Job {
        std::string name;
        RichText text;
    };

    bool accept = true;
    std::vector<Job> jobs;

    bool Print(ChildWindow* /*owner*/, const std::string& job_name, const RichText& text) override {
        if (accept) {
            jobs.push_back({job_name, text});
        }
        return accept;
    }
};

}  // namespace torvex::platform
