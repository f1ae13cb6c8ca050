/*
 * Gives the video-mail screen what it needs to choose recipients, record, play back and queue a
 * mail. The picker supplies the chosen contacts, the label helpers turn ids into account ids and
 * display text, the media layer records and plays, and the hub's video-mail desk takes the
 * finished mail. The steps are independent calls: the screen decides their order and carries the
 * ids and the file path between them.
 */
#include "app/screen_cores/video_mail_screen_core.h"

#include <filesystem>

#include "app/screen_cores/recipient_labels.h"
#include "core/app_core.h"
#include "foundation/make_uuid.h"
#include "shell/contact_picker.h"

namespace torvex {

VideoMailScreenCore::VideoMailScreenCore(AppCore& core, ContactPicker& picker,
                                         platform::MediaSystem& media)
    : core_(core), desks_(core.Subsystems()), picker_(picker), media_(media) {}

std::optional<std::vector<std::string>> VideoMailScreenCore::PickRecipients(
    platform::ChildWindow* parent) {
    return picker_.Pick(PickerPurpose::kVideoMail, parent);
}

std::string VideoMailScreenCore::AccountIdOf(const std::string& cid) {
    return AccountIdOfContact(desks_.contacts, cid);
}

std::string VideoMailScreenCore::RecipientLabel(const std::string& aid) {
    return RecipientLabelOf(desks_.contacts, aid);
}

bool VideoMailScreenCore::QueueVideoMail(const std::set<std::string>& recipients,
                                         const std::string& cc, const std::string& subject,
                                         const std::string& message, const std::string& file) {
    return desks_.video_mail.Queue(recipients, cc, subject, message, file);
}

std::unique_ptr<WebcamRecorder> VideoMailScreenCore::CreateRecorder() {
    // The recorder passes to the caller, who owns it; nothing of it is kept here.
    return WebcamRecorder::Create(media_);
}

std::unique_ptr<platform::MediaGraph> VideoMailScreenCore::PlayRecording(const std::string& path,
                                                                         int32_t width,
                                                                         int32_t height) {
    return media_.BuildPlaybackGraph(path, width, height);
}

std::string VideoMailScreenCore::NewRecordingPath() {
    // Joins the core's temp folder with a fresh UUID as the file name, without an extension. This
    // only makes a name: no file is created here, and each call gives another path.
    return (std::filesystem::path(core_.TempFolder()) / NewUuidString()).string();
}

}  // namespace torvex
