/*
 * Builds the message bodies with which two peers agree on a desktop share and end it, and checks
 * the form of a share key. Each writer passes its fields to a PeerDocumentWriter and returns the
 * finished text, keeping no state.
 */
#include "deskshare/share_documents.h"

#include <algorithm>

#include "foundation/text_helpers.h"
#include "presence/peer_document.h"

namespace torvex {
namespace {

std::string LoginOnly(std::string_view family, std::string_view login) {
    return PeerDocumentWriter(family).Text("LoginID", ToUpper(login)).Finish();
}

}  // namespace

// Nothing is checked here: ShareDesk::OnOffer ignores a request whose key fails IsShareKey or
// whose type is neither 1 nor 2.
std::string WriteShareRequest(std::string_view login, std::string_view ip, int32_t port,
                              int32_t type, std::string_view key) {
    return PeerDocumentWriter("DSREQUEST")
        .Text("LoginID", ToUpper(login))
        .Text("IP", ip)
        .Number("Port", port)
        .Number("Type", type)
        .Text("Key", key)
        .Finish();
}

// Key and type are left out because both sides keep those of the request.
std::string WriteShareUpdate(std::string_view login, std::string_view ip, int32_t port) {
    return PeerDocumentWriter("DSUPDATE")
        .Text("LoginID", ToUpper(login))
        .Text("IP", ip)
        .Number("Port", port)
        .Finish();
}

std::string WriteShareAbort(std::string_view login) {
    return LoginOnly("DSABORT", login);
}

std::string WriteShareStart(std::string_view login) {
    return LoginOnly("DSSTART", login);
}

std::string WriteShareStop(std::string_view login) {
    return LoginOnly("DSSTOP", login);
}

bool IsShareKey(std::string_view key) {
    // Lower-case digits fail, so 0123456789abcdef is refused although its length is right.
    return key.size() == 16 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace torvex
