#include "net/sip_digest.h"

#include <strings.h>
#include <cstdio>

#include "foundation/md5.h"
#include "net/sip_osip.h"

namespace torvex {

namespace {

std::string Md5Of(const std::string& text) {
    std::string hex;
    Md5Hex(text, hex);
    return hex;
}

// oSIP keeps the challenge's quoted strings with their quotes.
std::string Unquoted(const char* text) {
    std::string value = OsipText(text);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// True when the comma-separated qop options list "auth" itself (not only "auth-int").
bool OffersQopAuth(const std::string& options) {
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(',', start);
        if (end == std::string::npos) {
            end = options.size();
        }
        std::string item = options.substr(start, end - start);
        size_t first = item.find_first_not_of(" \t");
        size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos && item.substr(first, last - first + 1) == "auth") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string DigestResponse(const DigestInput& in) {
    std::string ha1 = Md5Of(in.user + ":" + in.realm + ":" + in.password);
    std::string ha2 = Md5Of(in.method + ":" + in.uri);
    if (in.qop.empty()) {
        return Md5Of(ha1 + ":" + in.nonce + ":" + ha2);
    }
    return Md5Of(ha1 + ":" + in.nonce + ":" + in.nonce_count + ":" + in.cnonce + ":" + in.qop +
                 ":" + ha2);
}

bool AddDigestAnswer(SipMessage& request, const SipMessage& challenge, std::string_view user,
                     std::string_view password, std::string_view cnonce, uint32_t nonce_count) {
    osip_www_authenticate_t* header = nullptr;
    bool proxy = false;
    osip_message_get_www_authenticate(challenge.Raw(), 0, &header);
    if (header == nullptr) {
        osip_message_get_proxy_authenticate(challenge.Raw(), 0, &header);
        proxy = true;
    }
    if (header == nullptr || header->auth_type == nullptr ||
        strcasecmp(header->auth_type, "Digest") != 0) {
        return false;
    }
    std::string algorithm = Unquoted(header->algorithm);
    if (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0) {
        return false;
    }

    DigestInput in;
    in.user = user;
    in.realm = Unquoted(header->realm);
    in.password = password;
    in.method = request.Method();
    in.uri = request.RequestUri();
    in.nonce = Unquoted(header->nonce);
    if (OffersQopAuth(Unquoted(header->qop_options))) {
        char count[16];
        std::snprintf(count, sizeof(count), "%08x", nonce_count);
        in.qop = "auth";
        in.nonce_count = count;
        in.cnonce = cnonce;
    }

    std::string value = "Digest username=\"" + in.user + "\", realm=\"" + in.realm +
                        "\", nonce=\"" + in.nonce + "\", uri=\"" + in.uri + "\", response=\"" +
                        DigestResponse(in) + "\", algorithm=MD5";
    if (!in.qop.empty()) {
        value += ", cnonce=\"" + in.cnonce + "\", qop=auth, nc=" + in.nonce_count;
    }
    if (header->opaque != nullptr) {
        value += ", opaque=\"" + Unquoted(header->opaque) + "\"";
    }
    if (proxy) {
        osip_message_set_proxy_authorization(request.Raw(), value.c_str());
    } else {
        osip_message_set_authorization(request.Raw(), value.c_str());
    }
    return true;
}

}  // namespace torvex
