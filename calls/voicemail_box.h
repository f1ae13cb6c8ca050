#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calls/call_state.h"
#include "core/commands/core_event.h"

namespace torvex {

namespace test {
class AppCoreProbe;
}

// The voice mails of a session that the service keeps for the user, newest first, as the
// sign-in answer, the contact list, the peers' notices and the voice-mail answers fill them, and
// the files of those the user fetched. One lock guards the list, so any thread may call these.
//
// Lock order: a caller may hold the contact lock when it adds (the peers' notices and the
// contact-list refresh do); the box takes no other lock and never calls its host while it holds
// its own, so its lock always comes last.
class VoicemailBox {
public:
    // What the box needs of the core that owns it.
    class Host {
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
        // Hands an event to the user interface.
        virtual void Deliver(std::unique_ptr<CoreEvent> event) = 0;
    };

    explicit VoicemailBox(Host& host) : host_(host) {}

    VoicemailBox(const VoicemailBox&) = delete;
    VoicemailBox& operator=(const VoicemailBox&) = delete;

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
    // Stops a voice mail being recorded.
    void StopRecording();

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

    Host& host_;
    mutable std::mutex lock_;
    std::list<std::unique_ptr<VoicemailEntry>> entries_;
};

}  // namespace torvex
