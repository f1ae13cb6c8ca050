// Notices of contact requests as they reach the notifier, from the service or from a user's
// program, with the hints that wait for the service and the contact fetch that confirms them.
// The input is split at NUL bytes into bodies; the first byte of each says who sent it and what
// vouches for it (the service's stamp, a seal judged or one left to judge, under the right pair key
// or not) and whether the service then shows carol as a contact. Whatever comes, the lists change
// only by what the service says: without a notice from it, and before it shows the link, the
// requests stay as they were.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/incoming_notify_command.h"
#include "net/peer_seal.h"
#include "presence/contact_book.h"
#include "presence/peer_notifier.h"

namespace {

using namespace torvex;

constexpr char kPairKey[] = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";

class BookHost : public ContactBook::Host {
public:
    std::string OwnLogin() const override { return "bob"; }
    int32_t GroupLimit() const override { return -1; }
    std::string PicturesFolder() const override { return ""; }
};

// The core's side, which does nothing: no worker, no agent, no user interface.
class QuietHost : public PeerNotifier::Host {
public:
    QuietHost() {
        profile.login_id = "bob";
        address.nat_ip = "198.51.100.2";
    }
    bool Post(std::unique_ptr<CoreCommand>) override { return false; }
    void ReportResult(bool, int32_t, int32_t) const override {}
    void Deliver(std::unique_ptr<CoreEvent>) override {}
    const AccountProfile& OwnProfile() const override { return profile; }
    const AddressProfile& OwnAddress() const override { return address; }
    ServiceSession SessionIds() const override { return {}; }
    bool StartRequest(WebRequestSpec) override { return false; }
    uint32_t OwnPresence() const override { return 1; }
    PeerUserAgent* PeerAgent() override { return nullptr; }
    void AddRelayRoutes(const ContactRecord&, int32_t) override {}
    void RemoveRelayRoutes(const std::string&) override {}
    void PunchToContact(const ContactRecord&) override {}
    void NotifyContactOfSelf(const std::string&) override {}
    void PostSignOutRequest() override {}
    void RequestContactDetails(const std::string&) override {}
    void EndPeerSessions(const std::string&, const std::string&) override {}
    void RenameCallParty(const std::string&, const std::string&) override {}
    void AlertContactOnline(const std::string&) override {}
    void AddVoicemailNotice(const std::string&, const std::string&, const std::string&,
                            const std::string&) override {}

    AccountProfile profile;
    AddressProfile address;
};

std::vector<std::string_view> Bodies(std::string_view input) {
    std::vector<std::string_view> bodies;
    for (std::size_t at = 0; at <= input.size() && bodies.size() < 8;) {
        const std::size_t end = std::min(input.find('\0', at), input.size());
        bodies.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    return bodies;
}

std::string Lists(ContactBook& book) {
    const ContactBook::Reader contacts = book.Read();
    std::string lists;
    for (const auto& request : contacts.Store().sent_requests) {
        lists += "sent " + request->rid + ";";
    }
    for (const auto& request : contacts.Store().received_requests) {
        lists += "received " + request->rid + ";";
    }
    return lists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PairKey kKey = *ReadPairKey(kPairKey);
    ContactBook book(std::make_unique<BookHost>());
    PeerNotifier notifier(std::make_unique<QuietHost>(), book);
    {
        ContactBook::Writer contacts = book.Write();
        auto sent = std::make_unique<ContactRequest>();
        sent->rid = "1";
        sent->login_id = "carol";
        contacts.Store().sent_requests.push_back(std::move(sent));
        auto received = std::make_unique<ContactRequest>();
        received->rid = "2";
        received->login_id = "dave";
        contacts.Store().received_requests.push_back(std::move(received));
    }
    const std::string before = Lists(book);
    bool service_spoke = false;
    for (std::string_view part : Bodies({reinterpret_cast<const char*>(data), size})) {
        if (part.empty()) {
            continue;
        }
        const uint8_t how = static_cast<uint8_t>(part.front());
        std::string body(part.substr(1));
        const std::string from = (how & 0x40) != 0 ? "DAVE" : "CAROL";
        PeerSource source{"198.51.100.9", 5060};
        source.service = (how & 1) != 0;
        source.sealed = (how & 2) != 0;
        source.call_id = "call";
        if ((how & 4) != 0) {
            std::string sealed = SealDocument(body, {"NOTIFY", from, "BOB", "call"}, kKey);
            source.unjudged_seal =
                (how & 8) != 0 ? std::string(32, 'F') : TakeSeal(sealed).value_or("");
            body = sealed;
        }
        service_spoke = service_spoke || source.service;
        IncomingNotifyCommand command(body, from, source);
        notifier.OnIncomingNotify(command);
        if ((how & 0x10) != 0) {
            {
                ContactBook::Writer contacts = book.Write();
                if (contacts.FindContactByLogin("carol") == nullptr) {
                    auto carol = std::make_unique<ContactRecord>();
                    carol->login_id = "carol";
                    carol->cid = "c-carol";
                    carol->presence = 1;
                    carol->nat_ip = "198.51.100.9";
                    carol->pair_key = kPairKey;
                    contacts.Store().contacts.push_back(std::move(carol));
                }
            }
            service_spoke = true;
            notifier.OnContactFetched("carol");
        }
        if (!service_spoke && Lists(book) != before) {
            __builtin_trap();
        }
    }
    notifier.Reset();
    return 0;
}
