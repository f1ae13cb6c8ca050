#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// The attributes a run of chat text is written with.
struct TextRunStyle {
    uint32_t color = 0;  // 0xRRGGBB
    std::string face = "Arial";
    int32_t size = 20;  // half-points
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Runs of text, each with its attributes or as a link, written as one chat RTF document whose
// font and colour tables hold each face and colour once, in order of first use.
class RtfRunDocument {
public:
    // Empty texts add nothing.
    void AddRun(const TextRunStyle& style, std::string_view text);
    // A hyperlink field to address showing text. Only web and mail addresses become links: any
    // other address could name a program command, so its text is added as a plain run.
    void AddLink(const TextRunStyle& style, std::string_view address, std::string_view text);

    // link_color adds pure blue behind the runs' colours for the links.
    std::string Rtf(bool link_color) const;
    const std::string& PlainText() const { return plain_; }

private:
    struct Run {
        size_t font = 0;
        size_t color = 0;  // 1-based: entry 0 is the automatic colour
        TextRunStyle style;
        std::string text;
        std::string link;  // empty for a plain run
    };

    size_t FontNumber(const std::string& face);
    size_t ColorNumber(uint32_t color);

    std::vector<std::string> faces_;
    std::vector<uint32_t> colors_;
    std::vector<Run> runs_;
    std::string plain_;
};

}  // namespace torvex
