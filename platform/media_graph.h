#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_window.h"

namespace torvex::platform {

// A four-character code of a picture format, first character in the lowest byte.
constexpr uint32_t FourCc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// One way a video device can deliver pictures: a format, the sizes in steps of a granularity,
// and the range of times between frames, in 100-ns units.
struct VideoCapability {
    uint32_t code = 0;
    int32_t min_width = 0;
    int32_t max_width = 0;
    int32_t width_granularity = 1;
    int32_t min_height = 0;
    int32_t max_height = 0;
    int32_t height_granularity = 1;
    int64_t min_frame_interval = 0;
    int64_t max_frame_interval = 0;
    int32_t bits_per_pixel = 12;
};

// A video input device as the media layer lists it.
struct VideoDevice {
    std::string name;  // what the user sees
    std::string id;    // what the media layer opens it by; empty for the test picture
    std::vector<VideoCapability> capabilities;
    bool stand_in = false;  // the test picture, listed because there is no camera
};

// The picture a graph carries: the format chosen on the device, the size and the rate.
struct VideoPicture {
    uint32_t code = FourCc("I420");
    int32_t width = 176;
    int32_t height = 144;
    int32_t frames_per_second = 15;
};

// Told once, on a thread of the media layer, when a running graph stops on an error (a camera
// unplugged, an element failing): the graph shows and sends no more pictures.
using GraphFailure = std::function<void()>;

// The SRTP master key and salt (30 bytes) of a graph's RTP packets; empty: the packets go plain.
using SrtpKey = std::string;

// What a send graph is built from: the device, the picture, the coding, and the session's UDP
// socket with the peer's address. The socket stays the caller's.
struct SendGraphSettings {
    VideoDevice device;
    VideoPicture picture;
    int32_t bit_rate = 128000;
    int socket = -1;
    std::string peer_ip;
    int32_t peer_port = 0;
    SrtpKey srtp_key;
    GraphFailure on_failure;
};

// What a receive graph is built from: the picture expected, and the session's UDP socket, from
// which only datagrams of the peer's address are taken. With a key, a packet that does not
// decrypt and authenticate under it is dropped. The socket stays the caller's.
struct ReceiveGraphSettings {
    VideoPicture picture;
    int socket = -1;
    std::string peer_ip;
    SrtpKey srtp_key;
    GraphFailure on_failure;
};

// A sound input device as the media layer lists it.
struct AudioDevice {
    std::string name;  // what the user sees
    std::string id;    // what the media layer opens it by; empty for the test sound
};

// How a recording is stored: WebM, or Matroska, both with VP8 pictures and Vorbis sound.
enum class RecordingContainer { kWebm, kMatroska };

// What a recording graph is built from: the camera and the microphone, the picture and how it is
// coded, and the file it writes.
struct RecordGraphSettings {
    VideoDevice camera;
    AudioDevice microphone;
    VideoPicture picture;
    int32_t video_bit_rate = 256000;
    // Vorbis quality, from -0.1 to 1.
    double sound_quality = 0.1;
    int32_t sound_rate = 22050;
    RecordingContainer container = RecordingContainer::kWebm;
    std::string path;
    // The size the picture is shown at while it is recorded; 0 for the picture's own.
    int32_t preview_width = 0;
    int32_t preview_height = 0;
};

// One direction of a video session's media: the send graph captures, shows the picture it sends
// and sends it; the receive graph receives, decodes and shows the peer's picture.
class MediaGraph {
public:
    virtual ~MediaGraph() = default;

    virtual bool Run() = 0;
    virtual bool Stop() = 0;
    // The window the graph shows its picture in; the caller places it.
    virtual ChildWindow& Picture() = 0;
    // How many pictures the graph has shown since it was built.
    virtual int64_t FramesShown() const = 0;
};

// The media layer: its devices and its graphs.
class MediaSystem {
public:
    virtual ~MediaSystem() = default;

    // The media layer's version, major highest, 16 bits each of four numbers.
    virtual uint64_t Version() const = 0;
    // Whether a graph can be made at all.
    virtual bool IsAvailable() = 0;
    // The video input devices in the layer's order; a test picture stands in for a camera when
    // there is none or the user asked for it.
    virtual std::vector<VideoDevice> VideoInputDevices() = 0;
    // Null when the graph cannot be built.
    virtual std::unique_ptr<MediaGraph> BuildSendGraph(const SendGraphSettings& settings) = 0;
    virtual std::unique_ptr<MediaGraph> BuildReceiveGraph(const ReceiveGraphSettings& settings) = 0;

    // Whether recordings can be made and played back at all.
    virtual bool CanRecord() = 0;
    // The sound input devices in the layer's order; a test sound stands in for a microphone when
    // there is none or the test picture was asked for.
    virtual std::vector<AudioDevice> AudioInputDevices() = 0;
    // A graph that shows the camera's picture and writes it with the microphone's sound into the
    // file; the file is complete once Stop has returned. Null when it cannot be built.
    virtual std::unique_ptr<MediaGraph> BuildRecordGraph(const RecordGraphSettings& settings) = 0;
    // A graph that plays a recording once: the picture in its window at that size, the sound on
    // the default output. Null when it cannot be built.
    virtual std::unique_ptr<MediaGraph> BuildPlaybackGraph(const std::string& path, int32_t width,
                                                           int32_t height) = 0;
};

}  // namespace torvex::platform
