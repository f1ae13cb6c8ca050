/*
 * Runs the two directions of a video call over one UDP socket. Init opens the socket and creates
 * both directions; the setters then fill in a direction's settings, a build method turns these
 * into a media graph, and a run method starts it. Settings are read when the graph is built, so
 * they have to be set before that. A direction that is stopped or fails its network setup is
 * emptied, and its methods then refuse until the next Init. The other direction carries on.
 */
#include "calls/graph_video_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "presence/announced_port.h"

namespace torvex {
namespace {

// The socket's send and receive buffers.
constexpr int kSocketBuffer = 65535;

}  // namespace

GraphVideoSession::~GraphVideoSession() {
    Close();
}

bool GraphVideoSession::Init() {
    // A second Init starts over: the first one's graphs and socket go.
    StopSending();
    // Both stops must come before initialised_ is cleared, because End empties a direction only
    // while it is set. They also precede the new socket, as the old graphs were given the old
    // descriptor.
    StopReceiving();
    initialised_ = false;
    socket_ = platform::UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!socket_.valid()) {
        return false;
    }
    // Fresh directions also bring fresh failure flags, so an error from an earlier run is not seen
    // again.
    send_ = Direction{};
    receive_ = Direction{};
    initialised_ = true;
    return true;
}

bool GraphVideoSession::IsMediaGraphAvailable() {
    return IsVersionAtLeast(media_.Version(), kMediaLayerVersionNeeded) && media_.IsAvailable();
}

bool GraphVideoSession::HasCaptureDevice() {
    // False before Init and after StopSending, even with a camera attached.
    return send_.has_value() && !media_.VideoInputDevices().empty();
}

bool GraphVideoSession::SetCaptureFormat(int32_t width, int32_t height, int32_t frames_per_second) {
    return ChooseCamera(nullptr, width, height, frames_per_second);
}

bool GraphVideoSession::SetCaptureFormatOf(const std::string& camera, int32_t width, int32_t height,
                                           int32_t frames_per_second) {
    return ChooseCamera(&camera, width, height, frames_per_second);
}

// A null camera name admits every listed device. The camera and the format change only when a
// choice is found, so a failed call keeps the earlier ones. The sizes and rate are narrowed to 16
// bits and must fit.
bool GraphVideoSession::ChooseCamera(const std::string* camera, int32_t width, int32_t height,
                                     int32_t frames_per_second) {
    if (!send_) {
        return false;
    }
    std::vector<platform::VideoDevice> devices = media_.VideoInputDevices();
    if (camera != nullptr) {
        // The list is filtered before the choice, so the device index in the choice refers to the
        // filtered list.
        std::erase_if(devices, [camera](const platform::VideoDevice& device) {
            return device.name != *camera;
        });
    }
    const std::optional<CaptureChoice> choice =
        ChooseCaptureFormat(devices, width, height, frames_per_second);
    if (!choice) {
        return false;
    }
    camera_ = std::move(devices[choice->device]);
    send_->settings.SetVideoFormat(static_cast<int16_t>(choice->kind),
                                   static_cast<int16_t>(frames_per_second),
                                   static_cast<int16_t>(width), static_cast<int16_t>(height));
    return true;
}

// The graph is stopped and destroyed before its half of the socket is shut down. The socket itself
// stays open for the other direction.
void GraphVideoSession::End(std::optional<Direction>& direction, int how) {
    if (direction && direction->graph) {
        direction->graph->Stop();
    }
    if (initialised_) {
        direction.reset();
    }
    if (socket_.valid()) {
        ::shutdown(socket_.get(), how);
    }
}

void GraphVideoSession::StopSending() {
    End(send_, SHUT_WR);
}

void GraphVideoSession::StopReceiving() {
    End(receive_, SHUT_RD);
}

void GraphVideoSession::Close() {
    StopSending();
    StopReceiving();
    initialised_ = false;
    send_.reset();
    receive_.reset();
    // Comes last, after both graphs are gone, because they were handed the raw descriptor.
    socket_ = platform::UniqueFd();
}

bool GraphVideoSession::SetReceiveFormat(int32_t width, int32_t height, int32_t frames_per_second) {
    if (!receive_) {
        return false;
    }
    receive_->settings.SetVideoFormat(kVideoFormatI420, static_cast<int16_t>(frames_per_second),
                                      static_cast<int16_t>(width), static_cast<int16_t>(height));
    receive_->settings.codec_frames_per_second = frames_per_second;
    return true;
}

bool GraphVideoSession::SetOption(int name, int value) {
    // Without a socket this is false, so callers need no test of their own.
    return socket_.valid() &&
           ::setsockopt(socket_.get(), SOL_SOCKET, name, &value, sizeof value) == 0;
}

// Binds the socket to the local ip, or to every interface when ip is empty. peer_ip plays no part
// in the bind and is only kept for the receive graph.
bool GraphVideoSession::StartReceiving(const std::string& ip, int32_t port,
                                       const std::string& peer_ip) {
    if (!initialised_ || !receive_) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // A socket that cannot receive as asked fails the receiving alone; the sending goes on.
    if (!SetOption(SO_RCVBUF, kSocketBuffer) || !IsPortNumber(port) ||
        (!ip.empty() && inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) ||
        !SetOption(SO_REUSEADDR, 1) ||
        ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // With the direction emptied, BuildReceiveGraph and RunReceiveGraph return false as well.
        receive_.reset();
        return false;
    }
    receive_->ip = peer_ip;
    receive_->port = port;
    return true;
}

bool GraphVideoSession::SetSendDestination(const std::string& ip, int32_t port) {
    if (!initialised_ || !send_) {
        return false;
    }
    in_addr parsed{};
    // The address is parsed only to check it, and the text is what the graph gets. inet_pton takes
    // dotted IPv4 only, so a host name is refused and the send direction dropped.
    if (!SetOption(SO_SNDBUF, kSocketBuffer) || !IsPortNumber(port) ||
        inet_pton(AF_INET, ip.c_str(), &parsed) != 1) {
        send_.reset();
        return false;
    }
    send_->ip = ip;
    send_->port = port;
    return true;
}

// A direction that is gone is skipped silently. New keys do not reach a graph that is already
// built.
void GraphVideoSession::SetStreamKeys(const std::string& send_key, const std::string& receive_key) {
    if (send_) {
        send_->settings.SetKey(send_key);
    }
    if (receive_) {
        receive_->settings.SetKey(receive_key);
    }
}

bool GraphVideoSession::SetSendCodec(int32_t mode, int32_t codec_frames_per_second,
                                     int32_t bits_per_second, int32_t value) {
    if (!initialised_ || !send_) {
        return false;
    }
    send_->settings.SetCodecSettings(mode, codec_frames_per_second, bits_per_second, value);
    return true;
}

bool GraphVideoSession::SetReceiveMode(int32_t mode) {
    if (!initialised_ || !receive_) {
        return false;
    }
    receive_->settings.SetCodecMode(mode);
    return true;
}

bool GraphVideoSession::BuildSendGraph() {
    // Needs a camera picked by ChooseCamera, and refuses a second graph while one exists.
    if (!initialised_ || !send_ || !camera_ || send_->graph) {
        return false;
    }
    const VideoGraphSettings& settings = send_->settings;
    platform::SendGraphSettings graph;
    graph.device = *camera_;
    graph.picture = {0, settings.width, settings.height, settings.frames_per_second};
    graph.bit_rate = settings.bit_rate;
    // The graph borrows the descriptor; the session keeps ownership.
    graph.socket = socket_.get();
    graph.peer_ip = send_->ip;
    graph.peer_port = send_->port;
    graph.srtp_key = VideoSrtpKey(settings.key);
    graph.on_failure = FailureOf(*send_, kVideoSendFailedCode);
    send_->graph = media_.BuildSendGraph(graph);
    return send_->graph != nullptr;
}

bool GraphVideoSession::BuildReceiveGraph() {
    if (!initialised_ || !receive_ || receive_->graph) {
        return false;
    }
    const VideoGraphSettings& settings = receive_->settings;
    platform::ReceiveGraphSettings graph;
    graph.picture = {0, settings.width, settings.height, settings.frames_per_second};
    graph.socket = socket_.get();
    graph.peer_ip = receive_->ip;
    graph.srtp_key = VideoSrtpKey(settings.key);
    graph.on_failure = FailureOf(*receive_, kVideoReceiveFailedCode);
    receive_->graph = media_.BuildReceiveGraph(graph);
    // After a failed build the pointer is null, so the build may be tried again.
    return receive_->graph != nullptr;
}

bool GraphVideoSession::RunSendGraph() {
    return initialised_ && send_ && send_->graph && send_->graph->Run();
}

bool GraphVideoSession::RunReceiveGraph() {
    return initialised_ && receive_ && receive_->graph && receive_->graph->Run();
}

// Null until the send graph is built and again once sending stops, so callers should ask anew
// rather than keep the pointer.
platform::ChildWindow* GraphVideoSession::SendPicture() {
    return send_ && send_->graph ? &send_->graph->Picture() : nullptr;
}

platform::ChildWindow* GraphVideoSession::ReceivePicture() {
    return receive_ && receive_->graph ? &receive_->graph->Picture() : nullptr;
}

int64_t GraphVideoSession::FramesReceived() const {
    return receive_ && receive_->graph ? receive_->graph->FramesShown() : 0;
}

platform::GraphFailure GraphVideoSession::FailureOf(const Direction& direction,
                                                    int32_t code) const {
    // Runs on a media layer thread, perhaps after the direction was reset. It therefore holds its
    // own share of the flag and a copy of the report, and never touches the session. The flag is
    // raised first, so it is already set when the report goes out.
    return [failed = direction.failed, report = report_, code] {
        failed->store(true);
        if (report) {
            report(code);
        }
    };
}

// A direction that does not exist counts as not failed, so this turns false again after a stop.
bool GraphVideoSession::Failed(const std::optional<Direction>& direction) {
    return direction && direction->failed->load();
}

bool GraphVideoSession::SendFailed() const {
    return Failed(send_);
}

bool GraphVideoSession::ReceiveFailed() const {
    return Failed(receive_);
}

}  // namespace torvex
