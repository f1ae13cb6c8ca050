/*
 * Turns what the core does into lines of text in one journal, which tests compare as a list. The
 * recording agent logs the calls made to it and answers them without any network, and OnEvent logs
 * the events. Commands run on a worker thread that the constructor starts last and the destructor
 * stops first. Drain makes that thread's work visible to the test: it posts a marker, waits until
 * Run meets it, then empties the journal. Incoming puts one NOTIFY between such drains.
 */
#include "tests/presence/presence_fixture.h"

#include "commands/end_session_command.h"
#include "commands/incoming_notify_command.h"
#include "presence/peer_events.h"
#include "presence/peer_path.h"
#include "service/contact_events.h"

namespace torvex::test {
namespace {

// Marks the EndSessionCommand that Drain posts. One with another reason still goes to the core, so
// a test can end a session for real.
constexpr int32_t kMarkerReason = 4343;

std::string PathName(int32_t path) {
    return path == PEER_PATH_PUBLIC ? "public" : path == PEER_PATH_PRIVATE ? "private" : "?";
}

}  // namespace

void RecordingPeerAgent::SendNotify(const PeerContact& contact, int32_t path,
                                    const std::string& body, bool probe) {
    journal_.Add("notify " + contact.login_id + " " + PathName(path) + (probe ? " probe " : " ") +
                 body);
}

void RecordingPeerAgent::AddHfRoute(const std::string& login, const std::string& address,
                                    int32_t port) {
    journal_.Add("hf route " + login + " " + address + ":" + std::to_string(port));
}

void RecordingPeerAgent::AddAllowRoute(const std::string& login, const std::string& address,
                                       int32_t port) {
    journal_.Add("allow route " + login + " " + address + ":" + std::to_string(port));
}

void RecordingPeerAgent::RemovePendingPeer(const std::string& cid) {
    journal_.Add("pending gone " + cid);
}

bool RecordingPeerAgent::SendFromSipPort(std::span<const uint8_t> bytes, const std::string& address,
                                         int port) {
    journal_.Add("punch " + address + ":" + std::to_string(port) + " bytes " +
                 std::to_string(bytes.size()));
    return true;
}

void RecordingPeerAgent::SetPeerKey(const std::string& login, const std::string& account_id) {
    journal_.Add("peer key " + login + " " + account_id);
}

PresenceTest::PresenceTest() {
    AppCoreProbe::Profile(core).login_id = "bob";
    AppCoreProbe::Profile(core).aid = "b0b0b0b0-0000-0000-0000-b0b0b0b0b0b0";
    AppCoreProbe::Profile(core).first_name = "Bob";
    AppCoreProbe::Profile(core).last_name = "Stone";
    AppCoreProbe::Profile(core).display_name = "bobby";
    AppCoreProbe::OwnPresence(core) = 1;
    Own().local_ip = "10.0.0.2";
    Own().local_port = 5070;
    Own().time_zone = "-60.-60";
    Own().dns = "10.0.0.1";
    Own().gateway = "10.0.0.254";
    Own().domain = "home";
    Own().nat_ip = "127.77.26.2";
    Own().nat_type = 1;
    Own().nat_port = 40002;
    // A preserved port: the contacts need no port announcement unless a test says otherwise.
    Own().preserve_port = 1;
    AppCoreProbe::SetPeerUserAgent(core, std::make_unique<RecordingPeerAgent>(journal));
    core.SetEventSink(this, &PresenceTest::OnEvent);
    auto& worker = AppCoreProbe::Worker(core);
    // worker refers to the core's own slot, so this assignment installs the worker there. The
    // dispatcher is set before Start, so the thread has somewhere to hand its first command.
    worker = std::make_unique<CommandWorker>();
    worker->SetDispatcher(this, &PresenceTest::Run);
    worker->Start();
}

PresenceTest::~PresenceTest() {
    // The worker goes first because its thread calls Run, which uses the core and the members
    // declared after it.
    AppCoreProbe::Worker(core)->Stop();
    AppCoreProbe::Worker(core).reset();
    core.SetEventSink(nullptr, nullptr);
    AppCoreProbe::SetPeerUserAgent(core, nullptr);
}

ContactRecord& PresenceTest::AddContact(const std::string& login, const std::string& aid,
                                        const std::string& nat_ip, int32_t nat_type) {
    auto record = std::make_unique<ContactRecord>();
    record->login_id = login;
    record->cid = "cid-" + login;
    record->aid = aid;
    record->presence = 1;
    record->ip = "10.1.0." + std::to_string(AppCoreProbe::Store(core).contacts.size() + 10);
    record->port = 5060;
    record->nat_ip = nat_ip;
    record->nat_type = nat_type;
    record->nat_port = 41000;
    auto& contacts = AppCoreProbe::Store(core).contacts;
    contacts.push_back(std::move(record));
    // The store holds pointers, so the reference survives later additions, but not the removal of
    // this contact.
    return *contacts.back();
}

ContactRequest& PresenceTest::AddSentRequest(const std::string& rid, const std::string& login,
                                             const std::string& nat_ip) {
    auto request = std::make_unique<ContactRequest>();
    request->rid = rid;
    request->login_id = login;
    request->ip = "10.3.0.9";
    request->port = 5060;
    request->nat_ip = nat_ip;
    request->nat_type = 1;
    request->nat_port = 43000;
    auto& sent = AppCoreProbe::Store(core).sent_requests;
    sent.push_back(std::move(request));
    return *sent.back();
}

std::vector<std::string> PresenceTest::Drain() {
    {
        // Cleared before the marker is posted. In the other order the worker could set the flag
        // first and have it wiped, and the wait would not end.
        std::lock_guard lock(mutex_);
        marker_seen_ = false;
    }
    AppCoreProbe::Worker(core)->Post(std::make_unique<EndSessionCommand>(kMarkerReason, ""));
    std::unique_lock hold(mutex_);
    // The predicate also covers a marker that ran before the wait began. There is no time limit,
    // so the worker must be running.
    done_.wait(hold, [this] { return marker_seen_; });
    return journal.Take();
}

std::vector<std::string> PresenceTest::Incoming(const std::string& body, const std::string& from) {
    PeerSource source{"127.77.26.99", 5999};
    if (const ContactRecord* contact = Find(from)) {
        source = {contact->nat_ip, contact->nat_port};
    }
    return Incoming(body, from, source);
}

std::vector<std::string> PresenceTest::Incoming(const std::string& body, const std::string& from,
                                                const PeerSource& source) {
    // Runs earlier work to its end and drops its entries, so that the result starts with this
    // NOTIFY.
    Drain();
    AppCoreProbe::Worker(core)->Post(std::make_unique<IncomingNotifyCommand>(body, from, source));
    std::vector<std::string> done = Drain();
    // What the handler queued runs after the first marker.
    for (std::string& later : Drain()) {
        // A command queued by the NOTIFY's handler can land behind the first marker; the second
        // drain gathers it. What that command queues in turn may still be outside the result.
        done.push_back(std::move(later));
    }
    return done;
}

void PresenceTest::OnEvent(void* context, std::unique_ptr<CoreEvent> event) {
    auto* self = static_cast<PresenceTest*>(context);
    // The type number is written for every event, so one without a branch below still leaves a
    // line such as "event 8".
    std::string text = "event " + std::to_string(event->GetType());
    if (const auto* e = dynamic_cast<const PresenceEvent*>(event.get())) {
        text += " cid=" + e->cid + " group=" + e->group_name + " p=" + std::to_string(e->presence) +
                " blocked=" + std::to_string(e->blocked);
    } else if (const auto* e = dynamic_cast<const ContactUpdatedEvent*>(event.get())) {
        text += " cid=" + e->cid;
    } else if (const auto* e = dynamic_cast<const ContactDeletedEvent*>(event.get())) {
        text += " cid=" + e->cid;
    } else if (const auto* e = dynamic_cast<const VoicemailNoticeEvent*>(event.get())) {
        text += " vmid=" + e->vmid + " login=" + e->login_id;
    } else if (const auto* e = dynamic_cast<const RequestReceivedEvent*>(event.get())) {
        text += " rid=" + e->rid;
    } else if (const auto* e = dynamic_cast<const RequestAnsweredEvent*>(event.get())) {
        text += " rid=" + e->rid;
    }
    self->journal.Add(text);
}

void PresenceTest::Run(void* context, std::unique_ptr<CoreCommand> command) {
    auto* self = static_cast<PresenceTest*>(context);
    if (const auto* end = dynamic_cast<const EndSessionCommand*>(command.get());
        end != nullptr && end->Reason() == kMarkerReason) {
        std::lock_guard lock(self->mutex_);
        // Set under the mutex that Drain waits with, so the signal can't slip in between its check
        // and its sleep.
        self->marker_seen_ = true;
        self->done_.notify_all();
        // The marker stops here, so draining doesn't end the core's session.
        return;
    }
    self->core.DispatchCommand(std::move(command));
}

}  // namespace torvex::test
