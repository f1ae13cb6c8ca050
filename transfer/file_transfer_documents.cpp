#include "transfer/file_transfer_documents.h"

#include <charconv>
#include <filesystem>

#include "foundation/text_helpers.h"
#include "presence/peer_document.h"

namespace torvex {
namespace {

constexpr std::size_t kMaxFileNameBytes = 255;

std::string FidOnly(std::string_view family, std::string_view fid) {
    return PeerDocumentWriter(family).Text("FID", fid).Finish();
}

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

}  // namespace

std::string WriteFileOffer(const FileOffer& offer) {
    return PeerDocumentWriter("FILETREQ")
        .Text("LoginID", ToUpper(offer.login))
        .Text("File", offer.file)
        .Number("Bytes", offer.bytes)
        .Text("KEY", offer.key)
        .Text("FID", offer.fid)
        .Text("IP", offer.ip)
        .Number("Port", offer.port)
        .Number("Speed", offer.speed)
        .Finish();
}

std::string WriteFileUpdate(std::string_view fid, std::string_view ip, int32_t port,
                            int32_t speed) {
    return PeerDocumentWriter("FILETUPDATE")
        .Text("FID", fid)
        .Text("IP", ip)
        .Number("Port", port)
        .Number("Speed", speed)
        .Finish();
}

std::string WriteFileAccept(std::string_view fid) {
    return FidOnly("FILETACCEPT", fid);
}

std::string WriteFileReject(std::string_view fid) {
    return FidOnly("FILETREJECT", fid);
}

int32_t SpeedClassForConnection(std::string_view setting) {
    const auto start = setting.find_first_not_of(" \t\n\r\f\v");
    if (start != std::string_view::npos) {
        setting.remove_prefix(start);
    }
    if (!setting.empty() && setting.front() == '+') {
        setting.remove_prefix(1);
    }
    int32_t value = 0;
    std::from_chars(setting.data(), setting.data() + setting.size(), value);
    switch (value) {
        case 0:
            return 3;
        case 1:
            return 2;
        case 2:
            return 1;
        case 3:
            return 0;
        default:
            return kFastestSpeedClass;
    }
}

std::string ConnectionSettingForLink(int64_t link_mbps) {
    constexpr int64_t kLanMbps = 10;
    return link_mbps == 0 || link_mbps >= kLanMbps ? "4" : "0";
}

std::string OfferedFileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> PlainReceivedName(std::string_view offered) {
    const auto separator = offered.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        offered.remove_prefix(separator + 1);
    }
    std::string name;
    for (const char c : offered) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            name.push_back(c);
        }
    }
    if (name.size() > kMaxFileNameBytes) {
        name.resize(kMaxFileNameBytes);
    }
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return name;
}

std::string MakeUniqueFileName(const std::string& path,
                               const std::function<bool(const std::string&)>& taken) {
    const auto slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of('.');
    const std::size_t insert_at = dot == std::string::npos || dot < name_start ? path.size() : dot;
    std::string candidate = path;
    for (int32_t n = 1; Exists(candidate) || (taken && taken(candidate)); ++n) {
        candidate = path.substr(0, insert_at) + Format("(%d)", n) + path.substr(insert_at);
    }
    return candidate;
}

}  // namespace torvex
