#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/frame.h"
#include "platform/rich_edit.h"
#include "platform/rich_text.h"
#include "shell/life_mark.h"

namespace torvex {

class ChatRichEdit;
class Settings;
namespace platform {
class ChildWindow;
class RichEdit;
class UiToolkit;
}  // namespace platform

// The tools that the chat windows of every network share: the font kept per conversation
// partner, the font and colour dialogs on the input box, the web search of the transcript's
// selection, and emoticon codes turned into pictures and back. User-interface thread.

// The font stored under the name becomes the format of the control's selection (its typing
// format when nothing is selected); without one nothing changes.
void LoadStoredFont(Settings& settings, const std::string& name, platform::RichEdit& input);

// Each dialog and menu below runs a loop that may close the window that holds the control:
// `window` is that window's mark, and nothing of the control is touched once it has gone.

// The font dialog, seeded from the input box's format: the choice becomes the format of the
// selection and is stored under the name. Effects turned off in the dialog are left as they
// were. False when the dialog was cancelled or the window went.
bool ChooseInputFont(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                     const LifeMark& window, platform::RichEdit& input, Settings& settings,
                     const std::string& name);
// The colour dialog, seeded with black: the choice colours the selection and replaces the colour
// of the font stored under the name, if one is stored.
bool ChooseInputColour(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                       const LifeMark& window, platform::RichEdit& input, Settings& settings,
                       const std::string& name);

// The service page of a web search for the control's selected text at the engine chosen in the
// menu; empty without a selection or a choice.
std::string ChooseWebSearch(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                            platform::RichEdit& control,
                            const std::vector<platform::MenuItem>& menu);

// Replaces every occurrence of the code in the control's text by the picture the function makes
// for the control's background, telling `replaced_at` (when given) where each one stood: its first
// character and its length in characters; false when none was replaced or no picture could be
// made.
bool ReplaceCodeWithPicture(
    ChatRichEdit& control, const std::string& code,
    const std::function<std::optional<platform::Bitmap>(uint32_t background)>& picture,
    const std::function<void(int32_t first, int32_t length)>& replaced_at = {});

// The content with its pictures turned into text: the n-th picture becomes before + the code of
// the n-th id + " " (a picture beyond the ids just the blanks); the text keeps the picture's
// format.
platform::RichText PicturesAsCodes(const platform::RichText& content,
                                   const std::vector<uint32_t>& ids,
                                   const std::function<std::string(uint32_t id)>& code_for_id,
                                   const std::string& before);

// Save Conversation: asks where to write the transcript, and writes it there as RTF.
void SaveTranscriptAs(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                      const LifeMark& window, ChatRichEdit& transcript);

// Offers a chat control's keys to its window first: Enter (in the input box) calls on_enter, and
// a key with the selection at the very start is swallowed; every key press calls on_any_key, a
// right button press on_right_button, each when given.
class ChatKeyFilter : public platform::RichEdit::Listener {
public:
    ChatKeyFilter(ChatRichEdit& control, std::function<void()> on_enter,
                  std::function<void()> on_any_key, std::function<void()> on_right_button)
        : control_(control),
          on_enter_(std::move(on_enter)),
          on_any_key_(std::move(on_any_key)),
          on_right_button_(std::move(on_right_button)) {}

    void OnAnyKeyDown() override;
    bool OnKeyDown(platform::EditKey key) override;
    void OnRightButtonDown() override;

private:
    ChatRichEdit& control_;
    std::function<void()> on_enter_;
    std::function<void()> on_any_key_;
    std::function<void()> on_right_button_;
};

}  // namespace torvex
