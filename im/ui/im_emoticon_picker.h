#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "im/emoticon_tables.h"
#include "im/ui/picture_button_popup.h"

namespace torvex {

// The emoticon picker of another network's chat window: the network's emoticons as picture
// buttons, their pictures cut from the network's strip "Images/IM/Y.bmp" (Yahoo), "M.bmp"
// (MSN), "G.bmp" (Google Talk, which has none) or "A.bmp" (AOL) of the install folder, at
// position id - 12000; the code is each button's tooltip.
class ImEmoticonPicker : public PictureButtonPopup {
public:
    // network: 1 Yahoo, 2 MSN, 3 Google Talk, 4 AOL. False for another number, or when the
    // window cannot be made. A missing strip leaves the buttons without pictures.
    bool Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner, int32_t network,
                const std::string& install_folder,
                std::function<void(uint32_t command)> on_command);

    // The network's emoticons by code, {code, id}; the chat window finds codes in texts with it.
    const std::map<std::string, EmoticonInfo>& Emoticons() const { return emoticons_; }

private:
    void LoadEmoticons(std::span<const EmoticonRow> table);

    std::map<std::string, EmoticonInfo> emoticons_;
};

}  // namespace torvex
