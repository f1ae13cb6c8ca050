#include "im/ui/im_emoticon_picker.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace torvex {
namespace {

constexpr std::size_t kMaxStripBytes = 4 << 20;
constexpr std::size_t kMaxStripPixels = 1 << 20;

struct NetworkPicker {
    std::span<const EmoticonRow> (*table)();
    const char* file;
    int width;
    int height;
    int row_length;
};

std::span<const EmoticonRow> NoTable() {
    return {};
}

// Networks 1 to 4.
constexpr NetworkPicker kPickers[] = {{&YahooEmoticonTable, "Y.bmp", 288, 202, 12},
                                      {&MsnEmoticonTable, "M.bmp", 262, 177, 8},
                                      {&NoTable, "G.bmp", 210, 178, 8},
                                      {&AolEmoticonTable, "A.bmp", 131, 101, 4}};

platform::Bitmap ReadStrip(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (bytes.empty() || bytes.size() > kMaxStripBytes) {
        return {};
    }
    return platform::DecodeBmpFile(bytes, kMaxStripPixels).value_or(platform::Bitmap{});
}

}  // namespace

bool ImEmoticonPicker::Create(platform::UiToolkit& toolkit, platform::ChildWindow* owner,
                              int32_t network, const std::string& install_folder,
                              std::function<void(uint32_t command)> on_command) {
    if (network < 1 || network > 4) {
        return false;
    }
    const NetworkPicker& picker = kPickers[network - 1];
    LoadEmoticons(picker.table());
    std::vector<PictureEntry> entries;
    for (const EmoticonRow& row : picker.table()) {
        entries.push_back({row.id - 12000, static_cast<uint32_t>(row.id), row.code});
    }
    return Build(
        toolkit, owner, {"qExcon Popup", picker.width, picker.height, 19, 19, picker.row_length},
        ReadStrip(install_folder + "/Images/IM/" + picker.file), entries, std::move(on_command));
}

void ImEmoticonPicker::LoadEmoticons(std::span<const EmoticonRow> table) {
    emoticons_.clear();
    for (const EmoticonRow& row : table) {
        emoticons_.emplace(row.code, EmoticonInfo{row.code, row.id, ""});
    }
}

}  // namespace torvex
