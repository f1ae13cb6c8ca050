#include "tests/presence/peer_dispatch_fixture.h"

#include "calls/video_peer_messages.h"
#include "commands/end_session_command.h"
#include "deskshare/share_peer_messages.h"
#include "presence/peer_events.h"
#include "presence/peer_message_command.h"
#include "transfer/file_peer_messages.h"
#include "transfer/whiteboard_peer_messages.h"

namespace torvex::test {
namespace {

// Queued after a document's reading: when the worker takes it, everything before it was taken.
constexpr int32_t kMarkerReason = 4242;

std::string Fields(const VideoMessageCommand& c) {
    return "video kind=" + std::to_string(c.kind) + " AID=" + c.aid + " IP=" + c.ip +
           " Port=" + std::to_string(c.port) + " contact=" + (c.contact ? "yes" : "none");
}

}  // namespace

std::string Describe(const CoreCommand& command) {
    std::string from;
    if (const auto* follow = dynamic_cast<const PeerFollowUpCommand*>(&command)) {
        from = " from=" + follow->sender_cid;
    }
    const std::string type = std::to_string(command.GetType()) + " ";
    if (const auto* c = dynamic_cast<const FileOfferedCommand*>(&command)) {
        return type + "file offer LoginID=" + c->login_id + " File=" + c->file +
               " Bytes=" + std::to_string(c->bytes) + " FID=" + c->fid + " IP=" + c->ip +
               " Port=" + std::to_string(c->port) + " Speed=" + std::to_string(c->speed) +
               " KEY=" + c->key + from;
    }
    if (const auto* c = dynamic_cast<const FilePeerAddressCommand*>(&command)) {
        return type + "file address FID=" + c->fid + " IP=" + c->ip +
               " Port=" + std::to_string(c->port) + " Speed=" + std::to_string(c->speed) + from;
    }
    if (const auto* c = dynamic_cast<const FileIdCommand*>(&command)) {
        return type + "file FID=" + c->fid + from;
    }
    if (const auto* c = dynamic_cast<const DesktopShareOfferCommand*>(&command)) {
        return type + "share offer LoginID=" + c->login_id + " IP=" + c->ip +
               " Port=" + std::to_string(c->port) + " Type=" + std::to_string(c->type) +
               " Key=" + c->key + from;
    }
    if (const auto* c = dynamic_cast<const DesktopShareUpdateCommand*>(&command)) {
        return type + "share update LoginID=" + c->login_id + " IP=" + c->ip +
               " Port=" + std::to_string(c->port) + from;
    }
    if (const auto* c = dynamic_cast<const DesktopShareLoginCommand*>(&command)) {
        return type + "share LoginID=" + c->login_id + from;
    }
    if (const auto* c = dynamic_cast<const WBDataCommand*>(&command)) {
        return type + "wb WHO=" + c->who + " KEY=" + c->key + " DATA=" + c->data +
               " LEN=" + std::to_string(c->len) + from;
    }
    if (const auto* c = dynamic_cast<const WBCommand*>(&command)) {
        return type + "wb WHO=" + c->who + " KEY=" + c->key + from;
    }
    if (const auto* c = dynamic_cast<const VideoMessageCommand*>(&command)) {
        return type + Fields(*c) + from;
    }
    if (const auto* c = dynamic_cast<const PeerMessageCommand*>(&command)) {
        return type + "send to=" + c->target + " " + c->body;
    }
    return type + "?";
}

std::string Describe(const CoreEvent& event) {
    if (const auto* e = dynamic_cast<const IncomingIMEvent*>(&event)) {
        return "event 28 text=" + e->text + " login=" + e->login_id +
               " sound=" + std::to_string(e->sound_id);
    }
    if (const auto* e = dynamic_cast<const MultiIMEvent*>(&event)) {
        std::string text = "event 29 from=" + e->from.cid + " kind=" + std::to_string(e->kind) +
                           " key=" + e->key + " pkey=" + e->pkey + " login=" + e->login_id +
                           " st=" + std::to_string(e->status) + " id=" + e->id +
                           " data=" + e->data + " sound=" + std::to_string(e->sound_id);
        for (const auto& [id, entry] : e->participants) {
            text += " [" + id + " " + std::to_string(entry.number) + " " + entry.text + "]";
        }
        return text;
    }
    return "event " + std::to_string(event.GetType());
}

PeerDispatchTest::PeerDispatchTest() {
    AppCoreProbe::Profile(core).login_id = "bob";
    AppCoreProbe::Profile(core).aid = kBobAid;
    AddContact("alice", "cid-alice", kAliceAid);
    AddContact("carol", "cid-carol", kCarolAid);
    AddContact("dave", "cid-dave", kDaveAid).blocked = 1;
    core.SetEventSink(this, &PeerDispatchTest::OnEvent);
    core.SetResultCallback(this, &PeerDispatchTest::OnResult);
    auto& worker = AppCoreProbe::Worker(core);
    worker = std::make_unique<CommandWorker>();
    worker->SetDispatcher(this, &PeerDispatchTest::Keep);
    worker->Start();
}

PeerDispatchTest::~PeerDispatchTest() {
    AppCoreProbe::Worker(core)->Stop();
    AppCoreProbe::Worker(core).reset();
    core.SetEventSink(nullptr, nullptr);
    core.SetResultCallback(nullptr, nullptr);
}

ContactRecord& PeerDispatchTest::AddContact(const std::string& login, const std::string& cid,
                                            const std::string& aid) {
    auto record = std::make_unique<ContactRecord>();
    record->login_id = login;
    record->cid = cid;
    record->aid = aid;
    record->presence = 1;
    auto& contacts = AppCoreProbe::Store(core).contacts;
    record->ip = "127.77.25.40";
    record->port = static_cast<int32_t>(5060 + contacts.size());
    record->nat_ip = "127.77.25.40";
    record->nat_port = static_cast<int32_t>(41000 + contacts.size());
    contacts.push_back(std::move(record));
    return *contacts.back();
}

ContactRecord& PeerDispatchTest::Contact(const std::string& cid) {
    return *core.FindContactByCid(cid);
}

std::vector<std::string> PeerDispatchTest::Dispatch(const std::string& body,
                                                    const std::string& from) {
    core.Take();
    // From the sender's own public endpoint, or a stranger's.
    PeerSource source{"127.77.25.99", 5999};
    if (const ContactRecord* contact = core.FindContactByLogin(from)) {
        source = {contact->nat_ip, contact->nat_port};
    }
    core.DispatchCommand(std::make_unique<IncomingMessageCommand>(body, from, source));
    return Drain();
}

std::vector<std::string> PeerDispatchTest::Drain() {
    {
        std::lock_guard lock(mutex_);
        marker_seen_ = false;
    }
    AppCoreProbe::Worker(core)->Post(std::make_unique<EndSessionCommand>(kMarkerReason, ""));
    std::unique_lock hold(mutex_);
    taken_.wait(hold, [this] { return marker_seen_; });
    return core.Take();
}

void PeerDispatchTest::OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
    static_cast<PeerDispatchTest*>(context)->core.Record(Describe(*event));
}

void PeerDispatchTest::OnResult(void* context, uint8_t ok, int32_t code, int32_t request_type) {
    static_cast<PeerDispatchTest*>(context)->core.Record("result " + std::to_string(ok) + " " +
                                                         std::to_string(code) + " " +
                                                         std::to_string(request_type));
}

void PeerDispatchTest::Keep(void* context, std::unique_ptr<CoreCommand> command) {
    auto* self = static_cast<PeerDispatchTest*>(context);
    if (const auto* end = dynamic_cast<const EndSessionCommand*>(command.get());
        end != nullptr && end->Reason() == kMarkerReason) {
        std::lock_guard lock(self->mutex_);
        self->marker_seen_ = true;
        self->taken_.notify_all();
        return;
    }
    self->core.Record("queued " + Describe(*command));
}

}  // namespace torvex::test
