#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calls/call_state.h"
#include "calls/video_session.h"
#include "foundation/contact_records.h"
#include "shell/screen.h"

namespace torvex {

// What the conference window reads of the one video session and asks of the program.
// VideoConfScreenCore (app/screen_cores/) answers it for the program.
class VideoConfCore {
public:
    virtual ~VideoConfCore() = default;

    virtual VideoSessionInfo CopyVideoSession() = 0;
    // Null when there is no such contact.
    virtual std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) = 0;
    // The open session's media; null when none is open.
    virtual VideoSession* OpenedVideoSession() = 0;
    // Starts a video session as the Video menu does: its checks, then the choice of the contact.
    virtual void StartVideoSession() = 0;
    virtual void ShowVideoWindow() = 0;
    // Ends the session here and at the peer, and closes the video window.
    virtual void EndVideoSession() = 0;
};

// "VIDEOCONF": the participants of the user's video session on four seats, in a list at the top
// and in a two-by-two grid: the user, the one contact a session carries, and two free seats; the
// contact's seat is marked live while its pictures arrive. It starts a session when there is
// none, and brings up or ends the one there is; the moving pictures stay in the video window.
// The page follows the session once a second.
class VideoConfScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr uint32_t kFrameWidth = 575;
    static constexpr uint32_t kFrameHeight = 620;
    static constexpr uint32_t kRefreshMs = 1000;

    VideoConfScreen(VideoConfCore& core, TemplateSource templates);
    ~VideoConfScreen() override;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnTimer(uint32_t id) override;
    bool WantsScrollbars() override { return false; }
    bool CanClose() override { return true; }

private:
    std::string Page();

    VideoConfCore& core_;
    TemplateSource templates_;
    bool refreshing_ = false;
};

}  // namespace torvex
