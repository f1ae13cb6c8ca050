/*
 * Lets the picture screen read the user's present picture, choose a new file and upload or delete
 * it. Choosing only yields a path; nothing changes until the screen passes a path to
 * UploadPicture.
 */
#include "app/screen_cores/custom_picture_screen_core.h"

#include "core/app_core.h"
#include "platform/file_chooser.h"

namespace torvex {

CustomPictureScreenCore::CustomPictureScreenCore(AppCore& core, platform::FileChooser& chooser)
    : core_(core), desks_(core.Subsystems()), chooser_(chooser) {}

std::string CustomPictureScreenCore::OwnPictureFile() {
    return core_.OwnProfile().picture_file;
}

std::string CustomPictureScreenCore::TempFolder() {
    return core_.TempFolder();
}

std::optional<std::string> CustomPictureScreenCore::ChoosePicture(platform::ChildWindow* owner,
                                                                  const std::string& title) {
    // The first string is the label and the list holds the patterns that do the filtering. The
    // same five extensions stand in both, so a new format must be added twice.
    return chooser_.ChooseFilteredFileToOpen(owner, title,
                                             {"Image Files (*.gif;*.jpg;*.png;*.bmp;*.jpeg)",
                                              {"*.gif", "*.jpg", "*.png", "*.bmp", "*.jpeg"}});
}

void CustomPictureScreenCore::UploadPicture(const std::string& path) {
    desks_.pictures.UploadPicture(path);
}

void CustomPictureScreenCore::DeletePicture() {
    desks_.pictures.DeletePicture();
}

}  // namespace torvex
