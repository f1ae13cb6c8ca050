/*
 * Declares the adapter behind the voice-mail screen: it answers the VoicemailCore interface from
 * the hub's subsystems and the contact picker, and holds no voicemail or recording state itself.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calls/ui/voicemail_screen.h"
#include "core/subsystem_refs.h"

namespace torvex {

class AppCore;
class ContactPicker;

// The voice-mail screen's view of the hub and of the contact picker.
class VoicemailScreenCore : public VoicemailCore {
public:
    // Both must outlive this.
    VoicemailScreenCore(AppCore& core, ContactPicker& picker);

    std::vector<VoicemailEntry> Voicemails() override;
    // The two lookups differ only in which id they search by; both return an empty optional when
    // no contact matches.
    std::optional<VoicemailParty> ContactByCid(const std::string& cid) override;
    std::optional<VoicemailParty> ContactByAid(const std::string& aid) override;
    // The path comes back through the reference parameter, and the bool is the voicemail desk's
    // own answer.
    bool GetVoicemailFilePath(const std::string& id, std::string& path) override;
    void PostGetVoicemail(const std::string& id) override;
    bool PostDeleteVoicemail(const std::string& id) override;
    void PostForwardVoicemail(const std::string& cid, const std::string& id) override;
    void PostSendVoicemail(const std::string& cid, const std::string& subject,
                           const std::string& record_file) override;
    bool PlayVoicemailFile(const std::string& path) override;
    void StopVoicemailFile() override;
    bool IsVoicemailPlaying() override;
    bool SetVoicemailRecordFile(const std::string& path) override;
    bool PrepareVoicemailRecording(const std::string& path) override;
    bool StartVoicemailRecording() override;
    bool EndVoicemailRecording(bool save) override;
    void StopVoicemailRecording() override;
    std::string NewRecordFile() override;
    // Empty when the picker gives no result or an empty list, so a returned string is always a
    // chosen entry.
    std::optional<std::string> PickContact(platform::ChildWindow* parent) override;

private:
    // Needed beside the subsystem references because NewRecordFile asks the core for its temp
    // folder.
    AppCore& core_;
    SubsystemRefs desks_;
    ContactPicker& picker_;
};

}  // namespace torvex
