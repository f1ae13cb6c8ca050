#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_events.h"
#include "calls/call_log_commands.h"
#include "calls/call_table.h"
#include "calls/media_manager.h"
#include "foundation/text_helpers.h"
#include "net/port_table.h"
#include "platform/file_registry.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"

namespace torvex::test {

// Keeps what the table asked of its core as one journal: the media manager, the peer messages
// ("to CID: document"), the events ("event TYPE KEY") and the commands ("command TYPE").
class JournalHost : public CallTable::Host, public RecordingHost {
public:
    JournalHost() {
        profile.login_id = "bob";
        profile.aid = "B0B00002-3C4D-4E5F-8A6B-7C8D9E0F1A02";
        address.local_ip = "127.77.9.2";
        address.nat_ip = "127.77.9.2";
        address.nat_type = 1;
        address.preserve_port = 1;
        session = {"sid", profile.aid};
    }

    MediaManager* Media() const override {
        Note(media ? "media" : "no media");
        return media.get();
    }
    std::string Setting(SettingSlot /*slot*/) const override { return "2"; }
    std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid, bool) override {
        for (const ContactRecord& contact : contacts) {
            if (contact.cid == cid) {
                return std::make_unique<ContactRecord>(contact);
            }
        }
        return nullptr;
    }
    std::unique_ptr<ContactRecord> CopyContactByLogin(std::string_view login) override {
        for (const ContactRecord& contact : contacts) {
            if (ToUpper(contact.login_id) == ToUpper(login)) {
                return std::make_unique<ContactRecord>(contact);
            }
        }
        return nullptr;
    }
    int32_t ChoosePeerPath(const ContactRecord& /*contact*/) const override { return 2; }
    PortTable* Ports() override { return ports.get(); }
    std::optional<PublicMapping> MapPublicPort(const std::string&, int32_t) override {
        return std::nullopt;
    }
    std::unique_ptr<MediaRelayEndpoint> MakeMediaRelay(uint8_t /*mode*/) override {
        return nullptr;
    }
    std::string MediaRelayHost() const override { return {}; }
    bool QueueCallMessage(const std::string& cid, std::string body) override {
        Note("to " + cid + ": " + body);
        return true;
    }
    bool StartCallLogRequest(WebRequestType type, std::string body) override {
        Note("request " + std::to_string(type) + " " + body);
        return true;
    }
    void ReportUsageMinutes(int32_t minutes) override { Note("usage " + std::to_string(minutes)); }
    void PlayRingBack() override { Note("ring-back"); }
    void PlayContactRingTone(const std::string& login) override { Note("ring " + login); }
    void StopCallAlerts() override {}
    AudioPlayer* Player() override { return nullptr; }
    bool IsRecordingVoicemail() override { return recording_voicemail; }
    void ResumeVoiceCommands() override {}
    std::string RecordingsFolder() const override { return "/recordings/"; }
    AddressProfile ProviderAddress() const override { return provider_address; }
    bool PlaceProviderCall(const std::string& account, int32_t media_port, const std::string& dial,
                           std::string& call_id) override {
        Note("agent place " + account + " " + std::to_string(media_port) + " " + dial);
        call_id = "call-id-" + std::to_string(++placed);
        return agent_places;
    }
    void AnswerProviderCall(const std::string& call_id, int32_t media_port) override {
        Note("agent answer " + call_id + " " + std::to_string(media_port));
    }
    void DeclineProviderCall(const std::string& call_id) override {
        Note("agent decline " + call_id);
    }
    void EndProviderCall(const std::string& account, const std::string& call_id) override {
        Note("agent end " + account + " " + call_id);
    }
    void PlayRing() override { Note("call-waiting ring"); }

    // The lines that name one of the texts.
    std::vector<std::string> Lines(const std::vector<std::string>& texts) const {
        std::vector<std::string> lines;
        for (const std::string& line : journal) {
            for (const std::string& text : texts) {
                if (line.find(text) != std::string::npos) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }

    torvex::testing::TempFolder folder;
    platform::FileRegistry registry{folder.Path() / "registry"};
    std::unique_ptr<MediaManager> media;
    AddressProfile provider_address;
    std::unique_ptr<PortTable> ports;
    bool agent_places = true;
    int32_t placed = 0;
    std::vector<ContactRecord> contacts;
    bool recording_voicemail = false;

private:
    std::string DescribeCommand(const CoreCommand& command) const override {
        std::string line = "command " + std::to_string(command.GetType());
        if (const auto* log = dynamic_cast<const AddCallLogCommand*>(&command)) {
            line += " " + log->party + " type " + std::to_string(log->type);
        }
        return line;
    }
    std::string DescribeEvent(const CoreEvent& event) const override {
        std::string line = "event " + std::to_string(event.GetType());
        if (const auto* call = dynamic_cast<const CallKeyEvent*>(&event)) {
            line += " " + call->key;
        } else if (const auto* ringing = dynamic_cast<const NewCallEvent*>(&event)) {
            line += " " + ringing->key + " " + ringing->who + " " + ringing->name;
        }
        return line;
    }
};

}  // namespace torvex::test
