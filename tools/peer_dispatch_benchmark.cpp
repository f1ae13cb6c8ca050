// How many peer documents per second the core reads and dispatches: chat lines, group-chat
// lines, whiteboard operations, file offers and call invitations from a known contact, each
// through the worker's dispatch and the whole reading of an incoming MESSAGE (document, sender
// check, family, event or follow-up). The user is signed out, so follow-up commands are built
// and dropped and the call code's answers are empty: what is measured is the reading and the
// routing.
//
//   torvex_peer_dispatch_benchmark [DOCUMENTS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/incoming_message_command.h"
#include "core/app_core.h"
#include "foundation/text_helpers.h"
#include "presence/chat_documents.h"
#include "tests/support/app_core_probe.h"

namespace {

constexpr char kAliceAid[] = "a1b2c3d4-1111-2222-3333-e5f6a7b8c9d0";

std::vector<std::string> SampleDocuments() {
    const std::string line(120, 'x');
    const std::string board(600, 'A');
    return {
        torvex::WriteIMDocument("alice", line, -1),
        torvex::WriteMultiIMData("group-key", kAliceAid, line, -1),
        "<torvex><WBDATA><WHO>ALICE</WHO><KEY>wb-key</KEY><DATA>" + board +
            "</DATA><LEN>450</LEN></WBDATA></torvex>",
        "<torvex><FILETREQ><LoginID>ALICE</LoginID><File>holiday.jpg</File><Bytes>2048000</Bytes>"
        "<KEY>k</KEY><FID>f-1</FID><IP>192.0.2.7</IP><Port>6100</Port><Speed>2</Speed>"
        "</FILETREQ></torvex>",
        "<torvex><INVITE_CALL><Key>c-1</Key><SDP_IP>192.0.2.7</SDP_IP><SDP_PORT>7000</SDP_PORT>"
        "<CODEC>iLBC</CODEC><WHO>ALICE</WHO><PAYLOAD>" +
            torvex::Base64Encode(line.data(), line.size()) + "</PAYLOAD></INVITE_CALL></torvex>",
    };
}

int events = 0;

void CountEvent(void*, std::unique_ptr<torvex::CoreEvent>) {
    ++events;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    torvex::AppCore core(torvex::SystemCoreEnvironment());
    torvex::test::AppCoreProbe::Profile(core).login_id = "bob";
    auto alice = std::make_unique<torvex::ContactRecord>();
    alice->login_id = "alice";
    alice->cid = "cid-alice";
    alice->aid = kAliceAid;
    alice->presence = 1;
    alice->nat_ip = "192.0.2.7";
    alice->nat_port = 5060;
    torvex::test::AppCoreProbe::Store(core).contacts.push_back(std::move(alice));
    core.SetEventSink(nullptr, &CountEvent);

    // Sent from alice's own address, as the sender check wants.
    const torvex::PeerSource source{"192.0.2.7", 5060};
    const std::vector<std::string> documents = SampleDocuments();
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        const std::string& body = documents[static_cast<std::size_t>(i) % documents.size()];
        bytes += body.size();
        core.DispatchCommand(
            std::make_unique<torvex::IncomingMessageCommand>(body, "ALICE", source));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    core.SetEventSink(nullptr, nullptr);
    std::printf(
        "%ld documents (%zu bytes) in %.3f s: %.0f documents/s, %.1f MB/s; %d chat events\n", count,
        bytes, seconds, static_cast<double>(count) / seconds,
        static_cast<double>(bytes) / seconds / 1e6, events);
    return 0;
}
