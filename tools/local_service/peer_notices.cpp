#include "tools/local_service/peer_notices.h"

#include "core/foundation/make_uuid.h"
#include "core/foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "net/sip_relay.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/udp_relays.h"

namespace torvex::local_service {

void QueuePeerNotice(Call& call, const Account& from, int64_t to, const std::string& document) {
    const auto receiver = AccountById(call.db, to);
    const SessionFacts facts = FactsOf(call.db, to);
    if (!receiver || !facts.Visible() || !IsDecimal(facts.natport, 5) || receiver->aid.size() < 8) {
        return;
    }
    const std::string relay_port = std::to_string(kSipRelayPort);
    const PeerRequestAddress address{.from = ToUpper(from.login),
                                     .to = ToUpper(receiver->login),
                                     .from_host = call.relay_address,
                                     .from_port = relay_port,
                                     .to_host = facts.natip,
                                     .to_port = facts.natport,
                                     .body = document};
    char call_id[UuidGenerator::kTextSize];
    MakeUuid(call_id);
    const auto request = PeerUserAgent::MakePeerRequest("NOTIFY", address, call_id, 1,
                                                        {call.relay_address, kSipRelayPort});
    const auto text = request ? request->ToString() : std::nullopt;
    if (!text) {
        return;
    }
    call.datagrams.push_back({facts.natip, std::stoi(facts.natport),
                              SipRelay::EncipherMessage(*text, SipRelay::UserKey(receiver->aid))});
}

}  // namespace torvex::local_service
