/*
 * Declares the adapter behind the video-mail screen, which combines hub, contact picker and media
 * layer under the VideoMailCore interface.
 */
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/ui/video_mail_screen.h"
#include "core/subsystem_refs.h"

namespace torvex {

class AppCore;
class ContactPicker;

// The video-mail screen's view of the hub, the contact picker and the media layer.
class VideoMailScreenCore : public VideoMailCore {
public:
    // All must outlive this.
    VideoMailScreenCore(AppCore& core, ContactPicker& picker, platform::MediaSystem& media);

    // The optional keeps "no result from the picker" apart from a result that is an empty list.
    std::optional<std::vector<std::string>> PickRecipients(platform::ChildWindow* parent) override;
    std::string AccountIdOf(const std::string& cid) override;
    std::string RecipientLabel(const std::string& aid) override;
    bool QueueVideoMail(const std::set<std::string>& recipients, const std::string& cc,
                        const std::string& subject, const std::string& message,
                        const std::string& file) override;
    // This call and the next return objects the caller owns; destroying them is the screen's task.
    std::unique_ptr<WebcamRecorder> CreateRecorder() override;
    std::unique_ptr<platform::MediaGraph> PlayRecording(const std::string& path, int32_t width,
                                                        int32_t height) override;
    std::string NewRecordingPath() override;

private:
    // Kept beside the subsystem references because the temp folder for new recordings is asked of
    // the core itself.
    AppCore& core_;
    SubsystemRefs desks_;
    ContactPicker& picker_;
    platform::MediaSystem& media_;
};

}  // namespace torvex
