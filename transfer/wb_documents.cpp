/*
 * Chains PeerDocumentWriter calls into one finished string per call, with KEY and WHO ahead of any
 * payload, so that both kinds of whiteboard document open alike.
 */
#include "transfer/wb_documents.h"

#include "presence/peer_document.h"

namespace torvex {

std::string WriteWBDocument(std::string_view family, std::string_view key, std::string_view who) {
    return PeerDocumentWriter(family).Text("KEY", key).Text("WHO", who).Finish();
}

std::string WriteWBData(std::string_view key, std::string_view who, std::string_view data,
                        uint32_t length) {
    return PeerDocumentWriter("WBDATA")
        .Text("KEY", key)
        .Text("WHO", who)
        .Text("DATA", data)
        .Number("LEN", static_cast<int32_t>(length))
        .Finish();
}

}  // namespace torvex
