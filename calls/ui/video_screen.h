#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calls/call_state.h"
#include "calls/video_session.h"
#include "foundation/contact_records.h"
#include "platform/rect.h"
#include "shell/screen.h"

namespace torvex {

// What the video window asks of the core and of the window manager that holds the session's
// media. VideoScreenCore (app/screen_cores/) answers it for the program.
class VideoCore {
public:
    virtual ~VideoCore() = default;

    virtual VideoSessionInfo CopyVideoSession() = 0;
    // Null when there is no such contact.
    virtual std::unique_ptr<ContactRecord> CopyContactByCid(const std::string& cid) = 0;
    virtual bool IsHidden() = 0;
    // The user's connection-speed setting.
    virtual std::string ConnectionSpeed() = 0;
    virtual bool PrepareVideoSession(const std::string& cid) = 0;
    virtual void RequestVideoSession(const std::string& cid) = 0;
    virtual void AcceptVideoSession(const std::string& cid) = 0;
    virtual void StopVideoSession() = 0;
    virtual void ResetVideoSession() = 0;
    // The media: open with a camera, or without one; the open session (null when none); close.
    virtual bool OpenVideoSession() = 0;
    virtual bool OpenVideoSessionNoCamera() = 0;
    virtual VideoSession* OpenedVideoSession() = 0;
    virtual void CloseVideoSession() = 0;
};

// The picture of a contact on a video window's card, 50 pixels square: the contact's own, or its
// stock picture; a blank one without a contact.
std::string VideoCardImage(const ContactRecord* contact);

// "VIDEO": the window of a video session with one contact. It says with whom and how far the
// session is, offers Accept and Reject for a request and End otherwise, lets the user choose the
// size of the peer's picture, and shows both pictures over its page. While a session is set up
// or runs, the close box is refused: the user ends it with End or Reject.
class VideoScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr uint32_t kFrameWidth = 725;
    static constexpr uint32_t kFrameHeight = 560;
    static constexpr platform::Rect kLocalRect{39, 198, 247, 358};

    VideoScreen(VideoCore& core, TemplateSource templates);
    ~VideoScreen() override;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    bool WantsScrollbars() override { return false; }
    bool CanClose() override;

    // The picture size: 0 small, 1 medium, 2 large.
    uint32_t VideoSize() const { return video_size_; }

private:
    void Start(platform::Payload& payload, bool outgoing);
    void Update(platform::Payload& payload, uint32_t code);
    // Ends the session here and at the peer, and closes the window.
    void EndAndClose();
    // A graph of the session stopped on an error.
    void OnGraphFailed();
    // Starts the pictures of an accepted session.
    void StartVideo();
    void ApplyVideoSize();
    // The page's contact part; empty values while there is no session.
    std::string Page();

    VideoCore& core_;
    TemplateSource templates_;
    std::string peer_cid_;
    bool outgoing_ = false;
    uint32_t video_size_ = 0;
    // The camera's graph stopped on an error; the peer's pictures go on.
    bool camera_stopped_ = false;
    // The contact asked is in another video session: the window says so until it is closed.
    bool peer_busy_ = false;
};

}  // namespace torvex
