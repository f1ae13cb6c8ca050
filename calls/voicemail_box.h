#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calls/call_state.h"
#include "calls/voicemail_commands.h"
#include "commands/core_event.h"
#include "foundation/contact_records.h"
#include "service/subsystem_host.h"
#include "service/web_operations.h"

namespace torvex {

class CommandTable;
class AudioPlayer;

// A send that stopped before the upload because the recording could not be encoded; the
// recording is kept.
inline constexpr int32_t kVoicemailNotEncoded = 901;

namespace test {
class AppCoreProbe;
}

// The voice mails of a session that the service keeps for the user, newest first, as the
// sign-in answer, the contact list, the peers' notices and the voice-mail answers fill them, and
// the files of those the user fetched; the recording of a voice mail on the audio player; and the
// requests that send, fetch, delete and forward voice mails. One lock guards the list, so any
// thread may call these.
//
// Lock order: a caller may hold the contact lock when it adds (the peers' notices and the
// contact-list refresh do); the box takes no other lock and never calls its host while it holds
// its own, so its lock always comes last.
class VoicemailBox {
public:
    // What the box needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // The signed-in user's voice-mail folder, ending in "/".
        virtual const std::string& VoicemailFolder() const = 0;
        // Where a fetched voice mail is staged before it is decoded into its file.
        virtual const std::string& TempFolder() const = 0;
        // Tells the contact with that AID of a voice mail the user left there; nothing while the
        // user is hidden.
        virtual void AnnounceVoicemail(const std::string& aid, const std::string& id,
                                       const std::string& time, const std::string& subject) = 0;
        // The audio player; null while none runs.
        virtual AudioPlayer* Player() = 0;
        // The voice commands stop listening while a voice mail is recorded.
        virtual void PauseVoiceCommandsForCall() = 0;
        virtual void ResumeVoiceCommands() = 0;
        // A copy of the contact with exactly that CID; null when there is none.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;
        // Starts a request of the service's operations; one that cannot start is reported as
        // never started.
        virtual void SendServiceRequest(WebRequestType type, std::string body) = 0;
    };

    explicit VoicemailBox(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    VoicemailBox(const VoicemailBox&) = delete;
    VoicemailBox& operator=(const VoicemailBox&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);

    // Forgets every voice mail; their files stay.
    void Reset();

    // A peer's notice goes first, an entry of the sign-in answer's list after those before it,
    // and one of a refreshed contact list first unless one with its id is there already.
    void Prepend(std::unique_ptr<VoicemailEntry> entry);
    void Append(std::unique_ptr<VoicemailEntry> entry);
    void PrependIfNew(std::unique_ptr<VoicemailEntry> entry);

    // Copies, newest first.
    std::vector<VoicemailEntry> Copy() const;
    int32_t CountUnheard() const;

    // The voice mail's file: the MD5 of the upper-case id, ".ogg", in the voice-mail folder.
    std::string FileOf(const std::string& id) const;
    // Decodes the base64 text into the voice mail's file, marks it heard and tells the user
    // interface (CEV_VOICEMAIL_DATA). False when the file cannot be written.
    bool StoreData(const std::string& id, const std::string& text);
    // Forgets the voice mail and deletes its file; nothing for an unknown id.
    void Remove(const std::string& id);
    // --- Recording (calls/voicemail_requests.cpp), on the user-interface thread ---

    // The audio player's recorder is open for a voice mail; false without a player.
    bool IsRecording() const;
    // Where the recording goes; false without a player or while its recorder is open.
    bool SetRecordFile(const std::string& path);
    // Opens the recorder for that WAV file and pauses the voice commands; false without a player
    // or while the recorder is open already.
    bool PrepareRecording(const std::string& path);
    bool StartRecording();
    // With save the samples so far are written to the record file as a WAV file; false without
    // a player.
    bool EndRecording(bool save);
    // Closes the recorder without saving and resumes the voice commands.
    void StopRecording();
    // The voice mail's file, and whether it exists.
    bool LocalFile(const std::string& id, std::string& path) const;

    // --- Requests (calls/voicemail_requests.cpp) ---

    // Queue the requests with the session's ids; nothing without a worker. The recipient's AID
    // is empty when the contact is unknown.
    void PostSend(const std::string& cid, const std::string& subject,
                  const std::string& record_file);
    void PostGet(const std::string& id);
    // False, posting nothing, for an id the list does not hold.
    bool PostDelete(const std::string& id);
    // The subject is "FWD: " and the voice mail's own subject.
    void PostForward(const std::string& cid, const std::string& id);
    // The worker's handlers. Sending encodes the WAV recording into its Ogg name, uploads it and
    // deletes both files; a recording that cannot be encoded is kept, and nothing is sent.
    void Send(const SendVoicemailCommand& command);
    void Get(const VoicemailCommand& command);
    void Delete(const VoicemailCommand& command);
    void Forward(const ForwardVoicemailCommand& command);

    // The answers; false for a refusal ("err"), a broken answer or one without a root. What came
    // before a refusal has taken effect.
    // A sent or forwarded voice mail is announced to each recipient.
    bool ParseSendVoicemailResponse(const std::string& answer);
    // result_code becomes 900 when the answer carries no voice-mail data.
    bool ParseGetVoicemailResponse(const std::string& answer, int32_t& result_code);
    bool ParseDeleteVoicemailResponse(const std::string& answer);

private:
    // Tests set up what the service's answers would fill.
    friend class test::AppCoreProbe;

    std::unique_ptr<Host> host_;
    mutable std::mutex lock_;
    std::list<std::unique_ptr<VoicemailEntry>> entries_;
};

}  // namespace torvex
