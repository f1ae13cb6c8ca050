/*
 * Plays sounds, files and a radio station through one audio output and records the microphone into
 * a WAV file. Init has to succeed before a stream, a recording or a station can start. File
 * streams live in slot members, where PlayOnSlot swaps in the next one. A recording grows in
 * memory block by block and reaches the disk only in EndRecording. Starting or stopping the radio
 * raises a generation number, and calls that carry an older number take no effect. lock_ guards
 * the state and is released before waiting for a thread that may need it.
 */
#include "services/audio_player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "commands/command_worker.h"
#include "platform/ogg_vorbis_encoder.h"
#include "services/icy_metadata.h"
#include "services/radio_status_command.h"
#include "services/radio_stream.h"
#include "services/radio_stream_thread.h"

namespace torvex {

namespace {

// Lowest byte first, as WAV files need, whatever the byte order of the machine: 44100 (0xAC44)
// becomes 44 AC 00 00.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// The header of a recording of 16-bit stereo at 44100 Hz, both lengths 0 until it is written.
void WriteWavHeader(uint8_t* header) {
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, 0);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // 16 bytes of format follow: format 1 is plain PCM, then come the channels and the rate. A
    // frame is 2 channels of 2 bytes, so a second takes 44100 * 4 = 176400 bytes. These values
    // depend on each other and have to change together.
    PutU32(header + 16, 16);
    PutU16(header + 20, 1);
    PutU16(header + 22, 2);
    PutU32(header + 24, 44100);
    PutU32(header + 28, 176400);
    PutU16(header + 32, 4);
    PutU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, 0);
}

// An empty path stands for no file. The result of the removal is ignored, so a path whose file was
// never written is fine.
void DeleteFile(const std::string& path) {
    if (!path.empty()) {
        std::remove(path.c_str());
    }
}

}  // namespace

AudioPlayer::AudioPlayer(CommandWorker* owner, std::string registry_root,
                         std::unique_ptr<platform::AudioBackend> output, DeviceLoader load_devices)
    : output_(std::move(output)),
      load_devices_(std::move(load_devices)),
      radio_buffer_bytes_(RadioStream::kDefaultBufferBytes),
      owner_(owner),
      registry_root_(std::move(registry_root)) {}

AudioPlayer::~AudioPlayer() {
    AudioPlayer::Shutdown();
}

bool AudioPlayer::Init() {
    std::lock_guard lock(lock_);
    if (initialised_ || !output_) {
        return false;
    }
    // Without a loader the defaults apply: the default output at 100 percent. The loader runs
    // under lock_, so it must not call back into the player.
    devices_ = load_devices_ ? load_devices_(registry_root_) : AudioPlayerDevices{};
    if (!output_->Open(devices_.speaker_index, devices_.speaker_volume)) {
        return false;
    }
    initialised_ = true;
    return true;
}

// The radio and the recorder end first, while initialised_ is still true: EndRecording returns at
// once without it and would leave the recorder running. Both take lock_ themselves, and it is not
// recursive, so they cannot be called under the lock below. An unfinished recording is discarded.
// A second call, such as the destructor's after an explicit Shutdown, does not close the output
// again.
void AudioPlayer::Shutdown() {
    StopRadio();
    {
        std::lock_guard lock(lock_);
        recorder_open_ = false;
    }
    EndRecording(false);
    std::lock_guard lock(lock_);
    if (initialised_) {
        // Closing the output ends every stream, the bank's too.
        output_->Close();
    }
    bank_.clear();
    main_file_stream_ = alert1_stream_ = alert2_stream_ = 0;
    channel1_stream_ = channel2_stream_ = short_stream_ = 0;
    initialised_ = false;
    // From here on OnMetaTags has nobody to post titles to and drops them.
    owner_ = nullptr;
    DeleteFile(record_file_);
    record_file_.clear();
}

bool AudioPlayer::LoadSound(int32_t id, std::vector<uint8_t> data) {
    std::lock_guard lock(lock_);
    if (!initialised_) {
        return false;
    }
    if (bank_.contains(id)) {
        // The first sound of an id stays.
        return true;
    }
    const platform::AudioHandle stream = output_->CreateMemoryStream(std::move(data));
    // A failure leaves no entry in the bank, so the same id can be loaded again later.
    if (stream == 0) {
        return false;
    }
    bank_.emplace(id, stream);
    return true;
}

void AudioPlayer::PlaySound(int32_t id, bool loop) {
    std::lock_guard lock(lock_);
    const auto found = bank_.find(id);
    if (!initialised_ || found == bank_.end()) {
        return;
    }
    output_->Play(found->second, true);
    if (loop) {
        output_->SetLoop(found->second);
    }
}

void AudioPlayer::StopSound(int32_t id) {
    std::lock_guard lock(lock_);
    const auto found = bank_.find(id);
    if (initialised_ && found != bank_.end()) {
        output_->Stop(found->second);
    }
}

// The caller holds lock_. Returns 0 when not initialised or when the file gives no stream. A
// volume of 100 is not sent to the output; another one is set before Play, so that the sound does
// not start at the wrong level.
platform::AudioHandle AudioPlayer::StartStreamLocked(const std::string& path, bool loop,
                                                     int volume) {
    if (!initialised_) {
        return 0;
    }
    const platform::AudioHandle stream = output_->CreateFileStream(path);
    if (stream == 0) {
        return 0;
    }
    if (volume != 100) {
        output_->SetStreamVolume(stream, volume);
    }
    output_->Play(stream, true);
    if (loop) {
        output_->SetLoop(stream);
    }
    return stream;
}

// The slot is a reference to a member and is used only under the lock taken here, so callers must
// not hold lock_. The new stream starts before the old one is freed. The old one goes even when
// the new file gives no stream: the slot then holds 0 and the result is false.
bool AudioPlayer::PlayOnSlot(platform::AudioHandle& slot, const std::string& path, bool loop,
                             int volume) {
    std::lock_guard lock(lock_);
    if (!initialised_) {
        return false;
    }
    const platform::AudioHandle stream = StartStreamLocked(path, loop, volume);
    // The stream this one replaces is over: nothing refers to it any more.
    if (slot != 0) {
        output_->Free(slot);
    }
    slot = stream;
    return stream != 0;
}

bool AudioPlayer::StartStream(const std::string& path, bool loop) {
    return PlayOnSlot(short_stream_, path, loop);
}

bool AudioPlayer::PlayFile(const std::string& path, bool loop) {
    return PlayOnSlot(main_file_stream_, path, loop);
}

// Takes the slot by reference so that the handle is read under the lock, not before it. The stream
// is stopped but not freed: the slot keeps it, which lets ResumeChannel1 go on with it.
void AudioPlayer::StopHandle(const platform::AudioHandle& slot) {
    std::lock_guard lock(lock_);
    if (initialised_) {
        output_->Stop(slot);
    }
}

void AudioPlayer::StopFile() {
    StopHandle(main_file_stream_);
}

void AudioPlayer::PlayAlert1() {
    PlayOnSlot(alert1_stream_, Alert1File(), false);
}

void AudioPlayer::PlayAlert2() {
    std::string file;
    {
        std::lock_guard lock(lock_);
        file = alert2_file_;
    }
    PlayOnSlot(alert2_stream_, file, false);
}

void AudioPlayer::StopAlert1() {
    StopHandle(alert1_stream_);
}

void AudioPlayer::StopAlert2() {
    StopHandle(alert2_stream_);
}

// The volume is copied out first because PlayOnSlot takes lock_ itself.
bool AudioPlayer::PlayOnChannel1(const std::string& path, bool loop) {
    int volume = 100;
    {
        std::lock_guard lock(lock_);
        volume = channel1_volume_;
    }
    return PlayOnSlot(channel1_stream_, path, loop, volume);
}

bool AudioPlayer::PlayOnChannel2(const std::string& path, bool loop) {
    return PlayOnSlot(channel2_stream_, path, loop);
}

void AudioPlayer::StopChannel1() {
    StopHandle(channel1_stream_);
}

void AudioPlayer::ResumeChannel1() {
    std::lock_guard lock(lock_);
    if (initialised_) {
        // Passing false goes on from where the stream was stopped; StartStreamLocked passes true
        // for a new stream.
        output_->Play(channel1_stream_, false);
    }
}

void AudioPlayer::StopChannel2() {
    StopHandle(channel2_stream_);
}

bool AudioPlayer::IsChannel1Active() {
    std::lock_guard lock(lock_);
    return output_ && output_->IsActive(channel1_stream_);
}

bool AudioPlayer::IsChannel2Active() {
    std::lock_guard lock(lock_);
    return output_ && output_->IsActive(channel2_stream_);
}

// The value is clamped first, so 150 is kept as 100 and -5 as 0. It is kept even before Init,
// since PlayOnChannel1 and SetRadioStream read it for streams that start later.
void AudioPlayer::SetVolume(int& kept, const platform::AudioHandle& stream, int volume) {
    std::lock_guard lock(lock_);
    kept = std::clamp(volume, 0, 100);
    if (initialised_) {
        output_->SetStreamVolume(stream, kept);
    }
}

void AudioPlayer::SetChannel1Volume(int volume) {
    SetVolume(channel1_volume_, channel1_stream_, volume);
}

int AudioPlayer::Channel1Volume() const {
    std::lock_guard lock(lock_);
    return channel1_volume_;
}

std::optional<int64_t> AudioPlayer::Channel1Position() {
    std::lock_guard lock(lock_);
    return initialised_ ? output_->Position(channel1_stream_) : std::nullopt;
}

std::optional<int64_t> AudioPlayer::Channel1Length() {
    std::lock_guard lock(lock_);
    return initialised_ ? output_->Length(channel1_stream_) : std::nullopt;
}

bool AudioPlayer::SeekChannel1(int64_t position_ms) {
    std::lock_guard lock(lock_);
    return initialised_ && output_->Seek(channel1_stream_, position_ms);
}

// Holds no lock across the calls, because StopSound and StopFile each take lock_.
void AudioPlayer::StopAlerts() {
    StopSound(1);
    StopSound(0);
    StopSound(2);
    StopFile();
}

void AudioPlayer::SetAlert1File(std::string path) {
    std::lock_guard lock(lock_);
    alert1_file_ = std::move(path);
}

std::string AudioPlayer::Alert1File() const {
    std::lock_guard lock(lock_);
    return alert1_file_;
}

bool AudioPlayer::SetRecordFile(const std::string& path) {
    std::lock_guard lock(lock_);
    if (!initialised_ || recorder_open_) {
        return false;
    }
    // The file at the path set before is deleted, even when the new path is the same. The test
    // above keeps the path of an open recorder from being changed.
    DeleteFile(record_file_);
    record_file_ = path;
    return true;
}

bool AudioPlayer::InitRecorder(const std::string& path) {
    std::lock_guard lock(lock_);
    if (!initialised_ || recorder_open_) {
        return false;
    }
    // The microphone is opened when the recording starts; the saved choice is read now.
    record_file_ = path;
    // All devices are read again, but only the microphone choice takes effect, in StartRecording:
    // the speaker is already open and is not reopened.
    devices_ = load_devices_ ? load_devices_(registry_root_) : AudioPlayerDevices{};
    recorder_open_ = true;
    return true;
}

// The header fills the first 44 bytes of the buffer, so samples start at offset 44 and
// record_length_ counts the header too. recording_ is set before the output starts, because
// AppendSamples refuses blocks while it is false and the first block may arrive before the call
// returns.
bool AudioPlayer::StartRecording() {
    int microphone = -1;
    {
        std::lock_guard lock(lock_);
        if (!initialised_) {
            return false;
        }
        record_buffer_.assign(kRecordBlockBytes, 0);
        WriteWavHeader(record_buffer_.data());
        record_length_ = kWavHeaderBytes;
        microphone = devices_.microphone_index;
        recording_ = true;
    }
    // Outside the lock: the recorder's thread takes it for every block.
    const bool started = output_->StartRecording(
        microphone, [this](std::span<const uint8_t> block) { return AppendSamples(block); });
    if (!started) {
        // The emptied buffer tells EndRecording that there is nothing to keep.
        std::lock_guard lock(lock_);
        recording_ = false;
        record_buffer_.clear();
        record_buffer_.shrink_to_fit();
    }
    return started;
}

bool AudioPlayer::AppendSamples(std::span<const uint8_t> block) {
    std::lock_guard lock(lock_);
    if (!recording_) {
        return false;
    }
    // Widened to 64 bits so that the sum in the next test cannot wrap around.
    const uint64_t length = record_length_;
    // The header's lengths are 32 bits: a recording that would outgrow them ends here, kept.
    if (length + block.size() + kRecordBlockBytes > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // Grows when the block would reach or pass the end of the current 200000-byte step. At length
    // 199000 a block of 1000 gives exactly 200000, so the buffer becomes (200000 / 200000 + 1) *
    // 200000 = 400000; a block of 999 still fits and changes nothing. Growing at equality keeps
    // the buffer longer than the recording, so the copy below needs no check of its own.
    if (length % kRecordBlockBytes + block.size() >= kRecordBlockBytes) {
        try {
            record_buffer_.resize(((length + block.size()) / kRecordBlockBytes + 1) *
                                  kRecordBlockBytes);
        } catch (const std::bad_alloc&) {
            // Without memory the whole recording is given up: later blocks are refused, and
            // EndRecording(true) finds an empty buffer and writes nothing.
            DropRecordingLocked();
            return false;
        }
    }
    std::memcpy(record_buffer_.data() + length, block.data(), block.size());
    record_length_ += static_cast<uint32_t>(block.size());
    return true;
}

// The caller holds lock_. The file named by record_file_ is deleted, so a recording that is to
// stay must have its path cleared before. clear alone would hold on to the memory; shrink_to_fit
// asks for it back.
void AudioPlayer::DropRecordingLocked() {
    DeleteFile(record_file_);
    record_buffer_.clear();
    record_buffer_.shrink_to_fit();
    record_file_.clear();
    recording_ = false;
}

// The lock is let go before the output's StopRecording, since the recorder's thread may be waiting
// for it in AppendSamples and could then never end.
void AudioPlayer::EndRecording(bool keep) {
    {
        std::lock_guard lock(lock_);
        if (!initialised_) {
            return;
        }
    }
    // The recorder's thread has ended once this returns: the buffer is ours alone.
    output_->StopRecording();
    std::lock_guard lock(lock_);
    if (keep && !record_buffer_.empty()) {
        // The two lengths are known only now. The first leaves out the 8 bytes up to and including
        // itself, the second the whole header. Half a second of sound is 88200 bytes, so
        // record_length_ is 88244, and 88236 goes to offset 4 and 88200 to offset 40.
        PutU32(record_buffer_.data() + 4, record_length_ - 8);
        PutU32(record_buffer_.data() + 40, record_length_ - kWavHeaderBytes);
        if (!record_file_.empty()) {
            if (std::FILE* file = std::fopen(record_file_.c_str(), "wb")) {
                std::fwrite(record_buffer_.data(), 1, record_length_, file);
                std::fclose(file);
            }
        }
        // Has to come before DropRecordingLocked, which would otherwise delete the file just
        // written.
        record_file_.clear();
    }
    DropRecordingLocked();
    record_length_ = 0;
}

// Also closes the recorder after EndRecording(true), which leaves recorder_open_ set; until then
// InitRecorder and SetRecordFile refuse. The kept file stays, because its path has already been
// cleared.
void AudioPlayer::StopRecording() {
    {
        std::lock_guard lock(lock_);
        recorder_open_ = false;
    }
    EndRecording(false);
}

bool AudioPlayer::RecorderOpen() const {
    std::lock_guard lock(lock_);
    return recorder_open_;
}

std::size_t AudioPlayer::RecordBufferBytes() const {
    std::lock_guard lock(lock_);
    return record_buffer_.size();
}

bool AudioPlayer::PlayRadio(CommandWorker* owner, std::list<std::string> urls) {
    {
        std::lock_guard lock(lock_);
        if (!initialised_) {
            return false;
        }
    }
    // The reader ends before its stream is freed; then the new station starts.
    StopRadio();
    std::lock_guard lock(lock_);
    // StopRadio has already raised the number once: from 4 it goes to 5 there and to 6 here, so a
    // status posted with 4 no longer counts.
    const uint64_t generation = ++radio_generation_;
    // Made under the lock, so that calls the new reader makes back into the player wait until
    // radio_reader_ holds it.
    radio_reader_ = std::make_unique<RadioStreamThread>(*this, owner, std::move(urls), generation);
    // A reader that did not start is dropped, and the result is still true: it says only that the
    // player was initialised.
    if (!radio_reader_->Started()) {
        radio_reader_.reset();
    }
    return true;
}

// The order matters. The raised generation makes SetRadioStream refuse the old reader. The reader
// then ends without the lock, as its thread may be waiting for it. Only after that is the stream
// freed, when the old reader can no longer use it.
void AudioPlayer::StopRadio() {
    std::unique_ptr<RadioStreamThread> reader;
    {
        std::lock_guard lock(lock_);
        // Whatever the stopped station still posts belongs to no current station.
        ++radio_generation_;
        reader = std::move(radio_reader_);
    }
    if (reader) {
        reader->Stop();
        reader.reset();
    }
    std::shared_ptr<RadioStream> source;
    {
        std::lock_guard lock(lock_);
        if (initialised_) {
            output_->Free(radio_stream_);
        }
        radio_stream_ = 0;
        source = std::move(radio_source_);
    }
    // Its download thread may be waiting to hand a title to this player: ended without the lock.
    source.reset();
}

// Ends only the reader: the stream plays on and the generation stays, so titles still arrive. If
// the call for generation 6 comes after PlayRadio has moved on to 8, the new reader is left alone.
// The reader is destroyed outside the lock, as in StopRadio.
void AudioPlayer::StopRadioThread(uint64_t generation) {
    std::unique_ptr<RadioStreamThread> reader;
    {
        std::lock_guard lock(lock_);
        if (generation != radio_generation_) {
            return;
        }
        reader = std::move(radio_reader_);
    }
    reader.reset();
}

void AudioPlayer::SetRadioVolume(int volume) {
    SetVolume(radio_volume_, radio_stream_, volume);
}

int AudioPlayer::RadioVolume() const {
    std::lock_guard lock(lock_);
    return radio_volume_;
}

bool AudioPlayer::IsCurrentRadio(uint64_t generation) const {
    std::lock_guard lock(lock_);
    return generation == radio_generation_;
}

uint64_t AudioPlayer::RadioGeneration() const {
    std::lock_guard lock(lock_);
    return radio_generation_;
}

void AudioPlayer::SetRadioBufferBytes(std::size_t bytes) {
    std::lock_guard lock(lock_);
    radio_buffer_bytes_ = bytes;
}

std::size_t AudioPlayer::RadioBufferBytes() const {
    std::lock_guard lock(lock_);
    return radio_buffer_bytes_;
}

// Attaches the stream at the kept volume without playing it; PlayRadioStream does that. False
// means that the player is not initialised, the station was replaced or the output made no stream,
// and radio_source_ is then left as it was.
bool AudioPlayer::SetRadioStream(uint64_t generation, std::shared_ptr<RadioStream> stream) {
    std::lock_guard lock(lock_);
    if (!initialised_ || generation != radio_generation_) {
        return false;
    }
    radio_stream_ = output_->CreateSourceStream(stream);
    if (radio_stream_ == 0) {
        return false;
    }
    output_->SetStreamVolume(radio_stream_, radio_volume_);
    radio_source_ = std::move(stream);
    return true;
}

// No value means that the station was replaced or has no stream yet, which differs from a fill of
// 0.
std::optional<uint32_t> AudioPlayer::RadioFill(uint64_t generation) const {
    std::lock_guard lock(lock_);
    if (generation != radio_generation_ || !radio_source_) {
        return std::nullopt;
    }
    return radio_source_->Fill();
}

void AudioPlayer::StartMetaSync(uint64_t generation) {
    std::shared_ptr<RadioStream> source;
    {
        std::lock_guard lock(lock_);
        if (generation != radio_generation_) {
            return;
        }
        // The copied pointer keeps the source alive while it is used without the lock. The call
        // below must run unlocked, because a title handed over during it would wait for lock_ in
        // OnMetaTags.
        source = radio_source_;
    }
    if (source) {
        source->StartMetaSync(
            [this, generation](std::string_view meta) { OnMetaTags(generation, meta); });
    }
}

void AudioPlayer::PlayRadioStream(uint64_t generation) {
    std::lock_guard lock(lock_);
    if (initialised_ && generation == radio_generation_) {
        output_->Play(radio_stream_, false);
    }
}

// The title is posted under the lock, so that Shutdown cannot clear owner_ and no other station
// can take over between the check and the Post.
void AudioPlayer::OnMetaTags(uint64_t generation, std::string_view meta) {
    std::optional<std::string> title = StreamTitleOf(meta);
    if (!title) {
        return;
    }
    std::lock_guard lock(lock_);
    if (owner_ == nullptr || generation != radio_generation_) {
        return;
    }
    RadioStatusTexts texts;
    texts.title = std::move(*title);
    owner_->Post(
        std::make_unique<RadioStatusCommand>(RADIO_STATUS_TITLE, generation, std::move(texts)));
}

// Takes no player lock, so a long encoding holds up no other thread's call on the player.
bool EncodeWavToOgg(const std::string& wav_path) {
    return platform::EncodeOggVorbis(wav_path, wav_path + ".ogg") == platform::kEncodeDone;
}

}  // namespace torvex
