#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "im/chat_rich_edit.h"
#include "im/spell_buffer.h"
#include "im/spell_checker.h"
#include "platform/form_dialog.h"
#include "platform/ui_toolkit.h"
#include "shell/life_mark.h"

namespace torvex {

// The modal "Check Spelling" dialog over a chat window's input box: it walks the text word by
// word in the core's spelling session, shows each problem with suggestions, and edits the input
// box in place as the user ignores, changes or deletes words. It closes with OK at the end of
// the text; Cancel keeps the changes made so far. User-interface thread only.
class SpellCheckDlg : private platform::FormDialog::Listener {
public:
    // The controls.
    static constexpr int kProblemKind = 1295;
    static constexpr int kProblemWord = 1292;
    static constexpr int kChangeTo = 1293;
    static constexpr int kSuggestions = 1294;
    static constexpr int kIgnore = 1000;
    static constexpr int kIgnoreAll = 1001;
    static constexpr int kChange = 1002;
    static constexpr int kChangeAll = 1003;
    static constexpr int kSuggest = 1004;
    static constexpr int kCancel = platform::kDialogCancel;

    // window: the mark of the window that holds the input box, whose going (the dialog's loop
    // may close it) leaves the dialog nothing to do but end.
    SpellCheckDlg(platform::UiToolkit& toolkit, platform::ChildWindow* parent,
                  const LifeMark& window, ChatRichEdit& compose, SpellChecker& checker);

    // platform::kDialogOk at the end of the text, platform::kDialogCancel otherwise.
    int DoModal();

private:
    void OnInitDialog() override;
    void OnButton(int id) override;
    void OnListSelect(int id) override;
    void OnListActivate(int id) override;

    void CheckNext();
    void FillSuggestions();
    void Ignore();
    void IgnoreAll();
    void Change();
    void ChangeAll();
    // The input box's characters of the text at the buffer's byte start (before a change).
    platform::TextSpan ComposeSpan(std::size_t start, std::string_view text) const;

    platform::FormDialog& Dialog() { return *dialog_; }

    platform::ChildWindow* parent_;
    LifeMark::Watch window_;
    ChatRichEdit& compose_;
    SpellChecker& checker_;
    std::unique_ptr<platform::FormDialog> dialog_;
    SpellBuffer buffer_{""};
    std::size_t position_ = 0;
    int32_t depth_ = 0;
};

}  // namespace torvex
