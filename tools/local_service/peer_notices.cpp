#include "tools/local_service/peer_notices.h"

#include <optional>

#include "foundation/make_uuid.h"
#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "net/service_notice.h"
#include "net/sip_relay.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/udp_relays.h"

namespace torvex::local_service {

uint64_t NextNoticeNumber(Database& db, int64_t account) {
    db.Prepare("UPDATE sessions SET notice_number = notice_number + 1 WHERE account = ?")
        .Bind(1, account)
        .Run();
    Statement number = db.Prepare("SELECT notice_number FROM sessions WHERE account = ?");
    number.Bind(1, account);
    return number.Step() ? static_cast<uint64_t>(number.Int(0)) : 0;
}

void QueuePeerNotice(Call& call, const Account& from, int64_t to, const std::string& document) {
    const auto receiver = AccountById(call.db, to);
    const SessionFacts facts = FactsOf(call.db, to);
    if (!receiver || !facts.Visible() || !IsDecimal(facts.natport, 5) || receiver->aid.size() < 8) {
        return;
    }
    const std::optional<ServiceKey> key = ReadServiceKey(NoticeKeyOf(call.pair_secret, facts.sid));
    if (!key) {
        return;
    }
    const std::string from_user = ToUpper(from.login);
    const ServiceStamp stamp{WallClockMs(), NextNoticeNumber(call.db, to)};
    const std::string relay_port = std::to_string(kSipRelayPort);
    const PeerRequestAddress address{
        .from = from_user,
        .to = ToUpper(receiver->login),
        .from_host = call.relay_address,
        .from_port = relay_port,
        .to_host = facts.natip,
        .to_port = facts.natport,
        .body = StampServiceDocument(document, "NOTIFY", from_user, stamp, *key)};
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
