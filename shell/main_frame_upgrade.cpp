// The offer of a required upgrade: the installer is fetched into the user's downloads folder,
// checked against the published checksum and shown there. It is never started from here: what
// was downloaded runs only when the user chooses to run it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "core/core_for_shell.h"
#include "foundation/message_strings.h"
#include "foundation/sha256.h"
#include "foundation/text_helpers.h"
#include "platform/user_folders.h"
#include "shell/c_http_download_dlg.h"
#include "shell/main_frame.h"

namespace torvex {
namespace {

constexpr int32_t kCaptionId = 10030;
constexpr int32_t kUpgradeQuestionId = 10032;
constexpr int32_t kUpgradeCaptionId = 10033;
constexpr int32_t kChecksumMismatchId = 10330;
constexpr char kInstallerName[] = "torvex-win-setup.exe";

// Lower-case hex; empty when the file cannot be read or is empty.
std::string FileSha256(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    Sha256 digest;
    char buffer[65536];
    bool any = false;
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        digest.Update(buffer, in.gcount());
        any = true;
    }
    if (!any) {
        return {};
    }
    uint8_t bytes[32];
    digest.Final(bytes);
    std::string hex;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace

void MainFrame::OnUpgrade() {
    platform::MessageBox& boxes = context_.toolkit.GetMessageBox();
    platform::ChildWindow* owner = outer_splitter_.get();
    if (boxes.Show(owner, GetString(kUpgradeCaptionId), GetString(kUpgradeQuestionId),
                   platform::MessageIcon::kQuestion,
                   platform::MessageButtons::kYesNo) != platform::kAnswerYes) {
        return;
    }
    std::string address;
    std::string sha256;
    core_.GetUpgradeOffer(address, sha256);
    const std::filesystem::path folder = platform::UserDownloadFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path target = folder / kInstallerName;

    std::unique_ptr<platform::DownloadWindow> window = context_.toolkit.CreateDownloadWindow(owner);
    CHttpDownloadDlg dialog(context_.loop, *window, boxes, owner);
    dialog.GetSettings().url = address;
    dialog.GetSettings().path = target.string();
    dialog.GetSettings().prompt_overwrite = false;
    dialog.GetSettings().prompt_proxy_credentials = false;
    dialog.GetSettings().prompt_server_credentials = false;
    if (dialog.DoModal() != kIdOk) {
        return;
    }
    Trim(sha256, " \t\r\n");
    if (!sha256.empty() && !EqualsNoCase(FileSha256(target), sha256, 1)) {
        std::filesystem::remove(target, error);
        boxes.Show(owner, GetString(kCaptionId), GetString(kChecksumMismatchId),
                   platform::MessageIcon::kError, platform::MessageButtons::kOk);
        return;
    }
    context_.toolkit.GetOpener().ShowFolder(folder.string());
}

}  // namespace torvex
