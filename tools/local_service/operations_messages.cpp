/*
 * Stores offline messages and voicemail for other accounts, keeps the caller's SMS settings, and
 * records SMS, e-mail and video mail in the report log. Offline messages and voicemail find their
 * receiver through ContactByAid, and both sending and forwarding a voicemail end in
 * StoreVoicemail. Fetching and deleting work only on rows whose receiver is the caller, so a
 * sender cannot take back what has been stored.
 */
#include "foundation/text_helpers.h"
#include "tools/local_service/operations.h"

namespace torvex::local_service {
namespace {

// The account an AID names, when it is one of the caller's contacts and does not block the
// caller: nobody else is sent messages or voice mail in the caller's name.
std::optional<Account> ContactByAid(Call& call, const std::string& aid) {
    auto account = AccountByAid(call.db, aid);
    if (!account) {
        return std::nullopt;
    }
    // The row examined is the receiver's, not the caller's. If account 5 writes to account 8, it
    // is the row with owner 8 and other 5, where 8's own block is kept; a block that 5 has set on
    // 8 plays no part.
    Statement link = call.db.Prepare("SELECT blocked FROM contacts WHERE owner = ? AND other = ?");
    link.BindAll(account->id, call.self->id);
    return link.Step() && link.Int(0) == 0 ? account : std::nullopt;
}

std::optional<std::string> StoreVoicemail(Call& call, const Account& receiver,
                                          const std::string& subject, const std::string& data) {
    // The table runs voicemail operations as kSession because their "aid" is the receiver, so the
    // check that the sender is the caller happens here.
    if (!EqualsNoCase(call.Field("senderaid"), call.self->aid, 1)) {
        return std::nullopt;
    }
    // Taken once, so the stored row and the answer carry the same time.
    const std::string time = ServiceTimeNow();
    call.db
        .Prepare(
            "INSERT INTO voicemails (receiver, sender_aid, time, subject, data) VALUES (?, ?, ?, "
            "?, ?)")
        .BindAll(receiver.id, call.self->aid, time, subject, data)
        .Run();
    return call.Answer()
        .Open("vm")
        .Add("id", call.db.LastInsertId())
        .Add("aid", receiver.aid)
        .Add("dt", time)
        .Add("sb", subject)
        .Close("vm")
        .Text();
}

// The account's own voicemail with this id; its data when found.
std::optional<std::string> OwnVoicemail(Call& call, int64_t vid) {
    // A voicemail with empty data still counts as found: the optional then holds an empty string,
    // which differs from nullopt.
    Statement query = call.db.Prepare("SELECT data FROM voicemails WHERE vid = ? AND receiver = ?");
    query.BindAll(vid, call.self->id);
    return query.Step() ? std::optional(query.Text(0)) : std::nullopt;
}

}  // namespace

// Nothing is sent to the receiver here; the message waits in the table. The answer is an empty
// document, as the client gets no id for it.
std::optional<std::string> SendOffline(Call& call) {
    const auto receiver = ContactByAid(call, call.Field("caid"));
    if (!receiver || call.Field("msgdata").empty()) {
        return std::nullopt;
    }
    call.db
        .Prepare("INSERT INTO offline_messages (receiver, sender, data, time) VALUES (?, ?, ?, ?)")
        .BindAll(receiver->id, call.self->id, call.Field("msgdata"), ServiceTimeNow())
        .Run();
    return call.Answer().Text();
}

std::optional<std::string> DeleteOffline(Call& call) {
    const auto mid = IdField(call, "msgid");
    if (!mid) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM offline_messages WHERE mid = ? AND receiver = ?")
        .BindAll(*mid, call.self->id)
        .Run();
    // The receiver condition in the delete doubles as the ownership check: no row changed means
    // the message is missing or someone else's.
    if (call.db.Changes() == 0) {
        return std::nullopt;
    }
    return call.Answer().Open("OM").Add("Id", *mid).Close("OM").Text();
}

// Succeeds even when there was nothing to delete, unlike deleting a single message.
std::optional<std::string> DeleteAllOffline(Call& call) {
    call.db.Prepare("DELETE FROM offline_messages WHERE receiver = ?").Bind(1, call.self->id).Run();
    return call.Answer().Text();
}

std::optional<std::string> SendVoicemail(Call& call) {
    const auto receiver = ContactByAid(call, call.Field("aid"));
    if (!receiver || call.Field("vmdata").empty()) {
        return std::nullopt;
    }
    return StoreVoicemail(call, *receiver, call.Field("vmsubject"), call.Field("vmdata"));
}

// Fetching also marks the voicemail as heard. The row stays until DeleteVoicemail removes it, so
// it can be fetched again.
std::optional<std::string> GetVoicemail(Call& call) {
    const auto vid = IdField(call, "vmid");
    const auto data = vid ? OwnVoicemail(call, *vid) : std::nullopt;
    if (!data) {
        return std::nullopt;
    }
    call.db.Prepare("UPDATE voicemails SET heard = 1 WHERE vid = ?").Bind(1, *vid).Run();
    return call.Answer().Open("VM").Add("VMID", *vid).Add("DAT", *data).Close("VM").Text();
}

std::optional<std::string> DeleteVoicemail(Call& call) {
    const auto vid = IdField(call, "vmid");
    if (!vid || !OwnVoicemail(call, *vid)) {
        return std::nullopt;
    }
    call.db.Prepare("DELETE FROM voicemails WHERE vid = ?").Bind(1, *vid).Run();
    return call.Answer().Open("vm").Add("id", *vid).Close("vm").Text();
}

// The recording comes from the caller's stored voicemail, while the subject comes from the
// request. The copy gets its own id and names the caller as sender, and the original is left
// alone.
std::optional<std::string> ForwardVoicemail(Call& call) {
    const auto vid = IdField(call, "vmid");
    const auto data = vid ? OwnVoicemail(call, *vid) : std::nullopt;
    const auto receiver = ContactByAid(call, call.Field("aid"));
    if (!data || !receiver) {
        return std::nullopt;
    }
    return StoreVoicemail(call, *receiver, call.Field("vmsubject"), *data);
}

std::optional<std::string> SetSmsSettings(Call& call) {
    const std::string& allow = call.Field("allowSMS");
    const std::string& pid = call.Field("pid");
    // A single leading minus is allowed and removed only for the digit check: "-1" is tested as
    // "1" but stored and answered as "-1".
    const std::string digits = pid.starts_with('-') ? pid.substr(1) : pid;
    if ((allow != "0" && allow != "1") || !IsDecimal(digits, 9)) {
        return std::nullopt;
    }
    call.db
        .Prepare(
            "INSERT OR REPLACE INTO sms_settings (owner, pid, cell, allow, other) VALUES (?, ?, ?, "
            "?, ?)")
        .BindAll(call.self->id, pid, call.Field("cellno"), allow == "1" ? 1 : 0,
                 call.Field("otherprv"))
        .Run();
    return call.Answer()
        .Open("SMS")
        .Add("PID", pid)
        .Add("CN", call.Field("cellno"))
        .Add("ALW", allow)
        .Add("OP", call.Field("otherprv"))
        .Close("SMS")
        .Text();
}

// The whole effect is a line in the report log, holding the target and the text.
std::optional<std::string> SendSms(Call& call) {
    LogReport(call.db, "sms", call.self->login, call.Field("caid") + " " + call.Field("msg"));
    return call.Answer().Text();
}

std::optional<std::string> SendEmail(Call& call) {
    // Only the recipient and subject are recorded; the message body stays out of the log.
    LogReport(call.db, "email", call.self->login,
              call.Field("ToAddress") + " " + call.Field("Subject"));
    return call.Answer().Text();
}

std::optional<std::string> SendVideoMail(Call& call) {
    // The message and the file are likewise left out of the report.
    LogReport(call.db, "videomail", call.self->login,
              call.Field("tolist") + " " + call.Field("subject"));
    // The client tests the answer's start as text, blank included.
    return call.Finish("<torvex />");
}

}  // namespace torvex::local_service
