#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_window.h"
#include "shell/screen.h"

namespace torvex {

// What the picture screen asks of the core and of the desktop. The program answers it through
// CustomPictureScreenCore (app/screen_cores/); tests stand in for it.
class CustomPictureCore {
public:
    virtual ~CustomPictureCore() = default;

    // The user's own picture file; empty when there is none.
    virtual std::string OwnPictureFile() = 0;
    virtual std::string TempFolder() = 0;
    // The open-file dialog for pictures; nullopt when cancelled.
    virtual std::optional<std::string> ChoosePicture(platform::ChildWindow* owner,
                                                     const std::string& title) = 0;
    // The answers come back as the notification "CUSTOMPICTURE".
    virtual void UploadPicture(const std::string& path) = 0;
    virtual void DeletePicture() = 0;
};

// The "CUSTOMPICTURE" screen: the chosen picture beside the small custom picture made from it,
// and the links that save it as the user's own picture or delete the current one.
class CustomPictureScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    CustomPictureScreen(CustomPictureCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;

    const std::string& SourceFile() const { return source_file_; }
    const std::string& PictureFile() const { return picture_file_; }

private:
    void Browse();

    CustomPictureCore& core_;
    TemplateSource templates_;
    std::string source_file_;
    std::string picture_file_;
};

}  // namespace torvex
