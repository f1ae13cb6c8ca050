/*
 * Plays sounds from memory, files and byte sources through GStreamer to PulseAudio, with one
 * pipeline for each stream, kept until the stream is freed or the player closed. Creating a stream
 * gives a handle only while the player is open, so Open() comes first; later calls look the handle
 * up under one lock. A thread of the player's own runs a main loop that receives the pipelines'
 * bus messages and takes the same lock to loop a stream or mark it ended. A byte source gets one
 * more thread, which pushes its data in.
 */
#include "platform/desktop/gst_audio_player.h"

#include <gio/gio.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/capture_recorder.h"
#include "platform/log.h"

namespace torvex::platform {

namespace {

// How long a new stream may take to show that it can be decoded and played.
constexpr GstClockTime kPrerollTimeout = 5 * GST_SECOND;
// What a source stream may hold queued ahead of the decoder.
constexpr guint64 kSourceQueueBytes = 64 * 1024;

bool InitGstreamer() {
    // The first caller sets this while others wait. A failed start is remembered too and not tried
    // again.
    static const bool ready = [] {
        GError* error = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (error != nullptr) {
            LogLine("GStreamer: " + std::string(error->message));
            g_error_free(error);
        }
        return started;
    }();
    return ready;
}

// One stream and what runs for it. convert and appsrc are borrowed from the pipeline and are good
// only as long as it is; pipeline and watch are references that Destroy() drops.
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr;
    // Set just for a byte source; Play() tells the two kinds of stream apart by it.
    GstElement* appsrc = nullptr;
    GSource* watch = nullptr;
    std::shared_ptr<AudioByteSource> source;
    std::thread feeder;
    bool loop = false;
    // True from Play() until Stop(), an error or an end that is not looped; the pipeline's own
    // state is not asked.
    bool active = false;
};

// Links decodebin's audio output to the converter.
void OnDecodedPad(GstElement* /*decodebin*/, GstPad* pad, gpointer data) {
    auto* convert = static_cast<GstElement*>(data);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
    // The converter has one input, and the first audio pad gets it. With a film, a video/x-raw pad
    // is passed over and audio/x-raw is linked; a second audio track finds the sink taken.
    if (!gst_pad_is_linked(sink)) {
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        if (structure != nullptr && g_str_has_prefix(gst_structure_get_name(structure), "audio/")) {
            gst_pad_link(pad, sink);
        }
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
    }
    gst_object_unref(sink);
}

// Hands what the source delivers to appsrc until the source ends or the pipeline stops.
void Feed(std::shared_ptr<AudioByteSource> source, GstElement* appsrc) {
    std::vector<uint8_t> buffer(4096);
    for (std::size_t got = source->Read(buffer); got > 0; got = source->Read(buffer)) {
        GstBuffer* block = gst_buffer_new_memdup(buffer.data(), got);
        // The push waits while the queue is full, at 65536 bytes or sixteen full blocks. Once the
        // pipeline is shut down it returns an error instead, and the thread ends without an end of
        // stream.
        if (gst_app_src_push_buffer(GST_APP_SRC(appsrc), block) != GST_FLOW_OK) {
            return;
        }
    }
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
}

// The order matters. Stopping the pipeline releases a feeder that waits for room in the queue;
// joining it before that could wait forever. The pipeline is released last because the feeder uses
// appsrc through a bare pointer.
void Destroy(Pipeline& stream) {
    if (stream.source) {
        stream.source->Cancel();
    }
    gst_element_set_state(stream.pipeline, GST_STATE_NULL);
    if (stream.feeder.joinable()) {
        stream.feeder.join();
    }
    if (stream.watch != nullptr) {
        g_source_destroy(stream.watch);
        g_source_unref(stream.watch);
    }
    gst_object_unref(stream.pipeline);
}

}  // namespace

struct GstAudioPlayer::Impl {
    Impl(std::string server_address, PulseAudioDevices& audio_devices)
        : server(std::move(server_address)), devices(audio_devices), recorder(audio_devices) {}

    // Carries the handle, not a pointer to the stream: a message handled after Free() then finds
    // no entry in streams and is dropped.
    struct WatchContext {
        Impl* impl;
        AudioHandle handle;
    };

    static gboolean OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data) {
        auto* context = static_cast<WatchContext*>(data);
        context->impl->OnMessage(context->handle, message);
        return G_SOURCE_CONTINUE;
    }

    void OnMessage(AudioHandle handle, GstMessage* message) {
        std::lock_guard guard(lock);
        const auto found = streams.find(handle);
        if (found == streams.end()) {
            return;
        }
        Pipeline& stream = *found->second;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            if (stream.loop && stream.active) {
                // The flushing seek clears the end of stream, so the pipeline, still in PLAYING,
                // runs again from 0.
                gst_element_seek_simple(stream.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
            } else {
                stream.active = false;
            }
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            LogLine("audio stream " + std::to_string(handle) + ": " +
                    (error ? std::string(error->message) : std::string("error")));
            g_clear_error(&error);
            stream.active = false;
        }
    }

    // source ! decodebin ! audioconvert ! audioresample ! volume ! pulsesink; the source is
    // the caller's, already named "source".
    std::unique_ptr<Pipeline> Build(GstElement* source_element) {
        auto stream = std::make_unique<Pipeline>();
        stream->pipeline = gst_pipeline_new(nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        stream->convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* gain = gst_element_factory_make("volume", nullptr);
        GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
        // An element is null when its plug-in is not installed. The caller's source element is
        // taken over either way, released here or owned by the bin below.
        if (!source_element || !decode || !stream->convert || !resample || !gain || !sink) {
            for (GstElement* element :
                 {source_element, decode, stream->convert, resample, gain, sink}) {
                if (element != nullptr) {
                    gst_object_unref(element);
                }
            }
            gst_object_unref(stream->pipeline);
            return nullptr;
        }
        g_object_set(gain, "volume", volume, nullptr);
        if (!server.empty()) {
            g_object_set(sink, "server", server.c_str(), nullptr);
        }
        if (!sink_device.empty()) {
            g_object_set(sink, "device", sink_device.c_str(), nullptr);
        }
        gst_bin_add_many(GST_BIN(stream->pipeline), source_element, decode, stream->convert,
                         resample, gain, sink, nullptr);
        gst_element_link(source_element, decode);
        gst_element_link_many(stream->convert, resample, gain, sink, nullptr);
        // decodebin has no output pads until it has seen the data, so the link to the converter is
        // made from this signal.
        g_signal_connect(decode, "pad-added", G_CALLBACK(OnDecodedPad), stream->convert);
        return stream;
    }

    // Keeps the stream and watches its bus; 0 when the player is closed.
    AudioHandle Add(std::unique_ptr<Pipeline> stream) {
        std::lock_guard guard(lock);
        if (!open) {
            Destroy(*stream);
            return 0;
        }
        // Handles count up from 1 and go on across Close() and Open(), so 0 can mean failure and
        // an old handle matches no newer stream.
        const AudioHandle handle = next_handle++;
        GstBus* bus = gst_element_get_bus(stream->pipeline);
        stream->watch = gst_bus_create_watch(bus);
        gst_object_unref(bus);
        g_source_set_callback(stream->watch, G_SOURCE_FUNC(OnBusMessage),
                              new WatchContext{this, handle},
                              [](gpointer data) { delete static_cast<WatchContext*>(data); });
        // The loop thread may call OnMessage() at once, but that waits for the lock, and by then
        // the stream is in the map.
        g_source_attach(stream->watch, context);
        streams[handle] = std::move(stream);
        return handle;
    }

    // Decodes up to the first samples, so that a sound that cannot be played is refused now.
    AudioHandle Preroll(std::unique_ptr<Pipeline> stream) {
        if (!stream) {
            return 0;
        }
        gst_element_set_state(stream->pipeline, GST_STATE_PAUSED);
        GstState state = GST_STATE_NULL;
        // The change to PAUSED is complete when the sink holds its first samples. A timeout is
        // refused like an error. The lock is not held here, so other streams stay usable during a
        // wait of up to five seconds.
        if (gst_element_get_state(stream->pipeline, &state, nullptr, kPrerollTimeout) !=
                GST_STATE_CHANGE_SUCCESS ||
            state != GST_STATE_PAUSED) {
            Destroy(*stream);
            return 0;
        }
        return Add(std::move(stream));
    }

    // The caller must hold the lock for as long as it uses the pointer, since Free() may remove
    // the stream.
    Pipeline* Find(AudioHandle handle) {
        const auto found = streams.find(handle);
        return found == streams.end() ? nullptr : found->second.get();
    }

    std::string server;
    PulseAudioDevices& devices;
    CaptureRecorder recorder;
    std::mutex lock;
    bool open = false;
    std::string sink_device;
    double volume = 1.0;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread loop_thread;
    AudioHandle next_handle = 1;
    std::map<AudioHandle, std::unique_ptr<Pipeline>> streams;
};

GstAudioPlayer::GstAudioPlayer(std::string server, PulseAudioDevices& devices)
    : impl_(std::make_unique<Impl>(std::move(server), devices)) {}

GstAudioPlayer::~GstAudioPlayer() {
    Close();
}

bool GstAudioPlayer::Open(int output_device, int volume) {
    if (!InitGstreamer()) {
        return false;
    }
    Close();
    // The output must be there: a sink that cannot reach the sound server now plays nothing later.
    GstElement* probe = gst_element_factory_make("pulsesink", nullptr);
    if (probe == nullptr) {
        return false;
    }
    const std::string device =
        output_device < 0 ? std::string() : impl_->devices.SinkName(output_device);
    if (!impl_->server.empty()) {
        g_object_set(probe, "server", impl_->server.c_str(), nullptr);
    }
    if (!device.empty()) {
        g_object_set(probe, "device", device.c_str(), nullptr);
    }
    // pulsesink connects to the server on the way to READY, so this tests the connection without
    // playing.
    const bool reachable =
        gst_element_set_state(probe, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    if (!reachable) {
        return false;
    }
    std::lock_guard guard(impl_->lock);
    impl_->sink_device = device;
    // 0-100 becomes 0-1: 35 gives 0.35, and 250 is cut to 100 and gives 1.0. Build() sets it as
    // the gain of each new stream.
    impl_->volume = std::clamp(volume, 0, 100) / 100.0;
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->loop_thread = std::thread([loop = impl_->loop] { g_main_loop_run(loop); });
    impl_->open = true;
    return true;
}

void GstAudioPlayer::Close() {
    impl_->recorder.Stop();
    std::map<AudioHandle, std::unique_ptr<Pipeline>> streams;
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->open) {
            return;
        }
        impl_->open = false;
        // Taken out so that Destroy() and the join below run without the lock: OnMessage() on the
        // loop thread may be waiting for it, and a join holding it would never finish.
        streams.swap(impl_->streams);
    }
    for (auto& [handle, stream] : streams) {
        Destroy(*stream);
    }
    g_main_loop_quit(impl_->loop);
    impl_->loop_thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    impl_->loop = nullptr;
    impl_->context = nullptr;
}

AudioHandle GstAudioPlayer::CreateMemoryStream(std::vector<uint8_t> data) {
    if (data.empty() || !InitGstreamer()) {
        return 0;
    }
    GBytes* bytes = g_bytes_new(data.data(), data.size());
    GInputStream* input = g_memory_input_stream_new_from_bytes(bytes);
    // The input stream keeps its own reference to the bytes, as the element does to the input
    // stream, so the local ones can go.
    g_bytes_unref(bytes);
    GstElement* source = gst_element_factory_make("giostreamsrc", nullptr);
    if (source != nullptr) {
        g_object_set(source, "stream", input, nullptr);
    }
    g_object_unref(input);
    return impl_->Preroll(impl_->Build(source));
}

AudioHandle GstAudioPlayer::CreateFileStream(const std::string& path) {
    if (path.empty() || !InitGstreamer() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        return 0;
    }
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    if (source != nullptr) {
        g_object_set(source, "location", path.c_str(), nullptr);
    }
    return impl_->Preroll(impl_->Build(source));
}

AudioHandle GstAudioPlayer::CreateSourceStream(std::shared_ptr<AudioByteSource> source) {
    if (!source || !InitGstreamer()) {
        return 0;
    }
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (appsrc != nullptr) {
        g_object_set(appsrc, "format", GST_FORMAT_BYTES, "block", TRUE, "max-bytes",
                     kSourceQueueBytes, nullptr);
    }
    std::unique_ptr<Pipeline> stream = impl_->Build(appsrc);
    if (!stream) {
        return 0;
    }
    stream->appsrc = appsrc;
    stream->source = std::move(source);
    // Not prerolled: nothing feeds appsrc until Play(), so waiting for first samples would only
    // time out. Undecodable data shows up later, as an error on the bus.
    return impl_->Add(std::move(stream));
}

void GstAudioPlayer::Play(AudioHandle handle, bool restart) {
    std::lock_guard guard(impl_->lock);
    Pipeline* stream = impl_->Find(handle);
    if (stream == nullptr) {
        return;
    }
    if (stream->appsrc != nullptr) {
        // The feeder starts with the first Play() and stays joinable after it ends, so a source is
        // read through once; restart has no effect on it.
        if (!stream->feeder.joinable()) {
            stream->feeder = std::thread(Feed, stream->source, stream->appsrc);
        }
    } else if (restart) {
        gst_element_seek_simple(stream->pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
    }
    gst_element_set_state(stream->pipeline, GST_STATE_PLAYING);
    stream->active = true;
}

void GstAudioPlayer::SetLoop(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    if (Pipeline* stream = impl_->Find(handle)) {
        stream->loop = true;
    }
}

void GstAudioPlayer::Stop(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    if (Pipeline* stream = impl_->Find(handle)) {
        // Paused, not torn down: the place is kept, and Play() without restart goes on from there.
        gst_element_set_state(stream->pipeline, GST_STATE_PAUSED);
        stream->active = false;
    }
}

void GstAudioPlayer::Free(AudioHandle handle) {
    std::unique_ptr<Pipeline> stream;
    {
        std::lock_guard guard(impl_->lock);
        const auto found = impl_->streams.find(handle);
        if (found == impl_->streams.end()) {
            return;
        }
        // Taken out under the lock but destroyed after it: joining the feeder can last as long as
        // the source's Read(), and other calls need not wait for that.
        stream = std::move(found->second);
        impl_->streams.erase(found);
    }
    Destroy(*stream);
}

bool GstAudioPlayer::IsActive(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    const Pipeline* stream = impl_->Find(handle);
    return stream != nullptr && stream->active;
}

bool GstAudioPlayer::StartRecording(int input_device, RecordProc proc) {
    return impl_->recorder.Start(input_device, std::move(proc));
}

void GstAudioPlayer::StopRecording() {
    impl_->recorder.Stop();
}

}  // namespace torvex::platform
