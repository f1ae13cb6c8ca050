/*
 * Carries contacts from request to removal and keeps the groups they are shown in. AddContact
 * files a request row; the receiver then accepts or rejects it, or the sender cancels it, and each
 * of these ends the row and queues a notice to the other side. Acceptance links the two accounts,
 * after which either can block, move, fetch or delete the contact by its CID. Handlers first check
 * that the ids belong to call.self, and many later statements use the id alone on the strength of
 * that check. Where an answer describes a row about to be deleted, it is written first.
 */
#include <ctime>

#include "presence/notify_documents.h"
#include "tools/local_service/operations.h"
#include "tools/local_service/peer_notices.h"

namespace torvex::local_service {
namespace {

// The owner's entry for a CID; nullopt when it is not the owner's.
std::optional<int64_t> OwnContactOther(Database& db, int64_t owner, int64_t cid) {
    // The result is the account id of the person behind the contact, not another CID. Because the
    // owner is part of the condition, someone else's CID looks the same as one that does not
    // exist.
    Statement query = db.Prepare("SELECT other FROM contacts WHERE cid = ? AND owner = ?");
    query.BindAll(cid, owner);
    return query.Step() ? std::optional(query.Int(0)) : std::nullopt;
}

// Looks in one direction only. The two people in a contact have separate rows, so the CID one of
// them uses is not the CID the other uses.
std::optional<int64_t> CidOf(Database& db, int64_t owner, int64_t other) {
    Statement query = db.Prepare("SELECT cid FROM contacts WHERE owner = ? AND other = ?");
    query.BindAll(owner, other);
    return query.Step() ? std::optional(query.Int(0)) : std::nullopt;
}

// Handlers call this before any statement that names a group by gid alone.
bool OwnsGroup(Database& db, int64_t owner, int64_t gid) {
    Statement query = db.Prepare("SELECT 1 FROM groups WHERE gid = ? AND owner = ?");
    query.BindAll(gid, owner);
    return query.Step();
}

// The pending request with this RID, as (sender, receiver).
std::optional<std::pair<int64_t, int64_t>> RequestOf(Database& db, int64_t rid) {
    Statement query = db.Prepare("SELECT sender, receiver FROM requests WHERE rid = ?");
    query.Bind(1, rid);
    if (!query.Step()) {
        return std::nullopt;
    }
    // Callers depend on this order: accepting and rejecting require second, the receiver, to be
    // the caller, while cancelling requires first, the sender. The ids are copies and stay usable
    // after the row is deleted.
    return std::pair{query.Int(0), query.Int(1)};
}

// An account without a picture adds nothing, so the answer just lacks the CCP element and the
// operation still succeeds.
void WritePictureWithData(AnswerDocument& doc, Database& db, int64_t account) {
    Statement query = db.Prepare(
        "SELECT p.pid, p.data, a.aid FROM pictures p JOIN accounts a ON a.id = p.owner "
        "WHERE p.owner = ?");
    query.Bind(1, account);
    if (query.Step()) {
        doc.Open("CCP")
            .Add("PID", query.Int(0))
            .Add("D", query.View(1))
            .Add("AID", query.View(2))
            .Close("CCP");
    }
}

// The count a "SELECT COUNT(*) ... = ?" query gives for the id.
int64_t CountOf(Database& db, std::string_view query, int64_t id) {
    // The query must have exactly one placeholder. A COUNT(*) without grouping gives one row even
    // when nothing matches, so the result of Step needs no test.
    Statement count = db.Prepare(query);
    count.Bind(1, id);
    count.Step();
    return count.Int(0);
}

// Whether the user may ask one more: requests come from strangers, so each receiver holds only
// so many pending, and each sender files only so many in a while.
bool MayAsk(Database& db, int64_t sender, int64_t receiver) {
    constexpr int64_t kMaxPendingPerReceiver = 20;
    constexpr int64_t kMaxRequestsPerWhile = 20;
    constexpr int64_t kWhileSeconds = 600;
    // Attempts at or before this moment have expired. With the clock at 10000, since is 9400: an
    // attempt made at 9400 is deleted below and one made at 9401 still counts.
    const int64_t since = static_cast<int64_t>(std::time(nullptr)) - kWhileSeconds;
    db.Prepare("DELETE FROM request_attempts WHERE sender = ? AND at <= ?")
        .BindAll(sender, since)
        .Run();
    // The count of attempts has no time condition because the delete above has just removed the
    // expired ones. Both limits are strict: with 19 pending requests a twentieth is let in, and
    // with 20 the next is refused.
    return CountOf(db, "SELECT COUNT(*) FROM requests WHERE receiver = ?", receiver) <
               kMaxPendingPerReceiver &&
           CountOf(db, "SELECT COUNT(*) FROM request_attempts WHERE sender = ?", sender) <
               kMaxRequestsPerWhile;
}

OwnNames NamesOf(const Account& account) {
    return {account.first_name, account.last_name, account.display_name};
}

}  // namespace

// Files a request from the caller to the account with the given login. Unknown logins, the
// caller's own login, existing contacts, pending requests and exceeded limits all get the same
// refusal, so the client is not told which it was.
std::optional<std::string> AddContact(Call& call) {
    const auto target = AccountByLogin(call.db, call.Field("contact"));
    if (!target || target->id == call.self->id || CidOf(call.db, call.self->id, target->id)) {
        return std::nullopt;
    }
    // Checks both directions, so two people cannot have requests to each other pending at once.
    // For accounts 5 and 8 the values are bound as 5, 8, 8, 5.
    Statement pending = call.db.Prepare(
        "SELECT 1 FROM requests WHERE (sender = ? AND receiver = ?) OR (sender = ? AND receiver = "
        "?)");
    pending.BindAll(call.self->id, target->id, target->id, call.self->id);
    if (pending.Step() || !MayAsk(call.db, call.self->id, target->id)) {
        return std::nullopt;
    }
    call.db.Prepare("INSERT INTO requests (sender, receiver) VALUES (?, ?)")
        .BindAll(call.self->id, target->id)
        .Run();
    // Read before the next insert, which would make its own row the last one.
    const int64_t rid = call.db.LastInsertId();
    // Attempts are kept apart from requests so that cancelling or rejecting a request does not
    // give the sender a fresh allowance.
    call.db.Prepare("INSERT INTO request_attempts (sender, at) VALUES (?, ?)")
        .BindAll(call.self->id, static_cast<int64_t>(std::time(nullptr)))
        .Run();
    QueuePeerNotice(
        call, *call.self, target->id,
        WriteNotifyAddContact(std::to_string(rid), call.self->login, NamesOf(*call.self),
                              ReachableAt(FactsOf(call.db, call.self->id)), call.self->aid));
    AnswerDocument doc = call.Answer();
    WriteRequest(doc, call.db, "IR", rid, target->id);
    return doc.Text();
}

// Only the receiver of a request can accept it, and "contact" must also name the account that sent
// it. A RID paired with the wrong login is therefore refused before anything changes.
std::optional<std::string> AcceptContact(Call& call) {
    const auto rid = IdField(call, "rid");
    const auto request = rid ? RequestOf(call.db, *rid) : std::nullopt;
    if (!request || request->second != call.self->id) {
        return std::nullopt;
    }
    const auto requester = AccountById(call.db, request->first);
    if (!requester || !AccountByLogin(call.db, call.Field("contact")) ||
        AccountByLogin(call.db, call.Field("contact"))->id != requester->id) {
        return std::nullopt;
    }
    // Removing the request and linking the accounts share one transaction, so the request is never
    // used up without the contact being made.
    call.db.Prepare("DELETE FROM requests WHERE rid = ?").Bind(1, *rid).Run();
    LinkContacts(call.db, call.self->id, requester->id);
    // The requester then asks for its new contact.
    QueuePeerNotice(call, *call.self, requester->id,
                    WriteNotifyAllow(std::to_string(*rid), call.self->login));
    AnswerDocument doc = call.Answer();
    doc.Add("RID", *rid).Raw("<CT/>");
    // CidOf is dereferenced untested because LinkContacts has just run; this must stay after it.
    WriteContact(doc, call.db, "CTT", call.OwnContacts(),
                 *CidOf(call.db, call.self->id, requester->id));
    WritePictureWithData(doc, call.db, requester->id);
    return doc.Text();
}

// Like accepting, this is open only to the receiver, but no contact is made. The requester learns
// of it through the queued notice, which carries the RID.
std::optional<std::string> RejectContact(Call& call) {
    const auto rid = IdField(call, "rid");
    const auto request = rid ? RequestOf(call.db, *rid) : std::nullopt;
    if (!request || request->second != call.self->id) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM requests WHERE rid = ?").Bind(1, *rid).Run();
    QueuePeerNotice(call, *call.self, request->first, WriteNotifyDeny(std::to_string(*rid)));
    AnswerDocument doc = call.Answer();
    doc.Add("RID", *rid);
    // Where the requester is, for the refusal the program sends it.
    WriteAddressOf(doc, call.db, "CT", request->first);
    return doc.Text();
}

// The counterpart for the sender, hence the comparison with first. The notice goes to second, the
// receiver.
std::optional<std::string> CancelRequest(Call& call) {
    const auto rid = IdField(call, "rid");
    const auto request = rid ? RequestOf(call.db, *rid) : std::nullopt;
    if (!request || request->first != call.self->id) {
        return std::nullopt;
    }
    AnswerDocument doc = call.Answer();
    // Written while the request row still exists, so anything looked up by RID can be found.
    WriteRequest(doc, call.db, "IR", *rid, request->second, true);
    call.db.Prepare("DELETE FROM requests WHERE rid = ?").Bind(1, *rid).Run();
    QueuePeerNotice(call, *call.self, request->second,
                    WriteNotifyCancelPendingContact(std::to_string(*rid)));
    return doc.Text();
}

// The flag must be exactly "0" or "1"; a missing one reads as empty and is refused. The mark goes
// on the caller's own row, and ContactByAid reads it there when the blocked person tries to send a
// message or voicemail.
std::optional<std::string> BlockContact(Call& call) {
    const auto cid = IdField(call, "cid");
    const std::string& flag = call.Field("flag");
    if (!cid || !OwnContactOther(call.db, call.self->id, *cid) || (flag != "0" && flag != "1")) {
        return std::nullopt;
    }
    // Naming the CID alone is enough here, since OwnContactOther has confirmed that it is the
    // caller's.
    call.db.Prepare("UPDATE contacts SET blocked = ? WHERE cid = ?")
        .BindAll(flag == "1" ? 1 : 0, *cid)
        .Run();
    AnswerDocument doc = call.Answer();
    // Unblocking sends the full contact entry again ahead of the flag; blocking answers with the
    // CID and flag only.
    if (flag == "0") {
        WriteContact(doc, call.db, "CTT", call.OwnContacts(), *cid);
        WriteBlockedBy(doc, call.db, *cid);
    }
    doc.Open("CT").Add("CID", *cid).Add("F", flag).Close("CT");
    return doc.Text();
}

std::optional<std::string> DeleteContact(Call& call) {
    const auto cid = IdField(call, "cid");
    const auto other = cid ? OwnContactOther(call.db, call.self->id, *cid) : std::nullopt;
    if (!other) {
        return std::nullopt;
    }
    AnswerDocument doc = call.Answer();
    // Must come before the delete, as the entry is built from the contact's CID.
    WriteContact(doc, call.db, "CTT", call.OwnContacts(), *cid);
    // Removes the contact for both people. If account 5 deletes account 8, the rows (5, 8) and (8,
    // 5) both go, so 8 no longer has 5 either.
    call.db
        .Prepare(
            "DELETE FROM contacts WHERE (owner = ? AND other = ?) OR (owner = ? AND other = ?)")
        .BindAll(call.self->id, *other, *other, call.self->id)
        .Run();
    return doc.Text();
}

// Finds the contact by login rather than CID, which suits a requester who has just been accepted
// and does not know the new CID yet. A login that exists but is not among the caller's contacts is
// refused.
std::optional<std::string> GetContact(Call& call) {
    const auto contact = AccountByLogin(call.db, call.Field("contact"));
    const auto cid = contact ? CidOf(call.db, call.self->id, contact->id) : std::nullopt;
    if (!cid) {
        return std::nullopt;
    }
    AnswerDocument doc = call.Answer();
    WriteContact(doc, call.db, "CT", call.OwnContacts(), *cid);
    WritePictureWithData(doc, call.db, contact->id);
    return doc.Text();
}

std::optional<std::string> AddGroup(Call& call) {
    const std::string& name = call.Field("name");
    Statement count = call.db.Prepare("SELECT COUNT(*) FROM groups WHERE owner = ?");
    count.Bind(1, call.self->id);
    count.Step();
    // The count is taken before the insert, so a limit of 10 allows the tenth group and refuses
    // the eleventh.
    if (name.empty() || count.Int(0) >= call.self->group_limit) {
        return std::nullopt;
    }
    call.db.Prepare("INSERT INTO groups (owner, name) VALUES (?, ?)")
        .BindAll(call.self->id, name)
        .Run();
    return call.Answer()
        .Open("GP")
        .Add("GID", call.db.LastInsertId())
        .Add("GN", name)
        .Close("GP")
        .Text();
}

std::optional<std::string> RenameGroup(Call& call) {
    const auto gid = IdField(call, "gid");
    const std::string& name = call.Field("name");
    if (!gid || name.empty() || !OwnsGroup(call.db, call.self->id, *gid)) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE groups SET name = ? WHERE gid = ?").BindAll(name, *gid).Run();
    return call.Answer().Open("GP").Add("GID", *gid).Add("GN", name).Close("GP").Text();
}

// The last remaining group cannot be deleted: the handler deletes first, finds no group left and
// refuses, and the rollback brings the group back.
std::optional<std::string> DeleteGroup(Call& call) {
    const auto gid = IdField(call, "gid");
    if (!gid || !OwnsGroup(call.db, call.self->id, *gid)) {
        return std::nullopt;
    }
    // Deleting before FirstGroup runs keeps the group being removed from being picked as the new
    // home for its contacts.
    call.db.Prepare("DELETE FROM groups WHERE gid = ?").Bind(1, *gid).Run();
    // A contact whose group is gone would not be shown at all: it moves to the first group left.
    const int64_t first = FirstGroup(call.db, call.self->id);
    if (first == 0) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE contacts SET gid = ? WHERE owner = ? AND gid = ?")
        .BindAll(first, call.self->id, *gid)
        .Run();
    return call.Answer().Open("GP").Add("GID", *gid).Close("GP").Text();
}

// Answers both move operations, since a CID may belong to an ordinary contact or to a provider
// contact. Only the target group is checked beforehand; the owner condition in the update covers
// the contact.
std::optional<std::string> MoveContact(Call& call) {
    const auto cid = IdField(call, "cid");
    const auto gid = IdField(call, "gid");
    if (!cid || !gid || !OwnsGroup(call.db, call.self->id, *gid)) {
        return std::nullopt;
    }
    for (const char* table : {"contacts", "provider_contacts"}) {
        // The table name is joined into the statement because SQL cannot bind one. It comes from
        // the fixed list above, never from the request.
        call.db.Prepare(std::string("UPDATE ") + table + " SET gid = ? WHERE cid = ? AND owner = ?")
            .BindAll(*gid, *cid, call.self->id)
            .Run();
        // The first table in which a row changed ends the search. If neither has the CID for this
        // owner, the operation is refused.
        if (call.db.Changes() > 0) {
            return call.Answer().Open("CP").Add("GID", *gid).Add("CID", *cid).Close("CP").Text();
        }
    }
    return std::nullopt;
}

}  // namespace torvex::local_service
