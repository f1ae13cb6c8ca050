#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/button_popup.h"
#include "platform/ui_toolkit.h"

namespace torvex {

// What sets one kind of picture popup apart.
struct PicturePopupLayout {
    std::string title;
    int width = 0;
    int height = 0;
    int picture_width = 0;
    int picture_height = 0;
    int row_length = 0;
};

// One button: its picture's index in the strip, its command and its tooltip.
struct PictureEntry {
    int picture = 0;
    uint32_t command = 0;
    std::string tooltip;
};

// A popup of picture buttons over a chat window, whose chosen button's command goes to the
// owner. The owner creates it once, moves it under the button that opens it, shows it, and
// reads its pictures to put into the chat text. User-interface thread only.
class PictureButtonPopup {
public:
    virtual ~PictureButtonPopup() = default;

    // The window's picture of the button that sends the command, on the background colour
    // (0xRRGGBB); none when no button sends it.
    std::optional<platform::Bitmap> GetButtonBitmap(uint32_t command, uint32_t background) const;

    // The window to move and show; null until created.
    platform::ButtonPopup* Window() { return window_.get(); }
    const std::vector<platform::PopupButton>& Buttons() const { return layout_.buttons; }

protected:
    // Makes the window, hidden: a new row begins after each button whose position is a
    // non-zero multiple of the row length, so the first row holds one button more. False when
    // the window cannot be made.
    bool Build(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
               const PicturePopupLayout& layout, platform::Bitmap strip,
               const std::vector<PictureEntry>& entries,
               std::function<void(uint32_t command)> on_command);

private:
    platform::ButtonPopupLayout layout_;
    std::unique_ptr<platform::ButtonPopup> window_;
};

// The own network's emoticons: 52 buttons of 19 x 19 in rows of 8 (9 in the first), each
// sending the emoticon's id, with its label as tooltip.
class EmoticonPopup : public PictureButtonPopup {
public:
    bool Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                std::function<void(uint32_t command)> on_command);
};

// The sound emoticons: 20 buttons of 28 x 36 in rows of 5 (6 in the first), each sending the
// sound's id, with its name as tooltip.
class SoundPopup : public PictureButtonPopup {
public:
    bool Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                std::function<void(uint32_t command)> on_command);
};

}  // namespace torvex
