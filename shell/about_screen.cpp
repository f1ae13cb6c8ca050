#include "shell/about_screen.h"

#include <memory>
#include <utility>

#include "foundation/text_helpers.h"
#include "shell/program_version.h"
#include "shell/screen_registry.h"

namespace torvex {
namespace {

constexpr uint32_t kWidth = 325;
constexpr uint32_t kHeight = 400;
constexpr char kEdition[] = "Version 2.0";

}  // namespace

AboutScreen::AboutScreen(TemplateSource templates) : templates_(std::move(templates)) {
    width_ = kWidth;
    height_ = kHeight;
}

void AboutScreen::Render() {
    std::string page;
    templates_("ABOUT.HTM", page);
    ReplaceAll(page, ":EDITION:", kEdition);
    std::string version = kProgramVersion;
    ReplaceAll(version, ", ", ".");
    ReplaceAll(page, ":VER:", version);
    page_text_ = std::move(page);
    Redraw();
}

bool AboutScreen::OnLink(const std::string& /*href*/) {
    return true;
}

void RegisterAboutScreen(ScreenRegistry& registry, AboutScreen::TemplateSource templates) {
    registry.RegisterFactory("ABOUT", [templates = std::move(templates)] {
        return std::make_unique<AboutScreen>(templates);
    });
}

}  // namespace torvex
