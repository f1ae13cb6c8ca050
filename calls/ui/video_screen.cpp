/*
 * Runs the window of a video session from three inputs: link clicks, the VIDEOINIT event and the
 * VIDEOUPDATE event. Start remembers the contact and, for an outgoing session, prepares and
 * requests it; the ACCEPT link or update code 900 then leads to StartVideo, which sets up the
 * session's graphs and places the pictures over the page. Render rebuilds the whole page from the
 * core's current session record and this screen's flags, so state must be changed before it is
 * called. The session and its media belong to the core, and the screen asks for the open session
 * again each time it needs it.
 */
#include "calls/ui/video_screen.h"

#include <array>
#include <utility>

#include "calls/video_formats.h"
#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"
#include "platform/html_view.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kEstablishingId = 10174;
constexpr int32_t kIncomingId = 10175;
constexpr int32_t kActiveId = 10176;
constexpr int32_t kAcceptTitleId = 10177;
constexpr int32_t kRejectTitleId = 10178;
constexpr int32_t kEndTitleId = 10179;
constexpr int32_t kEndTextId = 10180;
constexpr int32_t kAcceptTextId = 10171;
constexpr int32_t kRejectTextId = 10173;
constexpr int32_t kUnableToStartId = 10181;
constexpr int32_t kCameraStoppedId = 10361;
constexpr int32_t kPicturesStoppedId = 10362;
constexpr int32_t kPeerBusyId = 10400;
constexpr int32_t kCloseTextId = 10401;
constexpr int32_t kCloseTitleId = 10402;

// What the page and the peer's picture are for each size.
struct SizeChoice {
    const char* link;
    platform::Rect rect;
    const char* name;
};
// The position in this array is the value of video_size_, and Page tests 0, 1 and 2 for the S, M
// and L marks, so the rows must keep their order. OnLink matches the link, the rect places the
// peer's picture and the name fills :VIDEOSIZE:.
constexpr std::array<SizeChoice, 3> kSizes = {{
    {"SMALL", {395, 197, 603, 357}, "left"},
    {"MEDIUM", {346, 195, 653, 432}, "medium"},
    {"LARGE", {310, 194, 689, 489}, "large"},
}};

// The picture the peer is sent and the picture expected of it.
constexpr int32_t kPictureWidth = 176;
constexpr int32_t kPictureHeight = 144;
constexpr int32_t kPictureRate = 15;
constexpr int32_t kCodecValue = 60;

// The href goes in unescaped, so callers must pass fixed words that OnLink knows; both message
// texts are escaped.
std::string Link(const std::string& href, int32_t title_id, int32_t text_id) {
    return "<a href=\"" + href + "\" title=\"" + HtmlEscape(GetString(title_id), true) + "\">" +
           HtmlEscape(GetString(text_id), false) + "</a>";
}

// One of the three conditions is enough. It is the opposite of MayTakePart in
// calls/video_desk.cpp, so the two should change together.
bool Unusable(const ContactRecord& contact) {
    return contact.blocked != 0 || contact.presence == 0 || contact.reachability == 1;
}

}  // namespace

std::string VideoCardImage(const ContactRecord* contact) {
    std::string picture = "res:STATE_DUMMY.BMP";
    if (contact != nullptr) {
        picture = contact->picture_path.empty()
                      ? StockPicture(contact->picture_id)
                      : "file://" + HtmlEscape(contact->picture_path, true);
    }
    return "<img src=\"" + picture + "\" width=\"50\" height=\"50\" border=\"0\" align=\"top\">";
}

VideoScreen::VideoScreen(VideoCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    // The event names below must match the ones OnEvent compares.
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"VIDEOINIT", "VIDEOUPDATE"};
}

VideoScreen::~VideoScreen() = default;

std::string VideoScreen::Page() {
    std::string page;
    templates_("VIDEO.HTM", page);
    const VideoSessionInfo session = core_.CopyVideoSession();
    const std::unique_ptr<ContactRecord> contact =
        peer_cid_.empty() ? nullptr : core_.CopyContactByCid(peer_cid_);
    std::string status;
    std::string name;
    std::string options;
    std::string image = VideoCardImage(nullptr);
    // The contact part has three cases: a known contact with a session that is not idle, a known
    // contact who was busy, and otherwise empty texts with the blank picture. The busy text can
    // therefore show only once the session is idle.
    if (contact != nullptr && session.state != VIDEO_IDLE) {
        // The first match wins: a stopped camera is told even in an active session, and only a
        // session not yet active tells outgoing from incoming.
        status = HtmlEscape(GetString(camera_stopped_                 ? kCameraStoppedId
                                      : session.state == VIDEO_ACTIVE ? kActiveId
                                      : outgoing_                     ? kEstablishingId
                                                                      : kIncomingId),
                            false);
        name = HtmlEscape(contact->first_name + " " + contact->last_name, false);
        // Accept and Reject are offered only for an incoming request still pending; once it is
        // active the same window offers End.
        if (outgoing_ || session.state != VIDEO_PENDING) {
            options = Link("END", kEndTitleId, kEndTextId);
        } else {
            options = Link("ACCEPT", kAcceptTitleId, kAcceptTextId) + "&nbsp;|&nbsp;" +
                      Link("REJECT", kRejectTitleId, kRejectTextId);
        }
        image = VideoCardImage(contact.get());
    } else if (contact != nullptr && peer_busy_) {
        status = HtmlEscape(GetString(kPeerBusyId), false);
        name = HtmlEscape(contact->first_name + " " + contact->last_name, false);
        options = Link("END", kCloseTitleId, kCloseTextId);
        image = VideoCardImage(contact.get());
    }
    const auto on_off = [this](uint32_t size) { return video_size_ == size ? "on" : "off"; };
    page = FillPlaceholders(page, {{":STATUS:", status},
                                   {":NAME:", name},
                                   {":OPTIONS:", options},
                                   {":IMAGE:", image},
                                   {":S_ONOFF:", on_off(0)},
                                   {":M_ONOFF:", on_off(1)},
                                   {":L_ONOFF:", on_off(2)},
                                   {":VIDEOSIZE:", kSizes[video_size_].name}});
    ReplaceImagesPath(page);
    return page;
}

void VideoScreen::Render() {
    page_text_ = Page();
    Redraw();
}

bool VideoScreen::OnLink(const std::string& href) {
    if (href == "ACCEPT") {
        // The core accepts before the media starts, and the page is drawn last so that it shows
        // the state both steps left behind.
        core_.AcceptVideoSession(peer_cid_);
        StartVideo();
        Render();
    } else if (href == "REJECT" || href == "END") {
        EndAndClose();
    } else {
        // An unknown link or the size already chosen changes nothing. The new index is stored
        // first because both Page and ApplyVideoSize read it.
        for (uint32_t size = 0; size < kSizes.size(); ++size) {
            if (href == kSizes[size].link && video_size_ != size) {
                video_size_ = size;
                Render();
                ApplyVideoSize();
            }
        }
    }
    return true;
}

void VideoScreen::OnEvent(const std::string& name, uint32_t a, uint32_t b,
                          platform::Payload& payload) {
    // VIDEOINIT tells the direction in a, where 1 means outgoing; VIDEOUPDATE brings its code in
    // b.
    if (name == "VIDEOINIT") {
        Start(payload, a == 1);
    } else if (name == "VIDEOUPDATE") {
        Update(payload, b);
    }
}

void VideoScreen::Start(platform::Payload& payload, bool outgoing) {
    const std::unique_ptr<std::string> cid = payload.Take<std::string>();
    // Without a contact id the screen keeps the state it had.
    if (cid == nullptr || cid->empty()) {
        return;
    }
    peer_cid_ = *cid;
    outgoing_ = outgoing;
    peer_busy_ = false;
    if (outgoing_) {
        if (!core_.PrepareVideoSession(peer_cid_)) {
            core_.ResetVideoSession();
            core_.CloseVideoSession();
            // This screen may be gone by the time the error message returns, so the watch is asked
            // before CloseFrame touches it.
            const LifeMark::Watch watch = LifeWatch();
            ShowError(kUnableToStartId);
            if (!watch.Gone()) {
                CloseFrame();
            }
            return;
        }
        // Asked only after preparation succeeded. An incoming session needs neither step here and
        // is just drawn.
        core_.RequestVideoSession(peer_cid_);
    }
    Render();
}

void VideoScreen::Update(platform::Payload& payload, uint32_t code) {
    const std::unique_ptr<std::string> text = payload.Take<std::string>();
    // Being hidden ends the session whoever the peer is, so the contact is looked up only
    // otherwise. A contact that is not found does not count as unusable.
    bool unusable = core_.IsHidden();
    if (!unusable) {
        const std::unique_ptr<ContactRecord> contact = core_.CopyContactByCid(peer_cid_);
        unusable = contact != nullptr && Unusable(*contact);
    }
    if (unusable) {
        EndAndClose();
    } else if (text != nullptr && EqualsNoCase(*text, peer_cid_, 1)) {
        Render();
    }
    if (code == 900) {
        StartVideo();
        // The page shows the session active at once.
        Render();
    } else if (code == kVideoPeerBusyCode && outgoing_) {
        // No session follows: the camera is let go while the window tells why.
        core_.CloseVideoSession();
        // Page shows this only while the core's session is idle, the same state in which CanClose
        // lets the window go.
        peer_busy_ = true;
        Render();
    } else if (code == kVideoSendFailedCode || code == kVideoReceiveFailedCode) {
        OnGraphFailed();
    }
}

// A report may be late: only a direction that did fail in the open session counts. Without the
// camera the peer's pictures go on; without the peer's pictures the session ends.
void VideoScreen::OnGraphFailed() {
    VideoSession* session = core_.OpenedVideoSession();
    if (session == nullptr) {
        return;
    }
    // Receiving is tested first: when both directions have failed, the session ends and the camera
    // message is not shown.
    if (session->ReceiveFailed()) {
        EndAndClose();
        ShowError(kPicturesStoppedId);
    } else if (session->SendFailed() && !camera_stopped_) {
        // Set before drawing, since Page picks the camera text by it; a repeated report of the
        // same failure then does nothing.
        camera_stopped_ = true;
        session->StopSending();
        Render();
    }
}

void VideoScreen::EndAndClose() {
    core_.StopVideoSession();
    core_.CloseVideoSession();
    CloseFrame();
}

bool VideoScreen::CanClose() {
    return core_.CopyVideoSession().state == VIDEO_IDLE;
}

// Addresses, formats and keys are given to the session before its graphs are built, and the
// picture windows are placed before the graphs run. With no camera each sending step is left out
// and only the peer's pictures are set up.
void VideoScreen::StartVideo() {
    bool camera = true;
    // Only an incoming session opens its media here; an outgoing one must be open already, or the
    // null test below ends the method. When opening with a camera fails, the session is opened
    // without one.
    if (!outgoing_ && !core_.OpenVideoSession()) {
        camera = false;
        core_.OpenVideoSessionNoCamera();
    }
    VideoSession* session = core_.OpenedVideoSession();
    if (session == nullptr) {
        return;
    }
    const VideoSessionInfo info = core_.CopyVideoSession();
    session->SetReceiveFormat(kPictureWidth, kPictureHeight, kPictureRate);
    session->StartReceiving(info.local_ip, info.local_port, info.remote_ip);
    if (camera) {
        session->SetSendDestination(info.remote_ip, info.remote_port);
    }
    session->SetStreamKeys(info.send_key, info.receive_key);
    if (camera) {
        // The bit rate follows the user's connection-speed setting, while the picture rate is the
        // same 15 in both directions.
        session->SetSendCodec(0, kPictureRate, VideoBitRateForSpeed(core_.ConnectionSpeed()),
                              kCodecValue);
        session->BuildSendGraph();
    }
    session->SetReceiveMode(0);
    session->BuildReceiveGraph();
    platform::HtmlView* html = HtmlControl();
    // A missing picture window or page control skips only the placing; the graphs still run.
    if (platform::ChildWindow* local = session->SendPicture(); local != nullptr && html) {
        html->PlaceOver(*local, kLocalRect);
        local->Show(true);
    }
    if (platform::ChildWindow* remote = session->ReceivePicture(); remote != nullptr && html) {
        html->PlaceOver(*remote, kSizes[video_size_].rect);
        remote->Show(true);
    }
    if (camera) {
        session->RunSendGraph();
    }
    session->RunReceiveGraph();
}

// Before the media is open there is nothing to move; StartVideo later places the picture by the
// size chosen meanwhile.
void VideoScreen::ApplyVideoSize() {
    VideoSession* session = core_.OpenedVideoSession();
    platform::ChildWindow* remote = session != nullptr ? session->ReceivePicture() : nullptr;
    if (remote != nullptr && HtmlControl() != nullptr) {
        HtmlControl()->PlaceOver(*remote, kSizes[video_size_].rect);
    }
}

}  // namespace torvex
