/*
 * Builds and runs the GStreamer pipelines that send, receive, record and play video, and lists the
 * cameras and microphones they can use. Each builder checks that the needed elements exist, writes
 * the pipeline as a launch string, parses it, sets devices, paths and sockets on elements found by
 * name, and gives the pipeline to a GstGraph, which owns it from then on. Element names such as
 * "view", "net" and "file" therefore tie the strings to the code. In the network graphs, pad
 * probes apply SRTP and check the sender. A builder that fails returns null.
 */
#include "platform/desktop/gst_media_system.h"

#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/net/gstnetaddressmeta.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/gst_audio_backend.h"
#include "platform/log.h"
#include "platform/voice/srtp_context.h"

namespace torvex::platform {
namespace {

// Frame intervals are counted in units of 100 ns, so this divided by the frame rate gives one:
// 10,000,000 / 25 = 400,000, which is 40 ms.
constexpr int64_t kHundredNsPerSecond = 10'000'000;
constexpr int32_t kLargestPicture = 4096;
// The first of RTP's dynamic payload types, which have no fixed meaning. The send graph stamps it
// on its packets and the receive graph names it in its caps, so both ends need the same number.
constexpr int32_t kPayloadType = 96;
// How long a recording may take to write its last pictures and close its file.
constexpr GstClockTime kFinishTimeout = 5 * GST_SECOND;
// The RTP authentication tag of the video packets.
constexpr int kSrtpTagBytes = 10;

// Looked up before a network graph is built, so that a lacking plugin is logged by name; an
// element added to those launch strings belongs here too. v4l2src is not listed: the test source
// works without it, and a camera graph that lacks it fails in Parse.
constexpr const char* kNeededElements[] = {
    "videotestsrc", "videoconvert", "videoscale",     "videorate", "tee",
    "queue",        "vp8enc",       "rtpvp8pay",      "udpsink",   "udpsrc",
    "rtpvp8depay",  "vp8dec",       "rtpjitterbuffer"};
constexpr const char* kRecordingElements[] = {
    "pulsesrc",  "pulsesink", "audiotestsrc", "audioconvert", "audioresample",
    "vorbisenc", "vorbisdec", "webmmux",      "matroskamux",  "matroskademux",
    "filesink",  "filesrc",   "fakesink"};

// Reads GStreamer's registry, so InitGstreamer must have succeeded first. A found factory comes
// with a reference, which has to be given back.
bool HasElement(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory == nullptr) {
        return false;
    }
    gst_object_unref(factory);
    return true;
}

// The picture of a graph in a window: the sink's widget on the desktop, nothing without one.
class GraphWindow : public ChildWindow {
public:
    explicit GraphWindow(GtkWidget* widget) : widget_(widget) {
        // ref_sink takes over a floating reference or adds one to a widget that already has an
        // owner, so either way one reference is held here. With a null widget only the shown flag
        // is kept.
        if (widget_ != nullptr) {
            g_object_ref_sink(widget_);
        }
    }
    ~GraphWindow() override {
        if (widget_ != nullptr) {
            // Destroying takes the widget out of its container and asks other holders to let go;
            // the reference held here keeps its memory valid until the unref that follows, so the
            // order matters.
            gtk_widget_destroy(widget_);
            g_object_unref(widget_);
        }
    }
    GraphWindow(const GraphWindow&) = delete;
    GraphWindow& operator=(const GraphWindow&) = delete;

    void Show(bool shown) override {
        shown_ = shown;
        if (widget_ != nullptr) {
            gtk_widget_set_visible(widget_, shown ? TRUE : FALSE);
        }
    }
    bool IsShown() const override { return shown_; }
    void* ToolkitWidget() override { return widget_; }

private:
    GtkWidget* widget_;
    bool shown_ = false;
};

// A built pipeline: its sink counts the pictures it shows. A graph that writes a file ends its
// streams before it stops, so that the file is complete.
class GstGraph : public MediaGraph {
public:
    // Takes over the caller's reference to the pipeline, which must contain an element called
    // "view" whose sink pad can carry the counting probe. The bus is watched only when a failure
    // callback is given; the recording and playback graphs are built without one.
    GstGraph(GstElement* pipeline, GtkWidget* widget, bool writes_file = false,
             GraphFailure on_failure = {})
        : pipeline_(pipeline),
          window_(widget),
          writes_file_(writes_file),
          on_failure_(std::move(on_failure)) {
        GstElement* view = gst_bin_get_by_name(GST_BIN(pipeline_), "view");
        GstPad* pad = gst_element_get_static_pad(view, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GstGraph::CountFrame, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(view);
        if (on_failure_) {
            GstBus* bus = gst_element_get_bus(pipeline_);
            gst_bus_set_sync_handler(bus, &GstGraph::Watch, this, nullptr);
            gst_object_unref(bus);
        }
    }
    ~GstGraph() override {
        stopping_ = true;
        // Going to the null state ends the streaming threads, so afterwards neither the probe nor
        // the bus handler runs with this object. window_ is a member and is destroyed after this
        // body, once the pipeline has been given up. No end of stream is sent here, so a recording
        // has to be ended with Stop to be complete.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
    }
    GstGraph(const GstGraph&) = delete;
    GstGraph& operator=(const GstGraph&) = delete;

    // True means that the start was accepted, not that pictures flow yet: the change may still be
    // under way, and later errors arrive through Watch. stopping_ is cleared first so that errors
    // raised during the start are told. failed_ stays set, so a graph reports one failure in its
    // life, however often it is run.
    bool Run() override {
        stopping_ = false;
        running_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        return running_;
    }
    bool Stop() override {
        // Set before the teardown begins, so that errors caused by it are not told as a failure of
        // the graph.
        stopping_ = true;
        bool finished = true;
        // A pipeline that is not running would bring no end-of-stream message, and the wait would
        // just use up its timeout.
        if (writes_file_ && running_) {
            finished = Finish();
        }
        running_ = false;
        // The state change stands left of the &&, so the pipeline is brought down even when the
        // recording did not finish.
        return gst_element_set_state(pipeline_, GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE &&
               finished;
    }
    ChildWindow& Picture() override { return window_; }
    int64_t FramesShown() const override { return frames_.load(); }

private:
    // Runs on a streaming thread while FramesShown may be called from another, hence the atomic
    // counter. It counts buffers reaching the sink's pad, so a fakesink counts too, and the number
    // runs on over a stop and a new start.
    static GstPadProbeReturn CountFrame(GstPad* /*pad*/, GstPadProbeInfo* /*info*/, gpointer data) {
        static_cast<GstGraph*>(data)->frames_.fetch_add(1);
        return GST_PAD_PROBE_OK;
    }

    // Any thread of the pipeline: an error while the graph runs is told once; the message still
    // reaches the bus's queue.
    static GstBusSyncReply Watch(GstBus* /*bus*/, GstMessage* message, gpointer data) {
        auto* graph = static_cast<GstGraph*>(data);
        // stopping_ is tested before failed_ is exchanged, so an error during teardown does not
        // use up the one report. If several threads post errors together, the exchange lets just
        // the first one through.
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && !graph->stopping_ &&
            !graph->failed_.exchange(true)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            LogLine("video: a graph stopped: " +
                    std::string(error != nullptr ? error->message : "unknown error"));
            if (error != nullptr) {
                g_error_free(error);
            }
            // Runs on the thread that posted the error, which can be a streaming thread. The
            // callback must not stop or destroy the graph from here, because going to the null
            // state waits for that same thread; it has to pass the work to another one.
            graph->on_failure_();
        }
        return GST_BUS_PASS;
    }

    // Ends the sources' streams and waits, bounded, until the file has taken the last of them.
    bool Finish() {
        // The event enters at the sources and travels behind the data already queued, so the muxer
        // gets the last pictures before it closes the file. The pipeline posts its own
        // end-of-stream message once all its sinks, the preview as well as the file, have seen the
        // event.
        gst_element_send_event(pipeline_, gst_event_new_eos());
        GstBus* bus = gst_element_get_bus(pipeline_);
        // An error posted earlier still waits in the bus's queue, so a recording that already
        // broke ends the wait at once rather than after 5 seconds. Null means that the time ran
        // out, which also counts as unfinished.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, kFinishTimeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool finished = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (!finished) {
            LogLine("video: a recording did not end cleanly");
        }
        if (message != nullptr) {
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        return finished;
    }

    GstElement* pipeline_;
    GraphWindow window_;
    bool writes_file_;
    GraphFailure on_failure_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int64_t> frames_{0};
};

// A packet's bytes protected or unprotected into a new buffer with the old one's timestamps and
// metadata; null when SRTP refuses the packet.
GstBuffer* Transformed(GstBuffer* buffer, SrtpContext& srtp, bool protect) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return nullptr;
    }
    // SRTP works in place and changes the packet's length by its tag, so it gets a copy that can
    // grow or shrink. The input buffer is left as it was and remains the caller's to release.
    std::vector<uint8_t> packet(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    if (!(protect ? srtp.ProtectRtp(packet) : srtp.UnprotectRtp(packet))) {
        return nullptr;
    }
    GstBuffer* result = gst_buffer_new_memdup(packet.data(), packet.size());
    gst_buffer_copy_into(result, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
    return result;
}

// The probe's buffer, or each buffer of its list, swapped for its protected form; what SRTP
// refuses is dropped.
GstPadProbeReturn ProtectPackets(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
    auto& srtp = *static_cast<SrtpContext*>(data);
    // The payloader may push packets singly or as a list, and the probe is registered for both. A
    // dropped buffer is released by GStreamer; one that is replaced has to be released here.
    if ((info->type & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
        GstBuffer* plain = GST_PAD_PROBE_INFO_BUFFER(info);
        GstBuffer* sealed = Transformed(plain, srtp, true);
        if (sealed == nullptr) {
            return GST_PAD_PROBE_DROP;
        }
        gst_buffer_unref(plain);
        GST_PAD_PROBE_INFO_DATA(info) = sealed;
        return GST_PAD_PROBE_OK;
    }
    // Making the list writable consumes the old reference and may return a different list, so the
    // probe's pointer is updated straight away.
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    GST_PAD_PROBE_INFO_DATA(info) = list;
    for (guint i = 0; i < gst_buffer_list_length(list);) {
        GstBuffer* sealed = Transformed(gst_buffer_list_get(list, i), srtp, true);
        // Removing a packet releases it, so this must come after Transformed has read it. The
        // index moves on only after an insert: of packets A, B and C with B refused, A is replaced
        // at 0, B is removed at 1, and C, now at 1, is replaced there, which leaves two.
        gst_buffer_list_remove(list, i, 1);
        if (sealed != nullptr) {
            gst_buffer_list_insert(list, static_cast<gint>(i++), sealed);
        }
    }
    return GST_PAD_PROBE_OK;
}

// GStreamer calls this when the probe goes, at the latest with its pad, so the context lives as
// long as packets can pass through it.
void FreeSrtp(gpointer data) {
    delete static_cast<SrtpContext*>(data);
}

// What the receive graph takes from the socket: datagrams of the peer's address only, and with
// a key only those that decrypt and authenticate under it.
struct ReceiveFilter {
    std::string peer;
    std::unique_ptr<SrtpContext> srtp;
};

GstPadProbeReturn OnlyFromPeer(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
    auto* filter = static_cast<ReceiveFilter*>(data);
    GstBuffer* buffer = gst_pad_probe_info_get_buffer(info);
    GstNetAddressMeta* meta = buffer ? gst_buffer_get_net_address_meta(buffer) : nullptr;
    // udpsrc attaches the sender's address to its buffers. A buffer without one, or with one that
    // is not an internet address, cannot be matched to the peer.
    if (meta == nullptr || !G_IS_INET_SOCKET_ADDRESS(meta->addr)) {
        return GST_PAD_PROBE_DROP;
    }
    GInetAddress* address = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(meta->addr));
    gchar* text = g_inet_address_to_string(address);
    // The comparison is of text, so peer must be spelled as GLib prints an address. The port plays
    // no part in it.
    const bool from_peer = filter->peer == text;
    g_free(text);
    if (!from_peer) {
        return GST_PAD_PROBE_DROP;
    }
    if (filter->srtp == nullptr) {
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* opened = Transformed(buffer, *filter->srtp, false);
    if (opened == nullptr) {
        return GST_PAD_PROBE_DROP;
    }
    // The probe owned the encrypted buffer; swapping in the opened one means releasing the old one
    // here, while on a drop GStreamer does that.
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = opened;
    return GST_PAD_PROBE_OK;
}

void FreeFilter(gpointer data) {
    delete static_cast<ReceiveFilter*>(data);
}

// The SRTP context of a direction's key; null, and the graph not built, when a key is given
// that SRTP cannot use.
bool MakeSrtp(const SrtpKey& key, SrtpContext::Direction direction,
              std::unique_ptr<SrtpContext>& srtp) {
    // An empty key stands for a stream without SRTP: the result is true and srtp stays null, which
    // the builders and OnlyFromPeer take as nothing to apply. False comes back only for a key that
    // was given and refused.
    if (key.empty()) {
        return true;
    }
    srtp = SrtpContext::Create(direction, key, kSrtpTagBytes);
    if (srtp == nullptr) {
        LogLine("video: the stream key cannot be used");
    }
    return srtp != nullptr;
}

// A GSocket over a copy of the session's socket, so that GStreamer closes only its copy.
GSocket* SharedSocket(int socket) {
    // The copy is a second descriptor of the same open socket, so closing it leaves the session's
    // usable. The two share their status flags, though: GLib switches the socket to non-blocking
    // mode, and that then holds for the session's descriptor too.
    const int copy = dup(socket);
    if (copy < 0) {
        return nullptr;
    }
    GError* error = nullptr;
    GSocket* shared = g_socket_new_from_fd(copy, &error);
    if (shared == nullptr) {
        LogLine("video: the session's socket cannot be used: " + std::string(error->message));
        g_error_free(error);
        // GLib takes over the descriptor only on success, so after a failure the copy is still
        // ours to close.
        close(copy);
    }
    return shared;
}

// Both forms are named "view", which GstGraph and ViewWidget look up. With sync=false a picture is
// shown on arrival instead of waiting for its timestamp, which suits live graphs; playback needs
// the timing and describes its own sink.
std::string SinkDescription(bool with_windows) {
    return with_windows ? "gtksink name=view sync=false" : "fakesink name=view sync=false";
}

// For 640 by 480 at 15 pictures a second this gives
// "video/x-raw,format=I420,width=640,height=480,framerate=15/1".
std::string RawCaps(const VideoPicture& picture) {
    return "video/x-raw,format=I420,width=" + std::to_string(picture.width) +
           ",height=" + std::to_string(picture.height) +
           ",framerate=" + std::to_string(picture.frames_per_second) + "/1";
}

GstElement* Parse(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // The parser can return a partial pipeline together with an error, for instance when an
    // element is unknown. That counts as a failure here, and the partial pipeline is released.
    if (error != nullptr) {
        LogLine("video: a graph cannot be built: " + std::string(error->message));
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return nullptr;
    }
    return pipeline;
}

// Sets a property of a named element of the pipeline.
template <class Value>
void SetOn(GstElement* pipeline, const char* element, const char* property, Value value) {
    // The value goes through C varargs without conversion, so its type must fit the property;
    // callers cast for that reason, as with the port. The element must be named in the launch
    // string.
    GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline), element);
    g_object_set(found, property, value, nullptr);
    gst_object_unref(found);
}

GtkWidget* ViewWidget(GstElement* pipeline, bool with_windows) {
    if (!with_windows) {
        return nullptr;
    }
    GstElement* view = gst_bin_get_by_name(GST_BIN(pipeline), "view");
    GtkWidget* widget = nullptr;
    // Reading the property hands over a new reference. It can be dropped below because the sink
    // keeps its own, so the pointer holds until GraphWindow takes one.
    g_object_get(view, "widget", &widget, nullptr);
    gst_object_unref(view);
    if (widget != nullptr) {
        // The window takes its own reference.
        g_object_unref(widget);
    }
    return widget;
}

// The capabilities of a camera's raw formats; each can also be had as I420, which the graph
// converts to.
void AddCapabilities(GstCaps* caps, std::vector<VideoCapability>& capabilities) {
    for (guint i = 0; caps != nullptr && i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        int width = 0;
        int height = 0;
        const char* format = gst_structure_get_string(s, "format");
        // Only single values can be read this way: a list of formats or a range of sizes is
        // skipped. So is a format whose name is not four characters long, as it would not fit the
        // code: YUY2 is kept, RGB is not.
        if (!gst_structure_has_name(s, "video/x-raw") || format == nullptr ||
            std::strlen(format) != 4 || !gst_structure_get_int(s, "width", &width) ||
            !gst_structure_get_int(s, "height", &height)) {
            continue;
        }
        VideoCapability capability;
        capability.min_width = capability.max_width = width;
        capability.min_height = capability.max_height = height;
        int numerator = 0;
        int denominator = 1;
        // One fixed rate gives equal limits: 30000/1001 becomes 10,000,000 * 1001 / 30000 =
        // 333,666 after rounding down. A rate that is absent, zero or given as a range falls back
        // to between 1 and 60 pictures a second.
        if (gst_structure_get_fraction(s, "framerate", &numerator, &denominator) && numerator > 0) {
            capability.min_frame_interval = capability.max_frame_interval =
                kHundredNsPerSecond * denominator / numerator;
        } else {
            capability.min_frame_interval = kHundredNsPerSecond / 60;
            capability.max_frame_interval = kHundredNsPerSecond;
        }
        char code[5] = {};
        std::memcpy(code, format, 4);
        capability.code = FourCc(code);
        capabilities.push_back(capability);
        capability.code = FourCc("I420");
        capabilities.push_back(capability);
    }
}

// The generator makes whatever the caps ask for, so one I420 entry covers sizes from 16 to 4096
// and rates from 1 to 60 a second, that is intervals from 10,000,000 down to 166,666.
VideoDevice TestPicture() {
    VideoCapability any;
    any.code = FourCc("I420");
    any.min_width = any.min_height = 16;
    any.max_width = any.max_height = kLargestPicture;
    any.min_frame_interval = kHundredNsPerSecond / 60;
    any.max_frame_interval = kHundredNsPerSecond;
    return {"Test Picture", "", {any}};
}

// Only the exact value 1 counts. It makes both device lists skip their search, so real cameras and
// microphones are left out together.
bool TestPictureWanted() {
    const char* wanted = std::getenv("TORVEX_VIDEO_TEST_PICTURE");
    return wanted != nullptr && std::string_view(wanted) == "1";
}

// The name PulseAudio knows a listed source by; empty for a device of another layer.
std::string PulseSourceName(GstDevice* device) {
    // Asking an object for a property that it lacks only logs a warning, so the class is checked
    // first.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") == nullptr) {
        return {};
    }
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// A camera without an id gets the generator; is-live makes that run at the pace of a real camera
// instead of as fast as it can. For v4l2src the builder sets the device afterwards.
std::string CameraSource(const VideoDevice& camera) {
    return camera.id.empty() ? "videotestsrc name=camera is-live=true" : "v4l2src name=camera";
}

// Scales the pictures to the size they are shown at; nothing for 0.
std::string ShownSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    // Square pixels are demanded so that the scaler really yields the given size rather than
    // keeping the proportions through oblong pixels. The trailing " ! " lets the text be put in
    // front of a sink as it is.
    return "videoscale ! video/x-raw,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",pixel-aspect-ratio=1/1 ! ";
}

std::string MicrophoneSource(const AudioDevice& microphone) {
    return microphone.id.empty() ? "audiotestsrc name=microphone is-live=true volume=0.2"
                                 : "pulsesrc name=microphone";
}

}  // namespace

uint64_t GstMediaSystem::Version() const {
    guint major = 0;
    guint minor = 0;
    guint micro = 0;
    guint nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    // Sixteen bits for each part, so that versions compare as plain numbers: 1, 2, 3 and 0 give
    // 0x0001000200030000. The casts come before the shifts because a guint is too narrow for them.
    return static_cast<uint64_t>(major) << 48 | static_cast<uint64_t>(minor) << 32 |
           static_cast<uint64_t>(micro) << 16 | nano;
}

// The builders call this themselves, so a caller need not ask first. gtksink is required only when
// the graphs are to have windows.
bool GstMediaSystem::IsAvailable() {
    if (!InitGstreamer()) {
        return false;
    }
    for (const char* name : kNeededElements) {
        if (!HasElement(name)) {
            LogLine(std::string("video: GStreamer lacks ") + name);
            return false;
        }
    }
    return !with_windows_ || HasElement("gtksink");
}

std::vector<VideoDevice> GstMediaSystem::VideoInputDevices() {
    std::vector<VideoDevice> devices;
    if (!InitGstreamer()) {
        return devices;
    }
    if (!TestPictureWanted()) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
        GList* found = gst_device_monitor_get_devices(monitor);
        for (GList* item = found; item != nullptr; item = item->next) {
            GstDevice* device = GST_DEVICE(item->data);
            GstStructure* properties = gst_device_get_properties(device);
            // The path is borrowed from the properties, so they are freed only after it has been
            // copied into the listed device. A device without a path is passed over, since the
            // path becomes the id that v4l2src is opened with.
            const char* path =
                properties ? gst_structure_get_string(properties, "device.path") : nullptr;
            gchar* name = gst_device_get_display_name(device);
            if (path != nullptr && name != nullptr) {
                VideoDevice listed{name, path, {}};
                GstCaps* caps = gst_device_get_caps(device);
                AddCapabilities(caps, listed.capabilities);
                if (caps != nullptr) {
                    gst_caps_unref(caps);
                }
                devices.push_back(std::move(listed));
            }
            g_free(name);
            if (properties != nullptr) {
                gst_structure_free(properties);
            }
        }
        g_list_free_full(found, gst_object_unref);
        gst_object_unref(monitor);
    }
    if (devices.empty()) {
        devices.push_back(TestPicture());
        devices.back().stand_in = !TestPictureWanted();
    }
    return devices;
}

std::unique_ptr<MediaGraph> GstMediaSystem::BuildSendGraph(const SendGraphSettings& settings) {
    std::unique_ptr<SrtpContext> srtp;
    if (!IsAvailable() || settings.socket < 0 ||
        !MakeSrtp(settings.srtp_key, SrtpContext::Direction::kSend, srtp)) {
        return nullptr;
    }
    const std::string source = settings.device.id.empty() ? "videotestsrc name=source is-live=true"
                                                          : "v4l2src name=source";
    const int32_t rate = settings.picture.frames_per_second;
    // The tee feeds two branches, each with a queue and so a thread of its own. The view's queue
    // holds two pictures and throws away old ones, so a slow window cannot hold up the encoder. A
    // key frame comes at least every two seconds: at 15 pictures a second the distance is 30.
    const std::string description =
        source + " ! videoconvert ! videoscale ! videorate ! " + RawCaps(settings.picture) +
        " ! tee name=split split. ! queue ! vp8enc name=encoder deadline=1 cpu-used=8"
        " end-usage=cbr keyframe-max-dist=" +
        std::to_string(rate * 2) + " target-bitrate=" + std::to_string(settings.bit_rate) +
        " ! rtpvp8pay mtu=1200 pt=" + std::to_string(kPayloadType) +
        " ! udpsink name=net sync=false async=false split. ! queue leaky=downstream"
        " max-size-buffers=2 ! videoconvert ! " +
        SinkDescription(with_windows_);
    GstElement* pipeline = Parse(description);
    if (pipeline == nullptr) {
        return nullptr;
    }
    // Set as a property rather than written into the launch string, where spaces or special
    // characters in it would be parsed.
    if (!settings.device.id.empty()) {
        SetOn(pipeline, "source", "device", settings.device.id.c_str());
    }
    GSocket* socket = SharedSocket(settings.socket);
    if (socket == nullptr) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    SetOn(pipeline, "net", "socket", socket);
    g_object_unref(socket);
    SetOn(pipeline, "net", "host", settings.peer_ip.c_str());
    SetOn(pipeline, "net", "port", static_cast<gint>(settings.peer_port));
    if (srtp != nullptr) {
        GstElement* net = gst_bin_get_by_name(GST_BIN(pipeline), "net");
        GstPad* pad = gst_element_get_static_pad(net, "sink");
        // Placed on the sink's pad, behind the payloader, so SRTP sees finished RTP packets with
        // their headers. release() gives the context to the probe, and FreeSrtp deletes it.
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          ProtectPackets, srtp.release(), FreeSrtp);
        gst_object_unref(pad);
        gst_object_unref(net);
    }
    return std::make_unique<GstGraph>(pipeline, ViewWidget(pipeline, with_windows_), false,
                                      settings.on_failure);
}

std::unique_ptr<MediaGraph> GstMediaSystem::BuildReceiveGraph(
    const ReceiveGraphSettings& settings) {
    auto filter = std::make_unique<ReceiveFilter>();
    filter->peer = settings.peer_ip;
    if (!IsAvailable() || settings.socket < 0 ||
        !MakeSrtp(settings.srtp_key, SrtpContext::Direction::kReceive, filter->srtp)) {
        return nullptr;
    }
    // Bare datagrams do not say what they carry, so the caps tell the depayloader. The jitter
    // buffer holds packets for up to 100 ms to put late ones back in order.
    const std::string description =
        "udpsrc name=net caps=\"application/x-rtp,media=video,clock-rate=90000,"
        "encoding-name=VP8,payload=" +
        std::to_string(kPayloadType) +
        "\" ! rtpjitterbuffer latency=100 ! rtpvp8depay ! vp8dec ! videoconvert ! " +
        SinkDescription(with_windows_);
    GstElement* pipeline = Parse(description);
    if (pipeline == nullptr) {
        return nullptr;
    }
    GSocket* socket = SharedSocket(settings.socket);
    if (socket == nullptr) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    GstElement* net = gst_bin_get_by_name(GST_BIN(pipeline), "net");
    g_object_set(net, "socket", socket, "close-socket", TRUE, nullptr);
    g_object_unref(socket);
    GstPad* pad = gst_element_get_static_pad(net, "src");
    // Sits directly behind the socket, so refused packets do not reach the jitter buffer or the
    // decoder. The probe owns the filter from here on.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnlyFromPeer, filter.release(), FreeFilter);
    gst_object_unref(pad);
    gst_object_unref(net);
    return std::make_unique<GstGraph>(pipeline, ViewWidget(pipeline, with_windows_), false,
                                      settings.on_failure);
}

}  // namespace torvex::platform

namespace torvex::platform {

// Also asked before playback, so playing a recording needs the encoding elements as well.
bool GstMediaSystem::CanRecord() {
    if (!IsAvailable()) {
        return false;
    }
    for (const char* name : kRecordingElements) {
        if (!HasElement(name)) {
            LogLine(std::string("video mail: GStreamer lacks ") + name);
            return false;
        }
    }
    return true;
}

std::vector<AudioDevice> GstMediaSystem::AudioInputDevices() {
    std::vector<AudioDevice> devices;
    if (!InitGstreamer()) {
        return devices;
    }
    if (!TestPictureWanted()) {
        GstDeviceMonitor* monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
        GList* found = gst_device_monitor_get_devices(monitor);
        for (GList* item = found; item != nullptr; item = item->next) {
            GstDevice* device = GST_DEVICE(item->data);
            std::string id = PulseSourceName(device);
            gchar* name = gst_device_get_display_name(device);
            // Only sources that PulseAudio knows by name are listed, because pulsesrc is opened by
            // that name. The same microphone offered by another layer is left out.
            if (!id.empty() && name != nullptr) {
                devices.push_back({name, std::move(id)});
            }
            g_free(name);
        }
        g_list_free_full(found, gst_object_unref);
        gst_object_unref(monitor);
    }
    if (devices.empty()) {
        devices.push_back({"Test Sound", ""});
    }
    return devices;
}

std::unique_ptr<MediaGraph> GstMediaSystem::BuildRecordGraph(const RecordGraphSettings& settings) {
    if (!CanRecord() || settings.path.empty()) {
        return nullptr;
    }
    const int32_t rate = settings.picture.frames_per_second;
    const std::string muxer =
        settings.container == RecordingContainer::kWebm ? "webmmux" : "matroskamux";
    // The tee sends pictures to the encoder and to the preview, and only the preview is scaled to
    // the shown size. Queues in front of the muxer let sound and pictures arrive unevenly while it
    // interleaves them. The sound is brought to one channel at the asked rate before vorbisenc.
    const std::string description =
        CameraSource(settings.camera) + " ! videoconvert ! videoscale ! videorate ! " +
        RawCaps(settings.picture) +
        " ! tee name=split split. ! queue ! vp8enc deadline=1 cpu-used=8 end-usage=cbr"
        " keyframe-max-dist=" +
        std::to_string(rate * 2) + " target-bitrate=" + std::to_string(settings.video_bit_rate) +
        " ! queue ! mux. split. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! " +
        ShownSize(settings.preview_width, settings.preview_height) +
        SinkDescription(with_windows_) + " " + MicrophoneSource(settings.microphone) +
        " ! audioconvert ! audioresample ! audio/x-raw,channels=1,rate=" +
        std::to_string(settings.sound_rate) + " ! queue ! vorbisenc name=voice ! queue ! " + muxer +
        " name=mux ! filesink name=file";
    GstElement* pipeline = Parse(description);
    if (pipeline == nullptr) {
        return nullptr;
    }
    if (!settings.camera.id.empty()) {
        SetOn(pipeline, "camera", "device", settings.camera.id.c_str());
    }
    if (!settings.microphone.id.empty()) {
        SetOn(pipeline, "microphone", "device", settings.microphone.id.c_str());
    }
    SetOn(pipeline, "voice", "quality", static_cast<gfloat>(settings.sound_quality));
    SetOn(pipeline, "file", "location", settings.path.c_str());
    // The true marks a graph that writes a file, which makes Stop send the end of stream and wait
    // for the muxer to finish.
    return std::make_unique<GstGraph>(pipeline, ViewWidget(pipeline, with_windows_), true);
}

std::unique_ptr<MediaGraph> GstMediaSystem::BuildPlaybackGraph(const std::string& path,
                                                               int32_t width, int32_t height) {
    if (!CanRecord() || path.empty()) {
        return nullptr;
    }
    // The recordings are the program's own: VP8 and Vorbis in Matroska, taken apart directly.
    const std::string sound_sink = with_windows_ ? "pulsesink" : "fakesink sync=true";
    // Unlike the live graphs, playback keeps to the timestamps. gtksink does so by default, while
    // fakesink has to be told, or the file would run through as fast as it decodes.
    const std::string picture_sink =
        with_windows_ ? "gtksink name=view" : "fakesink name=view sync=true";
    // The demuxer's pads appear only once it has read the file's header, and the parser links
    // video_0 and audio_0 when they do. The recording must therefore hold a picture stream and a
    // sound stream.
    const std::string description =
        "filesrc name=file ! matroskademux name=demux demux.video_0 ! queue ! vp8dec ! "
        "videoconvert ! " +
        ShownSize(width, height) + picture_sink +
        " demux.audio_0 ! queue ! vorbisdec ! audioconvert ! audioresample ! " + sound_sink;
    GstElement* pipeline = Parse(description);
    if (pipeline == nullptr) {
        return nullptr;
    }
    SetOn(pipeline, "file", "location", path.c_str());
    return std::make_unique<GstGraph>(pipeline, ViewWidget(pipeline, with_windows_));
}

}  // namespace torvex::platform
