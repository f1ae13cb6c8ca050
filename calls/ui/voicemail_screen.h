#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_state.h"
#include "shell/screen.h"

namespace torvex {

// A contact as the voice-mail page names it.
struct VoicemailParty {
    std::string name;  // first name, a blank, last name
    std::string login;
};

// What the voice-mail screen asks of the core and of the desktop. VoicemailScreenCore
// (app/screen_cores/) answers it for the program.
class VoicemailCore {
public:
    virtual ~VoicemailCore() = default;

    // Copies of the user's voice mails, newest first.
    virtual std::vector<VoicemailEntry> Voicemails() = 0;
    virtual std::optional<VoicemailParty> ContactByCid(const std::string& cid) = 0;
    virtual std::optional<VoicemailParty> ContactByAid(const std::string& aid) = 0;

    virtual bool GetVoicemailFilePath(const std::string& id, std::string& path) = 0;
    virtual void PostGetVoicemail(const std::string& id) = 0;
    virtual bool PostDeleteVoicemail(const std::string& id) = 0;
    virtual void PostForwardVoicemail(const std::string& cid, const std::string& id) = 0;
    virtual void PostSendVoicemail(const std::string& cid, const std::string& subject,
                                   const std::string& record_file) = 0;

    // Playing a voice mail's file, once.
    virtual bool PlayVoicemailFile(const std::string& path) = 0;
    virtual void StopVoicemailFile() = 0;
    virtual bool IsVoicemailPlaying() = 0;

    // Recording, on the audio player.
    virtual bool SetVoicemailRecordFile(const std::string& path) = 0;
    virtual bool PrepareVoicemailRecording(const std::string& path) = 0;
    virtual bool StartVoicemailRecording() = 0;
    virtual bool EndVoicemailRecording(bool save) = 0;
    virtual void StopVoicemailRecording() = 0;
    // A new WAV name in the temporary folder.
    virtual std::string NewRecordFile() = 0;

    // The contact picker in its forward-a-voice-mail mode; nothing when cancelled.
    virtual std::optional<std::string> PickContact(platform::ChildWindow* parent) = 0;
};

// The user's voice mails ("VM"): one row per voice mail with its sender, subject and date, unheard
// ones in bold, the one playing in grey with Stop; play, delete and forward links; and, opened for
// a contact, the form that records a voice mail of up to a minute and sends it. Every text from
// another user is escaped.
class VoicemailScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    static constexpr int32_t kTimerId = 200;
    static constexpr int32_t kRecordSeconds = 60;
    static constexpr uint32_t kPollMs = 500;
    static constexpr uint32_t kSecondMs = 1000;

    // Both must outlive the screen.
    VoicemailScreen(VoicemailCore& core, TemplateSource templates);
    ~VoicemailScreen() override;

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnTimer(uint32_t id) override;
    void OnSubmit(const FormValues& fields) override;
    // The form's Cancel ends the recording; it does not close the window.
    bool CloseOnCancel() override { return false; }

private:
    std::string Template(std::string_view name) const;
    std::string SendForm() const;
    std::string Row(const std::string& row_template, const VoicemailEntry& entry) const;
    void Play(const std::string& id);
    void PlayFile(const std::string& id, const std::string& path);
    void StopPlaying();
    void Delete(const std::string& id);
    void Forward(const std::string& id);
    void StartRecording();
    void OpenForm(const std::string& cid);
    void CloseForm();
    void OnSent(bool ok, int32_t code);

    VoicemailCore& core_;
    TemplateSource templates_;
    std::string current_;
    std::map<std::string, std::string> played_;
    bool playing_ = false;
    std::string deleting_;
    bool leave_mode_ = false;
    std::string recipient_;
    bool recording_ = false;
    // A recording ended and saved whose send did not go out: Send tries it again.
    bool recorded_ = false;
    int32_t seconds_left_ = kRecordSeconds;
    std::string record_file_;
    std::string subject_;
    bool capture_subject_ = false;
};

}  // namespace torvex
