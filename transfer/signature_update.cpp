#include "transfer/signature_update.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/resource_helpers.h"
#include "platform/private_folder.h"
#include "platform/program_start.h"
#include "platform/scanner.h"
#include "service/http_request.h"
#include "service/web_operations.h"

namespace torvex {
namespace {

int64_t DayNumber(uint32_t year, uint32_t month, uint32_t day) {
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(month), std::chrono::day(day)};
    return std::chrono::sys_days(date).time_since_epoch().count();
}

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool FetchFile(const std::string& url, const std::filesystem::path& to) {
    constexpr long kConnectTimeoutMs = 20'000;
    constexpr long kTotalTimeoutMs = 600'000;
    HttpRequest request(WEB_GET_SIGNATURES, nullptr, false);
    request.SetUrl(url);
    request.SetTimeouts(kConnectTimeoutMs, kTotalTimeoutMs);
    request.SetAnswerLimit(kMaxSignatureFileBytes);
    if (!request.Start() || !request.Succeeded()) {
        return false;
    }
    const std::string answer = request.GetResponse();
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

bool HoldsSignatures(const std::string& signature_folder) {
    std::error_code error;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(signature_folder, error)) {
        if (entry.is_regular_file(error)) {
            return true;
        }
    }
    return false;
}

bool SignaturesNeedUpdate(const std::string& signature_folder, const SystemTime& today) {
    LocalFileTime written{};
    if (!GetFileModifiedTime(signature_folder + "/" + kDailySignatureFile, written)) {
        return true;
    }
    return DayNumber(today.year, today.month, today.day) -
               DayNumber(written.year, written.month, written.day) >=
           kSignatureMaxAgeDays;
}

bool InstallStagedSignatures(const std::string& staging_folder,
                             const std::string& signature_folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    bool installed = platform::LoadClamScanner(staging_folder).code == platform::kScannerLoaded &&
                     platform::MakePrivateFolder(signature_folder);
    if (installed) {
        // Each file is renamed into place whole, so a scan engine loading meanwhile reads either
        // the old file or the new one.
        for (const fs::directory_entry& entry : fs::directory_iterator(staging_folder, error)) {
            if (entry.is_regular_file(error)) {
                fs::rename(entry.path(), fs::path(signature_folder) / entry.path().filename(),
                           error);
                installed = installed && !error;
            }
        }
    }
    fs::remove_all(staging_folder, error);
    return installed;
}

bool FetchSignatures(const std::string& mirror, const std::vector<std::string>& files,
                     const std::string& signature_folder) {
    namespace fs = std::filesystem;
    fs::path folder(signature_folder);
    if (!folder.has_filename()) {
        folder = folder.parent_path();
    }
    const fs::path staging = folder.parent_path() / (folder.filename().string() + ".staged");
    std::error_code error;
    fs::remove_all(staging, error);
    bool fetched = !files.empty() && platform::MakePrivateFolder(staging);
    for (const std::string& name : files) {
        fetched =
            fetched && IsPlainFileName(name) && FetchFile(mirror + "/" + name, staging / name);
    }
    if (!fetched) {
        fs::remove_all(staging, error);
        return false;
    }
    return InstallStagedSignatures(staging.string(), signature_folder);
}

bool UpdateSignatures(const std::string& program_folder, const std::string& signature_folder,
                      const std::string& mirror, const SystemTime& today) {
    return SignaturesNeedUpdate(signature_folder, today) &&
           platform::StartProgram(
               program_folder + "/" + kSignatureUpdaterName,
               {"--silent", "--database=" + signature_folder, "--mirror=" + mirror});
}

}  // namespace torvex
