/*
 * Builds popups of picture buttons cut from one bitmap strip and gives out single pictures for the
 * chat text. The two Create methods turn their tables into entries and pass them to Build, which
 * keeps the layout and makes the window. GetButtonBitmap later reads that kept layout, so picture
 * indexes, commands and strip must agree.
 */
#include "im/ui/picture_button_popup.h"

#include "im/emoticon_tables.h"
#include "platform/resources.h"

namespace torvex {
namespace {

// The program's strips are small; this bounds what a damaged one may make us hold.
constexpr std::size_t kMaxStripPixels = 1 << 20;
constexpr uint32_t kTransparent = 0xFF00FF;

// A missing or undecodable resource gives an empty bitmap, so Build goes on without pictures
// rather than stopping here.
platform::Bitmap ResourceStrip(uint16_t id) {
    const auto bytes = platform::ProgramResources().Find("BITMAP", id);
    if (!bytes) {
        return {};
    }
    return platform::DecodeBmpFile(*bytes, kMaxStripPixels).value_or(platform::Bitmap{});
}

}  // namespace

bool PictureButtonPopup::Build(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                               const PicturePopupLayout& layout, platform::Bitmap strip,
                               const std::vector<PictureEntry>& entries,
                               std::function<void(uint32_t command)> on_command) {
    layout_ = {layout.title,         layout.width,          layout.height, std::move(strip),
               layout.picture_width, layout.picture_height, kTransparent,  {}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // row_length must not be 0. With 8, buttons 0 to 8 make the first row and 9 to 16 the
        // second, because position 0 is excluded.
        const bool row_ends = i != 0 && i % static_cast<std::size_t>(layout.row_length) == 0;
        layout_.buttons.push_back(
            {entries[i].picture, entries[i].command, entries[i].tooltip, row_ends});
    }
    window_ = toolkit.CreateButtonPopup();
    // A window that could not be made is dropped, so that Window() returns null.
    if (!window_ || !window_->Create(owner, layout_)) {
        window_.reset();
        return false;
    }
    window_->SetCommandHandler(std::move(on_command));
    return true;
}

std::optional<platform::Bitmap> PictureButtonPopup::GetButtonBitmap(uint32_t command,
                                                                    uint32_t background) const {
    for (const platform::PopupButton& button : layout_.buttons) {
        if (button.command != command) {
            continue;
        }
        platform::Bitmap picture =
            platform::Bitmap::Filled(layout_.picture_width, layout_.picture_height, background);
        // The pictures lie side by side in the strip, so picture 3 of width 19 starts at x 57;
        // pixels of the transparent colour leave the background showing.
        platform::DrawTransparent(picture, 0, 0, layout_.strip,
                                  button.picture * layout_.picture_width, 0, layout_.picture_width,
                                  layout_.picture_height, layout_.transparent);
        return picture;
    }
    return std::nullopt;
}

bool EmoticonPopup::Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                           std::function<void(uint32_t command)> on_command) {
    const auto& labels = GetEmoticonMap();
    std::vector<PictureEntry> entries;
    // An id of 12005 gives picture 5 and command 12005. Each row's code needs a label, as at() has
    // no fallback.
    for (const EmoticonRow& row : EmoticonTable()) {
        entries.push_back(
            {row.id - 12000, static_cast<uint32_t>(row.id), labels.at(row.code).label});
    }
    return Build(toolkit, owner, {"qExcon Popup", 210, 178, 19, 19, 8}, ResourceStrip(124), entries,
                 std::move(on_command));
}

bool SoundPopup::Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                        std::function<void(uint32_t command)> on_command) {
    std::vector<PictureEntry> entries;
    int position = 0;
    // Picture and command both follow the position in the map, not its key: position 3 gives
    // picture 3 and command 13003, so a sound inserted earlier shifts those after it.
    for (const auto& [id, sound] : GetSoundMap()) {
        entries.push_back({position, static_cast<uint32_t>(13000 + position), sound.label});
        ++position;
    }
    return Build(toolkit, owner, {"qDumdum Popup", 177, 170, 28, 36, 5}, ResourceStrip(134),
                 entries, std::move(on_command));
}

}  // namespace torvex
