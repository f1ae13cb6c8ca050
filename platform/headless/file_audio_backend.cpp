/*
 * Stands in for a sound card by writing started sounds to numbered files and working out from the
 * clock where each one would be. The Create methods build a Stream and hand it to Add, which gives
 * out the handle that the other calls look up. Play writes a sound held in memory at once, but
 * starts a copier thread for a source. Nothing marks a sound as ended: IsActive and PlaceOf
 * compare its start time with its length when asked. The lock guards the stream table and the
 * streams' state, and is let go before a copier is joined.
 */
#include "platform/headless/file_audio_backend.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/wav_file.h"

namespace torvex::platform {

namespace {

// Samples are counted across all channels, so 88200 samples in 2 channels at 44100 per second last
// 1 second. Data that does not parse as a WAVE sound gets length zero, which the rest of the class
// takes to mean that it has no place and ends at once.
std::chrono::steady_clock::duration LengthOf(const std::vector<uint8_t>& data) {
    const std::optional<WavData> wav = ParseWav(data);
    if (!wav || wav->rate <= 0 || wav->channels <= 0) {
        return {};
    }
    const double seconds = static_cast<double>(wav->samples.size()) / wav->channels / wav->rate;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

void WriteSink(const std::string& path, const std::vector<uint8_t>& data, int volume) {
    if (path.empty()) {
        return;
    }
    if (volume < 100) {
        // Data that is not a WAVE sound cannot be scaled and falls through to be written as it is.
        if (std::optional<WavData> wav = ParseWav(data)) {
            for (int16_t& sample : wav->samples) {
                // The product is worked out as an int, so it cannot overflow 16 bits before the
                // division: 20000 at volume 50 becomes 1000000, then 10000.
                sample = static_cast<int16_t>(sample * volume / 100);
            }
            WavWriter writer;
            if (writer.Open(path, wav->rate, wav->channels)) {
                writer.Write(wav->samples);
            }
            return;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(std::min(data.size(), FileAudioBackend::kMaxSinkBytes)));
}

// Copies what the source delivers to the sink file until the source ends or is cancelled.
void CopySource(const std::shared_ptr<AudioByteSource>& source, const std::string& path) {
    std::ofstream out;
    if (!path.empty()) {
        out.open(path, std::ios::binary | std::ios::trunc);
    }
    std::vector<uint8_t> buffer(4096);
    std::size_t written = 0;
    // Reading goes on after the file is full, so the source is still drained to its end.
    for (std::size_t got = source->Read(buffer); got > 0; got = source->Read(buffer)) {
        // The subtraction cannot wrap below zero, because written grows by at most what was left.
        const std::size_t keep = std::min(got, FileAudioBackend::kMaxSinkBytes - written);
        if (out.is_open() && keep > 0) {
            out.write(reinterpret_cast<const char*>(buffer.data()),
                      static_cast<std::streamsize>(keep));
            // Lets whoever watches the file see the bytes as they arrive, not when the stream
            // ends.
            out.flush();
            written += keep;
        }
    }
}

}  // namespace

FileAudioBackend::FileAudioBackend(AudioDevices& devices, std::string sink_folder)
    : sink_folder_(std::move(sink_folder)), recorder_(devices) {}

// Close joins the copiers; destroying a thread that is still joinable would end the program.
FileAudioBackend::~FileAudioBackend() {
    Close();
}

bool FileAudioBackend::Open(int /*output_device*/, int /*volume*/) {
    std::lock_guard lock(lock_);
    if (!sink_folder_.empty()) {
        std::error_code error;
        // A folder that cannot be made does not fail the call; the sounds then play by the clock
        // without their files.
        std::filesystem::create_directories(sink_folder_, error);
    }
    open_ = true;
    return true;
}

void FileAudioBackend::Close() {
    recorder_.Stop();
    std::map<AudioHandle, std::unique_ptr<Stream>> streams;
    {
        std::lock_guard lock(lock_);
        // The streams are taken out under the lock but released after it, since joining a copier
        // can take as long as its source's Read. With open_ cleared in the same step, Add cannot
        // slip in a stream that would be left behind.
        streams.swap(streams_);
        open_ = false;
    }
    for (auto& [handle, stream] : streams) {
        Release(std::move(stream));
    }
}

// Returns 0, which is not a valid handle, while the backend is closed. Handles count on through
// Close and Open, so an old one does not come to name a new stream.
AudioHandle FileAudioBackend::Add(std::unique_ptr<Stream> stream) {
    std::lock_guard lock(lock_);
    if (!open_) {
        return 0;
    }
    const AudioHandle handle = next_handle_++;
    streams_[handle] = std::move(stream);
    return handle;
}

AudioHandle FileAudioBackend::CreateMemoryStream(std::vector<uint8_t> data) {
    if (data.empty()) {
        return 0;
    }
    auto stream = std::make_unique<Stream>();
    // The length has to be read before the data is moved away.
    stream->length = LengthOf(data);
    stream->data = std::move(data);
    return Add(std::move(stream));
}

AudioHandle FileAudioBackend::CreateFileStream(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The size is checked before reading, so a file over the limit is not loaded into memory.
    if (error || size == 0 || size > kMaxFileBytes || !std::filesystem::is_regular_file(path)) {
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // A file that could not be opened gives no bytes, and CreateMemoryStream turns that into 0 as
    // well.
    return in.bad() ? 0 : CreateMemoryStream(std::move(data));
}

AudioHandle FileAudioBackend::CreateSourceStream(std::shared_ptr<AudioByteSource> source) {
    if (!source) {
        return 0;
    }
    auto stream = std::make_unique<Stream>();
    stream->source = std::move(source);
    return Add(std::move(stream));
}

// The caller holds the lock, which guards the counter. Each call uses up a number, so a path is
// asked for only when a sound really starts.
std::string FileAudioBackend::NextSinkPath() {
    if (sink_folder_.empty()) {
        return {};
    }
    return sink_folder_ + "/" + std::to_string(next_sink_++) + ".snd";
}

void FileAudioBackend::Play(AudioHandle handle, bool restart) {
    std::lock_guard lock(lock_);
    const auto found = streams_.find(handle);
    if (found == streams_.end()) {
        return;
    }
    Stream& stream = *found->second;
    if (stream.source) {
        // A source plays once, from where it stands.
        if (!stream.copier.joinable()) {
            stream.copier = std::thread(CopySource, stream.source, NextSinkPath());
        }
        stream.playing = true;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!restart && !stream.playing && stream.held) {
        // Resumes without a new file: a sound held at 3 seconds gets a start time 3 seconds ago,
        // so the elapsed time goes on from there.
        stream.started = now - *stream.held;
    } else if (restart || !stream.playing) {
        WriteSink(NextSinkPath(), stream.data, stream.volume);
        stream.started = now;
    }
    stream.held.reset();
    stream.playing = true;
}

void FileAudioBackend::SetLoop(AudioHandle handle) {
    std::lock_guard lock(lock_);
    if (const auto found = streams_.find(handle); found != streams_.end()) {
        found->second->loop = true;
    }
}

void FileAudioBackend::Stop(AudioHandle handle) {
    std::lock_guard lock(lock_);
    if (const auto found = streams_.find(handle); found != streams_.end()) {
        Stream& stream = *found->second;
        if (stream.playing) {
            // The place must be taken before playing is cleared, because PlaceOf works from the
            // clock only for a playing stream.
            stream.held = PlaceOf(stream);
        }
        stream.playing = false;
    }
}

void FileAudioBackend::Free(AudioHandle handle) {
    std::unique_ptr<Stream> stream;
    {
        std::lock_guard lock(lock_);
        const auto found = streams_.find(handle);
        if (found == streams_.end()) {
            return;
        }
        stream = std::move(found->second);
        streams_.erase(found);
    }
    // Runs outside the lock, so other streams can be used while the copier winds down.
    Release(std::move(stream));
}

// Cancel comes before join, since the copier leaves its loop only when Read gives nothing more.
// Must be called without the lock.
void FileAudioBackend::Release(std::unique_ptr<Stream> stream) {
    if (stream->source) {
        stream->source->Cancel();
    }
    if (stream->copier.joinable()) {
        stream->copier.join();
    }
}

bool FileAudioBackend::IsActive(AudioHandle handle) {
    std::lock_guard lock(lock_);
    const auto found = streams_.find(handle);
    if (found == streams_.end() || !found->second->playing) {
        return false;
    }
    const Stream& stream = *found->second;
    // Sources and looped sounds have no end to compare with, so they count as active until
    // stopped.
    return stream.source || stream.loop ||
           std::chrono::steady_clock::now() < stream.started + stream.length;
}

// The caller holds the lock. Turning away a length of zero first also keeps the remainder below
// from dividing by zero.
std::optional<std::chrono::steady_clock::duration> FileAudioBackend::PlaceOf(const Stream& stream) {
    if (stream.source || stream.length <= std::chrono::steady_clock::duration::zero()) {
        return std::nullopt;
    }
    if (!stream.playing) {
        return stream.held;
    }
    const auto elapsed = std::chrono::steady_clock::now() - stream.started;
    if (stream.loop) {
        // A looped sound of 2 seconds that has run for 5 stands at 1 second.
        return elapsed % stream.length;
    }
    if (elapsed >= stream.length) {
        return std::nullopt;
    }
    return elapsed;
}

// The volume is used when Play writes a file, so a change shows from the next start on. Values
// outside 0 to 100 are clamped: 150 becomes 100.
void FileAudioBackend::SetStreamVolume(AudioHandle handle, int volume) {
    std::lock_guard lock(lock_);
    if (const auto found = streams_.find(handle); found != streams_.end()) {
        found->second->volume = std::clamp(volume, 0, 100);
    }
}

std::optional<int64_t> FileAudioBackend::Position(AudioHandle handle) {
    std::lock_guard lock(lock_);
    const auto found = streams_.find(handle);
    if (found == streams_.end()) {
        return std::nullopt;
    }
    const auto place = PlaceOf(*found->second);
    if (!place) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(*place).count();
}

std::optional<int64_t> FileAudioBackend::Length(AudioHandle handle) {
    std::lock_guard lock(lock_);
    const auto found = streams_.find(handle);
    if (found == streams_.end() || !PlaceOf(*found->second)) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(found->second->length).count();
}

bool FileAudioBackend::Seek(AudioHandle handle, int64_t position_ms) {
    std::lock_guard lock(lock_);
    const auto found = streams_.find(handle);
    // A sound not yet played, or already ended, has no place to move and is refused.
    if (found == streams_.end() || !PlaceOf(*found->second)) {
        return false;
    }
    Stream& stream = *found->second;
    const auto place = std::clamp<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(position_ms), std::chrono::steady_clock::duration::zero(),
        stream.length);
    if (stream.playing) {
        // Moves the start time rather than a position, as PlaceOf derives the place from it.
        stream.started = std::chrono::steady_clock::now() - place;
    } else {
        stream.held = place;
    }
    return true;
}

bool FileAudioBackend::StartRecording(int input_device, RecordProc proc) {
    return recorder_.Start(input_device, std::move(proc));
}

void FileAudioBackend::StopRecording() {
    recorder_.Stop();
}

}  // namespace torvex::platform
