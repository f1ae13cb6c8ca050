// A peer message body from another user's program: read as a document, every family looked up,
// read into the command or chat event it becomes, and its picture checked as a name and as
// base64 (nothing is written).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call_hold_messages.h"
#include "calls/video_peer_messages.h"
#include "deskshare/share_peer_messages.h"
#include "presence/chat_documents.h"
#include "presence/peer_document.h"
#include "presence/peer_families.h"
#include "presence/peer_pictures.h"
#include "transfer/file_peer_messages.h"
#include "transfer/whiteboard_peer_messages.h"

namespace {

// Every family the program reads, its owners' follow-ups added as the program adds them; a
// whiteboard session is known for a key of even length.
const torvex::PeerFamilyTable& Families() {
    static const torvex::PeerFamilyTable families = [] {
        torvex::PeerFamilyTable table;
        torvex::AddFilePeerFamilies(table);
        torvex::AddSharePeerFamilies(table);
        torvex::AddVideoPeerFamilies(table);
        torvex::AddCallHoldPeerFamily(table);
        torvex::AddWhiteboardPeerFamilies(table,
                                          [](std::string_view key) { return key.size() % 2 == 0; });
        return table;
    }();
    return families;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::vector<torvex::PeerElement> families;
    if (!torvex::ReadPeerDocument(body, families)) {
        return 0;
    }
    for (const torvex::PeerElement& element : families) {
        const torvex::PeerFamily* family = Families().Find(element.name);
        if (family == nullptr) {
            continue;
        }
        element.Field(family->claim_field);
        switch (family->route) {
            case torvex::PeerFamilyRoute::kChatLine:
                torvex::ReadIM(element);
                break;
            case torvex::PeerFamilyRoute::kGroupChat:
                torvex::ReadMultiIM(element, "own-aid");
                break;
            case torvex::PeerFamilyRoute::kFollowUp:
                Families().MakeFollowUp(*family, element);
                break;
            case torvex::PeerFamilyRoute::kPicture:
                torvex::IsPlainPictureId(element.Field("PID"));
                break;
            case torvex::PeerFamilyRoute::kCall:
            case torvex::PeerFamilyRoute::kVideoEnd:
                element.Number("Port", -1);
                break;
        }
    }
    // What the reader read comes back unchanged through the writer.
    if (families.empty()) {
        return 0;
    }
    const std::string& text = families.front().text;
    std::vector<torvex::PeerElement> again;
    if (torvex::ReadPeerDocument(torvex::PeerDocumentWriter("F").Text("V", text).Finish(), again) &&
        again.front().Field("V") != text && text.find_first_of(" \t\r\n") == std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
