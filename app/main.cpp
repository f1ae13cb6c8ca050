#include <memory>

#include "core/core_environment.h"
#include "platform/desktop/desktop_ui_platform.h"
#include "platform/display.h"
#include "platform/headless/headless_ui_platform.h"
#include "shell/app.h"

int main() {
    using namespace torvex;
    std::unique_ptr<platform::UiPlatform> ui;
    if (platform::DesktopRequested()) {
        ui = std::make_unique<platform::DesktopUiPlatform>();
    } else {
        ui = std::make_unique<platform::HeadlessUiPlatform>();
    }
    AppEnvironment environment(*ui, SystemCoreEnvironment());
    App app(environment);
    return app.Run();
}
