#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/screen.h"

namespace torvex {

class ScreenRegistry;

// The "ABOUT" screen: a fixed page with the program's edition and build.
class AboutScreen : public Screen {
public:
    // out = the template of that name, "" when there is none.
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    explicit AboutScreen(TemplateSource templates);

    void Render() override;
    // Every click counts as handled, so the page's pictures and links open nothing.
    bool OnLink(const std::string& href) override;
    bool WantsScrollbars() override { return false; }

private:
    TemplateSource templates_;
};

// Registers the "ABOUT" screen; the template source must outlive the registry and its screens.
void RegisterAboutScreen(ScreenRegistry& registry, AboutScreen::TemplateSource templates);

}  // namespace torvex
