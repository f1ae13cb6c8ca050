#include "calls/ui/video_conf_screen.h"

#include <utility>

#include "calls/ui/video_screen.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kEstablishingId = 10174;
constexpr int32_t kIncomingId = 10175;
constexpr int32_t kActiveId = 10176;
constexpr int32_t kEndTitleId = 10179;
constexpr int32_t kEndTextId = 10180;
constexpr int32_t kNoSessionId = 10363;
constexpr int32_t kStartId = 10364;
constexpr int32_t kShowId = 10365;
constexpr int32_t kYouId = 10366;
constexpr int32_t kSendingId = 10367;
constexpr int32_t kCameraStoppedId = 10368;
constexpr int32_t kCameraOffId = 10369;
constexpr int32_t kFreeSeatId = 10370;
constexpr int32_t kOneContactId = 10371;
constexpr int32_t kPicturesId = 10372;

std::string Text(int32_t id) {
    return HtmlEscape(GetString(id), false);
}

std::string Link(const char* href, int32_t title_id, int32_t text_id) {
    return std::string("<a href=\"") + href + "\" title=\"" +
           HtmlEscape(GetString(title_id), true) + "\">" + Text(text_id) + "</a>";
}

// How a seat is marked: nobody on it, somebody, or somebody whose pictures arrive.
enum class SeatMark { kFree, kTaken, kLive };

// One seat: a picture, a name and a line of state, in the class of its mark.
std::string Seat(const std::string& image, const std::string& name, const std::string& state,
                 SeatMark mark) {
    const char* kind = mark == SeatMark::kFree ? " free" : mark == SeatMark::kLive ? " live" : "";
    return std::string("<div class=\"seat") + kind + "\">" + image +
           "<div class=\"who\"><div class=\"name\">" + name + "</div><div class=\"state\">" +
           state + "</div></div></div>";
}

std::string FreeSeat() {
    return Seat(VideoCardImage(nullptr), Text(kFreeSeatId), Text(kOneContactId), SeatMark::kFree);
}

int32_t StateText(const VideoSessionInfo& session) {
    if (session.state == VIDEO_ACTIVE) {
        return kActiveId;
    }
    // The side that asked knows the peer's address only once the peer has accepted.
    return session.remote_port == 0 ? kEstablishingId : kIncomingId;
}

}  // namespace

VideoConfScreen::VideoConfScreen(VideoConfCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"VCONFENDED", "VCONFJOIN", "VIDEOCONFJOINED", "VIDEOCONFREMOTE"};
}

VideoConfScreen::~VideoConfScreen() = default;

std::string VideoConfScreen::Page() {
    std::string page;
    templates_("VIDEOCONF.HTM", page);
    const VideoSessionInfo session = core_.CopyVideoSession();
    const std::unique_ptr<ContactRecord> peer =
        session.state == VIDEO_IDLE || session.peer_cid.empty()
            ? nullptr
            : core_.CopyContactByCid(session.peer_cid);
    VideoSession* media = core_.OpenedVideoSession();

    int32_t camera = kCameraOffId;
    if (media != nullptr && media->SendFailed()) {
        camera = kCameraStoppedId;
    } else if (media != nullptr && media->SendPicture() != nullptr) {
        camera = kSendingId;
    }
    std::string status = Text(kNoSessionId);
    std::string second = FreeSeat();
    std::string options = Link("INVITE", kStartId, kStartId);
    if (peer != nullptr) {
        status = Text(StateText(session));
        std::string state = status;
        SeatMark mark = SeatMark::kTaken;
        if (session.state == VIDEO_ACTIVE && media != nullptr) {
            const int64_t frames = media->FramesReceived();
            state += "<br>" + Text(kPicturesId) + " " + std::to_string(frames);
            mark = frames > 0 ? SeatMark::kLive : SeatMark::kTaken;
        }
        second = Seat(VideoCardImage(peer.get()),
                      HtmlEscape(peer->first_name + " " + peer->last_name, false), state, mark);
        options = Link("SHOW", kShowId, kShowId) + Link("END", kEndTitleId, kEndTextId);
    }
    page = FillPlaceholders(
        page,
        {{":STATUS:", status},
         {":P1:", Seat(VideoCardImage(nullptr), Text(kYouId), Text(camera), SeatMark::kTaken)},
         {":P2:", second},
         {":P3:", FreeSeat()},
         {":P4:", FreeSeat()},
         {":OPTIONS:", options}});
    ReplaceImagesPath(page);
    return page;
}

void VideoConfScreen::Render() {
    page_text_ = Page();
    Redraw();
    if (!refreshing_) {
        refreshing_ = true;
        StartTimer(kRefreshMs);
    }
}

// The view's timer fires once: each refresh asks for the next.
void VideoConfScreen::OnTimer(uint32_t /*id*/) {
    std::string page = Page();
    if (page != page_text_) {
        page_text_ = std::move(page);
        Redraw();
    }
    StartTimer(kRefreshMs);
}

bool VideoConfScreen::OnLink(const std::string& href) {
    if (href == "INVITE") {
        core_.StartVideoSession();
    } else if (href == "SHOW") {
        core_.ShowVideoWindow();
    } else if (href == "END") {
        core_.EndVideoSession();
        Render();
    } else {
        return false;
    }
    return true;
}

void VideoConfScreen::OnEvent(const std::string& /*name*/, uint32_t /*a*/, uint32_t /*b*/,
                              platform::Payload& /*payload*/) {
    Render();
}

}  // namespace torvex
