#include "platform/desktop/gst_audio_backend.h"

#include <gio/gio.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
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

// One playing of a stream: source ! decodebin ! audioconvert ! audioresample ! volume ! sink.
struct Pipeline {
    GstElement* pipeline = nullptr;
    GstElement* convert = nullptr;
    GstElement* gain = nullptr;
    GstElement* appsrc = nullptr;
    GSource* watch = nullptr;
    std::thread feeder;
    // Tells this playing's bus messages from those of the one it replaced.
    uint64_t serial = 0;
};

// A stream of the backend. Sounds from memory and files keep only what they are read from and
// get a pipeline, with its own sound-server stream, while they play: a loaded bank of sounds
// holds no output of its own, and each playing starts from a fresh pipeline rather than a
// flushing seek. A source can be read only once, so its one pipeline lives as long as it does.
struct Stream {
    GBytes* bytes = nullptr;
    std::string path;
    std::shared_ptr<AudioByteSource> source;
    std::unique_ptr<Pipeline> playing;
    // Its own volume, 0-1, on top of the backend's.
    double volume = 1.0;
    // Where a paused stream was moved to, in milliseconds, until it plays on: its pipeline
    // tells the new place only some time after the move.
    std::optional<int64_t> moved_to;
    bool loop = false;
    bool active = false;
};

// Links decodebin's audio output to the converter.
void OnDecodedPad(GstElement* /*decodebin*/, GstPad* pad, gpointer data) {
    auto* convert = static_cast<GstElement*>(data);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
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
        if (gst_app_src_push_buffer(GST_APP_SRC(appsrc), block) != GST_FLOW_OK) {
            return;
        }
    }
    gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
}

void Destroy(Pipeline& stream) {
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

// Brings a new playing to a pause at that place, in milliseconds, with its first samples from
// there ready; nothing has reached the sound server yet.
bool PrerollAt(Pipeline& playing, int64_t place_ms) {
    gst_element_set_state(playing.pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(playing.pipeline, nullptr, nullptr, kPrerollTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        return false;
    }
    if (!gst_element_seek_simple(
            playing.pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            place_ms * GST_MSECOND)) {
        return false;
    }
    return gst_element_get_state(playing.pipeline, nullptr, nullptr, kPrerollTimeout) ==
           GST_STATE_CHANGE_SUCCESS;
}

// A new element reading the stream from its beginning; null for a source.
GstElement* MakeSourceElement(const Stream& stream) {
    if (stream.bytes != nullptr) {
        GInputStream* input = g_memory_input_stream_new_from_bytes(stream.bytes);
        GstElement* element = gst_element_factory_make("giostreamsrc", nullptr);
        if (element != nullptr) {
            g_object_set(element, "stream", input, nullptr);
        }
        g_object_unref(input);
        return element;
    }
    if (!stream.path.empty()) {
        GstElement* element = gst_element_factory_make("filesrc", nullptr);
        if (element != nullptr) {
            g_object_set(element, "location", stream.path.c_str(), nullptr);
        }
        return element;
    }
    return nullptr;
}

void Release(Stream& stream) {
    if (stream.source) {
        stream.source->Cancel();
    }
    if (stream.playing) {
        Destroy(*stream.playing);
        stream.playing.reset();
    }
    if (stream.bytes != nullptr) {
        g_bytes_unref(stream.bytes);
        stream.bytes = nullptr;
    }
}

}  // namespace

struct GstAudioBackend::Impl {
    Impl(std::string server_address, PulseAudioDevices& audio_devices)
        : server(std::move(server_address)), devices(audio_devices), recorder(audio_devices) {}

    struct WatchContext {
        Impl* impl;
        AudioHandle handle;
        uint64_t serial;
    };

    static gboolean OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data) {
        auto* context = static_cast<WatchContext*>(data);
        context->impl->OnMessage(context->handle, context->serial, message);
        return G_SOURCE_CONTINUE;
    }

    void OnMessage(AudioHandle handle, uint64_t serial, GstMessage* message) {
        std::lock_guard guard(lock);
        const auto found = streams.find(handle);
        if (found == streams.end() || !found->second->playing ||
            found->second->playing->serial != serial) {
            return;
        }
        Stream& stream = *found->second;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            // A played-out sound gives its sound-server stream back; a looped one starts anew.
            if (stream.loop && stream.active && stream.source == nullptr) {
                Start(handle, stream);
            } else {
                stream.active = false;
                if (stream.source == nullptr) {
                    Destroy(*stream.playing);
                    stream.playing.reset();
                }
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

    // Into pulsesink at the stream's volume, or with `to_sound_server` false into a fakesink that
    // only proves the source can be decoded.
    std::unique_ptr<Pipeline> Build(GstElement* source_element, double stream_volume = 1.0,
                                    bool to_sound_server = true) {
        auto stream = std::make_unique<Pipeline>();
        stream->pipeline = gst_pipeline_new(nullptr);
        stream->serial = ++last_serial;
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        stream->convert = gst_element_factory_make("audioconvert", nullptr);
        GstElement* resample = gst_element_factory_make("audioresample", nullptr);
        GstElement* gain = stream->gain = gst_element_factory_make("volume", nullptr);
        GstElement* sink =
            gst_element_factory_make(to_sound_server ? "pulsesink" : "fakesink", nullptr);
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
        g_object_set(gain, "volume", volume * stream_volume, nullptr);
        if (to_sound_server && !server.empty()) {
            g_object_set(sink, "server", server.c_str(), nullptr);
        }
        if (to_sound_server && !sink_device.empty()) {
            g_object_set(sink, "device", sink_device.c_str(), nullptr);
        }
        gst_bin_add_many(GST_BIN(stream->pipeline), source_element, decode, stream->convert,
                         resample, gain, sink, nullptr);
        gst_element_link(source_element, decode);
        gst_element_link_many(stream->convert, resample, gain, sink, nullptr);
        g_signal_connect(decode, "pad-added", G_CALLBACK(OnDecodedPad), stream->convert);
        return stream;
    }

    // Watches the playing's bus on the backend's thread.
    void Watch(AudioHandle handle, Pipeline& playing) {
        GstBus* bus = gst_element_get_bus(playing.pipeline);
        playing.watch = gst_bus_create_watch(bus);
        gst_object_unref(bus);
        g_source_set_callback(playing.watch, G_SOURCE_FUNC(OnBusMessage),
                              new WatchContext{this, handle, playing.serial},
                              [](gpointer data) { delete static_cast<WatchContext*>(data); });
        g_source_attach(playing.watch, context);
    }

    // Plays a memory or file stream from its beginning on a pipeline of its own, ending the
    // playing before it. Under the lock.
    void Start(AudioHandle handle, Stream& stream) {
        stream.moved_to.reset();
        if (stream.playing) {
            Destroy(*stream.playing);
            stream.playing.reset();
        }
        stream.playing = Build(MakeSourceElement(stream), stream.volume);
        if (!stream.playing) {
            stream.active = false;
            return;
        }
        Watch(handle, *stream.playing);
        gst_element_set_state(stream.playing->pipeline, GST_STATE_PLAYING);
        stream.active = true;
    }

    // Keeps the stream; 0 when the backend is closed.
    AudioHandle Add(std::unique_ptr<Stream> stream) {
        std::lock_guard guard(lock);
        if (!open) {
            Release(*stream);
            return 0;
        }
        const AudioHandle handle = next_handle++;
        if (stream->playing) {
            Watch(handle, *stream->playing);
        }
        streams[handle] = std::move(stream);
        return handle;
    }

    // Decodes the stream up to its first samples, so that a sound that cannot be played is
    // refused now; nothing goes to the sound server.
    AudioHandle Check(std::unique_ptr<Stream> stream) {
        std::unique_ptr<Pipeline> probe;
        {
            std::lock_guard guard(lock);
            probe = Build(MakeSourceElement(*stream), 1.0, false);
        }
        bool decodes = false;
        if (probe) {
            gst_element_set_state(probe->pipeline, GST_STATE_PAUSED);
            GstState state = GST_STATE_NULL;
            decodes = gst_element_get_state(probe->pipeline, &state, nullptr, kPrerollTimeout) ==
                          GST_STATE_CHANGE_SUCCESS &&
                      state == GST_STATE_PAUSED;
            Destroy(*probe);
        }
        if (!decodes) {
            Release(*stream);
            return 0;
        }
        return Add(std::move(stream));
    }

    Stream* Find(AudioHandle handle) {
        const auto found = streams.find(handle);
        return found == streams.end() ? nullptr : found->second.get();
    }

    // The pipeline of the stream's playing; null when it has none.
    GstElement* PlayingPipeline(AudioHandle handle) {
        Stream* stream = Find(handle);
        return stream != nullptr && stream->playing ? stream->playing->pipeline : nullptr;
    }

    // A position or a duration of the stream's playing, in milliseconds.
    std::optional<int64_t> QueryTime(AudioHandle handle, bool duration) {
        std::lock_guard guard(lock);
        GstElement* pipeline = PlayingPipeline(handle);
        if (pipeline != nullptr && !duration && streams[handle]->moved_to) {
            return streams[handle]->moved_to;
        }
        gint64 time = 0;
        const bool known =
            pipeline != nullptr &&
            (duration ? gst_element_query_duration(pipeline, GST_FORMAT_TIME, &time)
                      : gst_element_query_position(pipeline, GST_FORMAT_TIME, &time)) &&
            time >= 0;
        if (!known) {
            return std::nullopt;
        }
        return static_cast<int64_t>(time / GST_MSECOND);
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
    uint64_t last_serial = 0;
    std::map<AudioHandle, std::unique_ptr<Stream>> streams;
};

bool InitGstreamer() {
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

GstAudioBackend::GstAudioBackend(std::string server, PulseAudioDevices& devices)
    : impl_(std::make_unique<Impl>(std::move(server), devices)) {}

GstAudioBackend::~GstAudioBackend() {
    Close();
}

bool GstAudioBackend::Open(int output_device, int volume) {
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
    const bool reachable =
        gst_element_set_state(probe, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    if (!reachable) {
        return false;
    }
    std::lock_guard guard(impl_->lock);
    impl_->sink_device = device;
    impl_->volume = std::clamp(volume, 0, 100) / 100.0;
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->loop_thread = std::thread([loop = impl_->loop] { g_main_loop_run(loop); });
    impl_->open = true;
    return true;
}

void GstAudioBackend::Close() {
    impl_->recorder.Stop();
    std::map<AudioHandle, std::unique_ptr<Stream>> streams;
    {
        std::lock_guard guard(impl_->lock);
        if (!impl_->open) {
            return;
        }
        impl_->open = false;
        streams.swap(impl_->streams);
    }
    for (auto& [handle, stream] : streams) {
        Release(*stream);
    }
    g_main_loop_quit(impl_->loop);
    impl_->loop_thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    impl_->loop = nullptr;
    impl_->context = nullptr;
}

AudioHandle GstAudioBackend::CreateMemoryStream(std::vector<uint8_t> data) {
    if (data.empty() || !InitGstreamer()) {
        return 0;
    }
    auto stream = std::make_unique<Stream>();
    stream->bytes = g_bytes_new(data.data(), data.size());
    return impl_->Check(std::move(stream));
}

AudioHandle GstAudioBackend::CreateFileStream(const std::string& path) {
    if (path.empty() || !InitGstreamer() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
        return 0;
    }
    auto stream = std::make_unique<Stream>();
    stream->path = path;
    return impl_->Check(std::move(stream));
}

AudioHandle GstAudioBackend::CreateSourceStream(std::shared_ptr<AudioByteSource> source) {
    if (!source || !InitGstreamer()) {
        return 0;
    }
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    if (appsrc != nullptr) {
        g_object_set(appsrc, "format", GST_FORMAT_BYTES, "block", TRUE, "max-bytes",
                     kSourceQueueBytes, nullptr);
    }
    auto stream = std::make_unique<Stream>();
    {
        std::lock_guard guard(impl_->lock);
        stream->playing = impl_->Build(appsrc);
    }
    if (!stream->playing) {
        return 0;
    }
    stream->playing->appsrc = appsrc;
    stream->source = std::move(source);
    return impl_->Add(std::move(stream));
}

void GstAudioBackend::Play(AudioHandle handle, bool restart) {
    std::lock_guard guard(impl_->lock);
    Stream* stream = impl_->Find(handle);
    if (stream == nullptr) {
        return;
    }
    stream->moved_to.reset();
    if (stream->source == nullptr) {
        if (restart || !stream->playing) {
            impl_->Start(handle, *stream);
            return;
        }
    } else if (!stream->playing->feeder.joinable()) {
        stream->playing->feeder = std::thread(Feed, stream->source, stream->playing->appsrc);
    }
    gst_element_set_state(stream->playing->pipeline, GST_STATE_PLAYING);
    stream->active = true;
}

void GstAudioBackend::SetLoop(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    if (Stream* stream = impl_->Find(handle)) {
        stream->loop = true;
    }
}

void GstAudioBackend::Stop(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    if (Stream* stream = impl_->Find(handle)) {
        if (stream->playing) {
            gst_element_set_state(stream->playing->pipeline, GST_STATE_PAUSED);
        }
        stream->active = false;
    }
}

void GstAudioBackend::Free(AudioHandle handle) {
    std::unique_ptr<Stream> stream;
    {
        std::lock_guard guard(impl_->lock);
        const auto found = impl_->streams.find(handle);
        if (found == impl_->streams.end()) {
            return;
        }
        stream = std::move(found->second);
        impl_->streams.erase(found);
    }
    Release(*stream);
}

bool GstAudioBackend::IsActive(AudioHandle handle) {
    std::lock_guard guard(impl_->lock);
    const Stream* stream = impl_->Find(handle);
    return stream != nullptr && stream->active;
}

void GstAudioBackend::SetStreamVolume(AudioHandle handle, int volume) {
    std::lock_guard guard(impl_->lock);
    Stream* stream = impl_->Find(handle);
    if (stream == nullptr) {
        return;
    }
    stream->volume = std::clamp(volume, 0, 100) / 100.0;
    if (stream->playing) {
        g_object_set(stream->playing->gain, "volume", impl_->volume * stream->volume, nullptr);
    }
}

std::optional<int64_t> GstAudioBackend::Position(AudioHandle handle) {
    return impl_->QueryTime(handle, false);
}

std::optional<int64_t> GstAudioBackend::Length(AudioHandle handle) {
    return impl_->QueryTime(handle, true);
}

// A playing that has already gone to the sound server is not moved by a flushing seek: the
// server's stream, flushed after it has played, may stay silent with its clock stopped, and the
// playing then never ends. The move builds a new playing that starts at the place instead, as
// each playing from the beginning does.
bool GstAudioBackend::Seek(AudioHandle handle, int64_t position_ms) {
    std::unique_ptr<Pipeline> moved;
    uint64_t replaced = 0;
    std::optional<int64_t> length;
    {
        std::lock_guard guard(impl_->lock);
        Stream* stream = impl_->Find(handle);
        if (stream == nullptr || !stream->playing || stream->source != nullptr) {
            return false;
        }
        gint64 duration = 0;
        if (gst_element_query_duration(stream->playing->pipeline, GST_FORMAT_TIME, &duration) &&
            duration > 0) {
            length = duration / GST_MSECOND;
        }
        replaced = stream->playing->serial;
        moved = impl_->Build(MakeSourceElement(*stream), stream->volume);
    }
    if (!moved) {
        return false;
    }
    const int64_t place = std::min(std::max<int64_t>(position_ms, 0),
                                   length.value_or(std::numeric_limits<int64_t>::max()));
    if (!PrerollAt(*moved, place)) {
        Destroy(*moved);
        return false;
    }
    std::lock_guard guard(impl_->lock);
    Stream* stream = impl_->Find(handle);
    if (stream == nullptr || !stream->playing || stream->playing->serial != replaced) {
        // Ended, freed or played anew meanwhile: the move came too late.
        Destroy(*moved);
        return false;
    }
    Destroy(*stream->playing);
    stream->playing = std::move(moved);
    impl_->Watch(handle, *stream->playing);
    if (stream->active) {
        stream->moved_to.reset();
        gst_element_set_state(stream->playing->pipeline, GST_STATE_PLAYING);
    } else {
        stream->moved_to = place;
    }
    return true;
}

bool GstAudioBackend::StartRecording(int input_device, RecordProc proc) {
    return impl_->recorder.Start(input_device, std::move(proc));
}

void GstAudioBackend::StopRecording() {
    impl_->recorder.Stop();
}

}  // namespace torvex::platform
