#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace torvex {

// The HTML templates every page is built from, unpacked once from a zip archive and only read
// afterwards, so it needs no lock. Names match byte for byte: "MAINSIGNIN.HTM" is found,
// "mainsignin.htm" and "MAINSIGNIN" are not.
class TemplateStore {
public:
    // Unpacks the program's own template archive, with ":IMAGES:" pointing at the "Images"
    // folder beside the program. Without a readable archive the store stays as it was.
    void LoadTemplates();

    // Adds every entry of a zip archive held in memory. Each text ends at its first NUL byte and
    // has every ":IMAGES:" replaced as ReplaceImagesPath does with program_folder. An entry
    // whose name is already stored leaves the stored text alone.
    void LoadArchive(std::span<const uint8_t> archive, std::string_view program_folder);

    // out = a copy of the named template, or "" when there is none.
    void GetTemplate(std::string_view name, std::string& out) const;

    void Clear() { templates_.clear(); }

private:
    std::map<std::string, std::string, std::less<>> templates_;
};

// Replaces every ":IMAGES:" in page by program_folder followed by "/Images", so that the page's
// pictures are read from the Images folder beside the program.
void ReplaceImagesPath(std::string& page, std::string_view program_folder);

}  // namespace torvex
