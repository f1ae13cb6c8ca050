#include "presence/ui/custom_picture_screen.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/make_uuid.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "presence/picture_thumbnail.h"

namespace torvex {
namespace {

constexpr int32_t kChooseTitleId = 10055;
constexpr int32_t kNotMadeId = 10077;
constexpr int32_t kDeleteQuestionId = 10133;

// A path goes into an attribute of the page; its colons are written as references, so that no
// path can read as the other placeholder.
std::string Attribute(const std::string& path) {
    std::string escaped = HtmlEscape(path, true);
    ReplaceAll(escaped, "'", "&#39;");
    ReplaceAll(escaped, ":", "&#58;");
    return escaped;
}

}  // namespace

CustomPictureScreen::CustomPictureScreen(CustomPictureCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)), picture_file_(core.OwnPictureFile()) {
    width_ = 450;
    height_ = 540;
    subscriptions_ = {"CUSTOMPICTURE"};
}

void CustomPictureScreen::Render() {
    std::string page;
    if (templates_) {
        templates_("CUSTOMPICTURE.HTM", page);
    }
    ReplaceAll(page, ":SOURCE:", Attribute(source_file_));
    ReplaceAll(page, ":DEST:", Attribute(picture_file_));
    page_text_ = std::move(page);
    Redraw();
}

bool CustomPictureScreen::OnLink(const std::string& href) {
    if (href == "BROWSE") {
        Browse();
    } else if (href == "SAVE") {
        if (!source_file_.empty() && !picture_file_.empty()) {
            ShowProcessing();
            core_.UploadPicture(picture_file_);
        }
    } else if (href == "DELETE") {
        if (AskYesNo(kDeleteQuestionId) == platform::kAnswerYes) {
            ShowProcessing();
            core_.DeletePicture();
        }
    } else {
        return false;
    }
    return true;
}

void CustomPictureScreen::Browse() {
    // The chooser's loop may close the window, this screen with it.
    const LifeMark::Watch watch = LifeWatch();
    const std::optional<std::string> chosen =
        core_.ChoosePicture(GetHostWindow(), GetString(kChooseTitleId));
    if (watch.Gone() || !chosen) {
        return;
    }
    source_file_ = *chosen;
    char uuid[UuidGenerator::kTextSize];
    MakeUuid(uuid);
    const std::string destination = core_.TempFolder() + "/" + uuid;
    if (MakePictureThumbnail(source_file_, destination)) {
        picture_file_ = destination;
        Render();
    } else {
        ShowError(kNotMadeId);
    }
}

void CustomPictureScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t /*b*/,
                                  platform::Payload& /*payload*/) {
    if (name == "CUSTOMPICTURE") {
        HideProcessing();
        CloseFrame();
    }
}

}  // namespace torvex
