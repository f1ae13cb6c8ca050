#pragma once

#include <optional>
#include <string>

#include "core/subsystem_refs.h"
#include "presence/ui/custom_picture_screen.h"

namespace torvex {

class AppCore;
namespace platform {
class FileChooser;
}

// The picture screen's view of the hub and of the desktop's open-file dialog.
class CustomPictureScreenCore : public CustomPictureCore {
public:
    // Both must outlive this.
    CustomPictureScreenCore(AppCore& core, platform::FileChooser& chooser);

    std::string OwnPictureFile() override;
    std::string TempFolder() override;
    std::optional<std::string> ChoosePicture(platform::ChildWindow* owner,
                                             const std::string& title) override;
    void UploadPicture(const std::string& path) override;
    void DeletePicture() override;

private:
    AppCore& core_;
    SubsystemRefs desks_;
    platform::FileChooser& chooser_;
};

}  // namespace torvex
