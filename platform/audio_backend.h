#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvex::platform {

// Bytes of a sound that arrive while it plays (an internet radio stream).
class AudioByteSource {
public:
    virtual ~AudioByteSource() = default;

    // Waits for bytes and copies up to out.size() of them; 0 once the source has ended or was
    // cancelled.
    virtual std::size_t Read(std::span<uint8_t> out) = 0;
    // Makes a waiting Read, and every later one, return 0. Any thread.
    virtual void Cancel() = 0;
};

// A stream of the backend: 0 is none.
using AudioHandle = uint32_t;

// What the program's audio player plays and records through, for the sound outside of calls:
// sounds from memory, from files and from sources that deliver as they go, each with its own play
// state, mixed on one output device; and a recorder of the microphone. Any thread.
class AudioBackend {
public:
    // Receives blocks of 16-bit stereo samples at kRecordRate; false stops the recording.
    using RecordProc = std::function<bool(std::span<const uint8_t> block)>;
    static constexpr int kRecordRate = 44100;

    virtual ~AudioBackend() = default;

    // Starts the output on the device as the audio devices number it (-1: the default) with a
    // volume of 0-100. False when there is no usable output.
    virtual bool Open(int output_device, int volume) = 0;
    // Ends every stream and the recording.
    virtual void Close() = 0;

    // A stream of a whole sound file image; 0 when it is no sound the backend can play.
    virtual AudioHandle CreateMemoryStream(std::vector<uint8_t> data) = 0;
    // 0 when the file cannot be read or is no sound the backend can play.
    virtual AudioHandle CreateFileStream(const std::string& path) = 0;
    // A stream that plays what the source delivers; the backend cancels the source when it frees
    // the stream.
    virtual AudioHandle CreateSourceStream(std::shared_ptr<AudioByteSource> source) = 0;

    // Plays; with restart from the beginning. Nothing for an unknown handle (0 too).
    virtual void Play(AudioHandle stream, bool restart) = 0;
    // From now on the stream starts again from its beginning each time it ends.
    virtual void SetLoop(AudioHandle stream) = 0;
    virtual void Stop(AudioHandle stream) = 0;
    virtual void Free(AudioHandle stream) = 0;
    // Playing, or paused or waiting for data.
    virtual bool IsActive(AudioHandle stream) = 0;

    // The stream's own volume, 0-100 (clamped), on top of the output's; kept across its playings.
    virtual void SetStreamVolume(AudioHandle stream, int volume) = 0;
    // Where a playing or paused stream stands and how long it lasts, in milliseconds; none while
    // it has no playing or the length is not known (a source).
    virtual std::optional<int64_t> Position(AudioHandle stream) = 0;
    virtual std::optional<int64_t> Length(AudioHandle stream) = 0;
    // Moves a playing or paused stream to that place (clamped to its length); false when it has
    // no playing or cannot be moved.
    virtual bool Seek(AudioHandle stream, int64_t position_ms) = 0;

    // Records the input device (-1: the default) until StopRecording or until proc returns false.
    virtual bool StartRecording(int input_device, RecordProc proc) = 0;
    virtual void StopRecording() = 0;
};

}  // namespace torvex::platform
