/*
 * Fetches one file over HTTP or HTTPS with libcurl and writes it to disk while a progress window
 * stays responsive. DoModal checks the address, prepares the file and starts a worker thread, then
 * runs the loop until the finished message arrives. RunDownload does the transfer on the worker
 * and leaves the window alone: progress, credential questions and the outcome travel as messages
 * through target_ to OnMessage, which drives the window. abort_ carries a cancel the other way.
 * Because the worker posts through target_, DoModal joins it before dropping target_.
 */
#include "shell/c_http_download_dlg.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <string_view>
#include <utility>

#include "foundation/message_strings.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// OnMessage tells the worker's messages apart by these ids, so they must differ from each other
// and from UM_DOWNLOAD_FINISHED.
constexpr uint32_t UM_DOWNLOAD_UPDATE = 0x8002;
constexpr uint32_t UM_DOWNLOAD_ASK = 0x8003;
constexpr int32_t kCaptionId = 10030;
// The write callback looks for a cancel, paces itself and updates progress once per piece, so 2500
// bytes arriving together are handled as 1024, 1024 and 452.
constexpr size_t kPiece = 1024;
// Milliseconds that must pass before the rate and the time left are posted again.
constexpr int64_t kRateInterval = 1001;
// A server that keeps refusing the credentials it was given is not asked again and again.
constexpr int kMaxSends = 3;
// One redirect more makes curl_easy_perform fail with a status already set, which RunDownload
// reports under message 10013.
constexpr long kMaxRedirects = 5;
constexpr char kProgramName[] = "torvex";

// Travels in wparam and tells OnMessage which part of the window to change; lparam is read for
// kPercent alone.
enum Update : int32_t { kStatus, kPercent, kTimeLeft, kRate, kAnimate };

struct UpdateText {
    std::string text;
};

// A question from the worker; a question never delivered breaks the promise, which the worker
// takes as a cancelled question.
struct CredentialsQuestion {
    std::string host;
    bool proxy = false;
    std::promise<std::optional<platform::Credentials>> answer;
};

// The host of a proxy setting, without any user name or password written into it.
std::string ProxyHost(const std::string& proxy) {
    std::string host;
    CURLU* parsed = curl_url();
    // Guessing the scheme lets a bare host and port parse: "name:word@cache:3128" gives "cache". A
    // setting that does not parse gives an empty host.
    if (parsed != nullptr &&
        curl_url_set(parsed, CURLUPART_URL, proxy.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
        char* name = nullptr;
        if (curl_url_get(parsed, CURLUPART_HOST, &name, 0) == CURLUE_OK && name != nullptr) {
            host = name;
        }
        curl_free(name);
    }
    curl_url_cleanup(parsed);
    return host;
}

// CURLAUTH_ANY lets libcurl pick a scheme from those the other side offers. libcurl copies the
// strings, so they may go away after the call.
void UseCredentials(CURL* curl, bool proxy, const std::string& user, const std::string& password) {
    if (proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    } else {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }
}

// The format must consume exactly one double; snprintf cuts anything beyond 63 characters.
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

}  // namespace

// The worker's view of one transfer.
struct CHttpDownloadDlg::Transfer {
    CHttpDownloadDlg* dialog = nullptr;
    CURL* curl = nullptr;
    bool started = false;  // a 200 or 206 answer's body is arriving
    bool connected = false;
    bool size_known = false;
    uint64_t size = 0;
    // Body bytes written in this run. The resume offset is not included; UpdateProgress adds it.
    uint64_t bytes_read = 0;
    int64_t start_ms = 0;
    int64_t last_ms = 0;
    uint64_t bytes_at_last = 0;
    // Starts at -1 so that the first result, even 0 percent, counts as a change and is posted.
    int32_t last_percent = -1;
    // The errno of a failed write, 0 for none. libcurl reports just a general write error, so the
    // cause is kept here.
    int write_error = 0;
    bool aborted = false;
};

// Starts nothing; DoModal does. The clock is read on the worker thread during a transfer.
CHttpDownloadDlg::CHttpDownloadDlg(platform::Loop& loop, platform::DownloadWindow& window,
                                   platform::MessageBox& boxes, platform::ChildWindow* owner,
                                   platform::Clock& clock)
    : loop_(loop), window_(window), boxes_(boxes), owner_(owner), clock_(clock) {}

// The flag goes up before the join so that a running transfer stops early. Destroying a
// std::thread that is still joinable would terminate the program.
CHttpDownloadDlg::~CHttpDownloadDlg() {
    abort_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
}

// Picks the unit by size: 1023 gives "1023", 1536 gives "1.5" and 1572864 gives "1.50". Rounding
// happens after the choice, so 1048575 still takes the middle unit and gives "1024.0".
std::string CHttpDownloadDlg::SizeText(uint64_t bytes) {
    if (bytes < 1024) {
        return GetString(10020, std::to_string(bytes));
    }
    if (bytes < 1048576) {
        return GetString(10021, Number(static_cast<double>(bytes) / 1024.0, "%0.1f"));
    }
    return GetString(10022, Number(static_cast<double>(bytes) / 1048576.0, "%0.2f"));
}

// 45 seconds uses the seconds text, 120 the minutes text with "2", and 125 the combined text with
// "2" and "5". The sizes done and total are added in each case.
std::string CHttpDownloadDlg::TimeLeftText(uint32_t seconds, uint64_t done, uint64_t total) {
    const std::string sizes = GetString(10016, SizeText(done), SizeText(total));
    std::string time;
    if (seconds < 60) {
        time = GetString(10017, std::to_string(seconds));
    } else if (seconds % 60 == 0) {
        time = GetString(10018, std::to_string(seconds / 60));
    } else {
        time = GetString(10019, std::to_string(seconds / 60), std::to_string(seconds % 60));
    }
    return GetString(10023, time, sizes);
}

// Treats a byte per millisecond as one larger unit per second: 0.5 gives "512" in the smaller
// unit, 2.5 gives "2.50" and 12.3 gives "12".
std::string CHttpDownloadDlg::RateText(double bytes_per_ms) {
    if (bytes_per_ms < 1.0) {
        return GetString(10024, Number(bytes_per_ms * 1024, "%0.0f"));
    }
    return GetString(10025, Number(bytes_per_ms, bytes_per_ms < 10.0 ? "%0.2f" : "%0.0f"));
}

// Returns kIdCancel for any failure before the transfer as well as for a failed or cancelled one;
// kIdOk comes from OnFinished alone.
int CHttpDownloadDlg::DoModal() {
    // The address: as given, or else taken as a server name and path over plain HTTP.
    CURLU* parsed = curl_url();
    bool usable = false;
    for (const std::string& candidate : {settings_.url, "http://" + settings_.url}) {
        if (parsed != nullptr &&
            curl_url_set(parsed, CURLUPART_URL, candidate.c_str(), 0) == CURLUE_OK) {
            char* scheme = nullptr;
            char* host = nullptr;
            char* path = nullptr;
            char* full = nullptr;
            curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
            curl_url_get(parsed, CURLUPART_HOST, &host, 0);
            curl_url_get(parsed, CURLUPART_PATH, &path, 0);
            curl_url_get(parsed, CURLUPART_URL, &full, 0);
            const std::string scheme_text = scheme != nullptr ? scheme : "";
            if ((scheme_text == "http" || scheme_text == "https") && host != nullptr &&
                path != nullptr && full != nullptr) {
                server_ = host;
                const std::string object = path;
                size_t cut = object.rfind('/');
                if (cut == std::string::npos) {
                    cut = object.rfind('\\');
                }
                // The path excludes the query, so "/pub/a.zip?x=1" gives "a.zip". A bare "/" has
                // no name to cut out and is kept whole.
                file_name_ = object.size() <= 1 || cut == std::string::npos
                                 ? object
                                 : object.substr(cut + 1);
                request_url_ = full;
                usable = true;
            }
            curl_free(scheme);
            curl_free(host);
            curl_free(path);
            curl_free(full);
        }
        if (usable) {
            break;
        }
    }
    curl_url_cleanup(parsed);
    if (!usable) {
        return kIdCancel;
    }

    struct stat existing {};
    const bool exists = stat(settings_.path.c_str(), &existing) == 0;
    // The question is put just for a fresh download onto an existing file; a resumed one is meant
    // to continue that file.
    if (exists && settings_.resume_offset == 0 && settings_.prompt_overwrite &&
        boxes_.Show(owner_, GetString(kCaptionId), GetString(10026, settings_.path),
                    platform::MessageIcon::kWarning,
                    platform::MessageButtons::kYesNo) != platform::kAnswerYes) {
        return kIdCancel;
    }
    const int truncate = settings_.resume_offset == 0 || !exists ? O_TRUNC : 0;
    file_.reset(open(settings_.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | truncate, 0644));
    if (!file_.valid()) {
        boxes_.Show(owner_, GetString(kCaptionId), GetString(10027, std::to_string(errno)),
                    platform::MessageIcon::kError, platform::MessageButtons::kOk);
        return kIdCancel;
    }
    const off_t offset = settings_.resume_offset;
    // Puts the write position at the resume point and drops anything after it: a 5000-byte file
    // resumed at 4096 is cut to 4096 bytes, and the next write lands there.
    if (lseek(file_.get(), offset, SEEK_SET) != offset || ftruncate(file_.get(), offset) != 0) {
        // Saved first, because closing the file may change errno.
        const int error = errno;
        file_.reset();
        boxes_.Show(owner_, GetString(kCaptionId), GetString(10029, std::to_string(error)),
                    platform::MessageIcon::kError, platform::MessageButtons::kOk);
        return kIdCancel;
    }
    window_.SetFileLine(GetString(10001, file_name_, server_));
    window_.SetCancelHandler([this] { Cancel(); });
    // Must exist before the thread starts, since the worker's first action may already be a post
    // through its handle.
    target_.emplace(loop_, static_cast<platform::MessageTarget&>(*this));
    try {
        worker_ = std::thread(&CHttpDownloadDlg::RunDownload, this);
    } catch (const std::system_error&) {
        target_.reset();
        return kIdCancel;
    }
    window_.Show();
    const int result = loop_.Run();
    // The finished message is posted before RunDownload has released its curl handle and returned,
    // so the worker may still be running when the loop ends.
    worker_.join();
    window_.SetCancelHandler(nullptr);
    target_.reset();
    return result;
}

// Does not end the loop. The worker notices the flag, posts its finished message, and OnFinished
// quits with kIdCancel. A second cancel, or one after the finish, does nothing.
void CHttpDownloadDlg::Cancel() {
    if (safe_to_close_ || abort_) {
        return;
    }
    abort_ = true;
    window_.DisableCancel();
    window_.SetStatus(GetString(10028));
}

void CHttpDownloadDlg::OnMessage(platform::Message& message) {
    if (message.id == UM_DOWNLOAD_FINISHED) {
        OnFinished(message.wparam);
        return;
    }
    if (message.id == UM_DOWNLOAD_ASK) {
        // The worker is blocked until this promise is answered. After a cancel it gets an empty
        // answer at once, without a prompt.
        if (auto question = message.payload.Take<CredentialsQuestion>()) {
            question->answer.set_value(
                abort_ ? std::nullopt : window_.AskCredentials(question->host, question->proxy));
        }
        return;
    }
    if (message.id != UM_DOWNLOAD_UPDATE) {
        return;
    }
    auto text = message.payload.Take<UpdateText>();
    const std::string value = text ? text->text : std::string();
    switch (static_cast<Update>(message.wparam)) {
        case kStatus:
            window_.SetStatus(value);
            break;
        case kPercent:
            window_.SetPercent(static_cast<int>(message.lparam));
            window_.SetCaption(value);
            break;
        case kTimeLeft:
            window_.SetTimeLeft(value);
            break;
        case kRate:
            window_.SetRate(value);
            break;
        case kAnimate:
            window_.SetAnimating(true);
            break;
    }
}

void CHttpDownloadDlg::OnFinished(uintptr_t failed) {
    safe_to_close_ = true;
    window_.SetAnimating(false);
    int result = kIdOk;
    // The flag is tested first because a cancelled worker also reports 0 for failed. A cancel that
    // arrives after the last byte but before this message therefore still gives kIdCancel.
    if (abort_) {
        result = kIdCancel;
    } else if (failed != 0) {
        boxes_.Show(owner_, GetString(kCaptionId), error_text_, platform::MessageIcon::kError,
                    platform::MessageButtons::kOk);
        result = kIdCancel;
    }
    loop_.Quit(result);
}

// Called on the worker thread. The text moves into the payload, so the two threads share no
// string.
void CHttpDownloadDlg::Post(int32_t what, std::string text, int32_t value) {
    auto update = std::make_unique<UpdateText>();
    update->text = std::move(text);
    platform::PostMessage(target_->Handle(), UM_DOWNLOAD_UPDATE, static_cast<uintptr_t>(what),
                          value, platform::Payload(std::move(update)));
}

// Must be the worker's last message, since handling it ends the loop. The file is closed first, so
// it is no longer open here when DoModal returns.
void CHttpDownloadDlg::PostFinished(int32_t failed) {
    file_.reset();
    platform::PostMessage(target_->Handle(), UM_DOWNLOAD_FINISHED, static_cast<uintptr_t>(failed),
                          0);
}

// Runs on the worker and blocks it until the user answers. The host stays empty for a proxy that
// did not come from proxy_server.
std::optional<platform::Credentials> CHttpDownloadDlg::AskCredentials(bool proxy) {
    auto question = std::make_unique<CredentialsQuestion>();
    question->proxy = proxy;
    if (!proxy) {
        question->host = server_;
    } else if (settings_.access_type == 2) {
        question->host = ProxyHost(settings_.proxy_server);
    }
    // The future has to be taken before the question is moved into the payload.
    std::future<std::optional<platform::Credentials>> answer = question->answer.get_future();
    platform::PostMessage(target_->Handle(), UM_DOWNLOAD_ASK, 0, 0,
                          platform::Payload(std::move(question)));
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

// The text is stored before the finished message is posted, because OnFinished reads it on the
// other thread. The file is removed here, whereas a cancelled transfer goes straight to
// PostFinished and keeps what was written.
void CHttpDownloadDlg::ReportErrorCode(int32_t message_id, int64_t code) {
    error_text_ = GetString(message_id, std::to_string(code));
    file_.reset();
    unlink(settings_.path.c_str());
    PostFinished(1);
}

// Runs after each written piece, but posts a percentage only when the whole number changes and the
// rate only after kRateInterval, which keeps the message queue short.
void CHttpDownloadDlg::UpdateProgress(Transfer& transfer) {
    const uint64_t offset = settings_.resume_offset;
    if (transfer.size_known) {
        // The announced size covers just this answer's body, so the offset is added on both sides:
        // offset 4096, size 4096 and 1024 bytes read give 5120 of 8192, cut from 62.5 to 62.
        const auto percent =
            static_cast<int32_t>(static_cast<double>(offset + transfer.bytes_read) * 100.0 /
                                 static_cast<double>(offset + transfer.size));
        if (percent != transfer.last_percent) {
            transfer.last_percent = percent;
            Post(kPercent, GetString(10014, std::to_string(percent), file_name_), percent);
        }
    }
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now().time_since_epoch())
            .count();
    if (now - transfer.last_ms < kRateInterval) {
        return;
    }
    // The rate covers the time since the last post, while the time left below uses the average
    // since the body began and so jumps less.
    Post(kRate, RateText(static_cast<double>(transfer.bytes_read - transfer.bytes_at_last) /
                         static_cast<double>(now - transfer.last_ms)));
    transfer.last_ms = now;
    transfer.bytes_at_last = transfer.bytes_read;
    if (transfer.size_known && transfer.bytes_read > 0) {
        // Average milliseconds per byte times the bytes still to come: 1000000 of 3000000 bytes in
        // 4000 ms gives 0.004 * 2000000 * 0.001, about 8 seconds. The min keeps the unsigned
        // subtraction from wrapping when more arrives than was announced.
        const auto seconds = static_cast<uint32_t>(
            static_cast<double>(now - transfer.start_ms) /
            static_cast<double>(transfer.bytes_read) *
            static_cast<double>(transfer.size - std::min(transfer.size, transfer.bytes_read)) *
            0.001);
        Post(kTimeLeft,
             TimeLeftText(seconds, offset + transfer.bytes_read, offset + transfer.size));
    }
}

namespace {

int64_t NowMs(platform::Clock& clock) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch())
        .count();
}

}  // namespace

// The worker's body. Each way out posts exactly one finished message, directly or through
// ReportErrorCode; without it DoModal's loop would not end.
void CHttpDownloadDlg::RunDownload() {
    Transfer transfer;
    transfer.dialog = this;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        ReportErrorCode(10009, ENOMEM);
        return;
    }
    transfer.curl = curl;
    // Frees the handle and the header list on every return. It is declared after transfer and so
    // destroyed before it, which keeps the callbacks' pointer valid as long as the handle lives.
    struct Cleanup {
        CURL* curl;
        curl_slist* headers = nullptr;
        ~Cleanup() {
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    } cleanup{curl};
    if (abort_) {
        PostFinished(0);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, request_url_.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT,
                     settings_.user_agent.empty() ? kProgramName : settings_.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Holds redirects to the same two schemes, so an answer cannot lead the transfer to another
    // protocol.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, which do not mix with a transfer on a
    // worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
    }
    // With an access type other than 1 or 2 no proxy option is set, and libcurl falls back on its
    // proxy environment variables.
    if (settings_.access_type == 1) {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    } else if (settings_.access_type == 2) {
        curl_easy_setopt(curl, CURLOPT_PROXY, settings_.proxy_server.c_str());
    }
    cleanup.headers = curl_slist_append(cleanup.headers, "Accept: */*");
    cleanup.headers = curl_slist_append(cleanup.headers, "Pragma: no-cache");
    cleanup.headers = curl_slist_append(cleanup.headers, "Cache-Control: no-cache");
    // An offset of 4096 sends "bytes=4096-", everything from that byte on. curl_slist_append
    // copies the text, so the temporary string is enough.
    if (settings_.resume_offset != 0) {
        cleanup.headers = curl_slist_append(
            cleanup.headers,
            ("Range: bytes=" + std::to_string(settings_.resume_offset) + "-").c_str());
    }
    // libcurl keeps the pointer to this list rather than a copy, so the list must live until the
    // last perform.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.headers);
    // Called once per header line, and any return other than the line's full length would fail the
    // transfer. The plus turns the lambda into a plain function pointer, which a variadic call
    // like curl_easy_setopt needs.
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION,
        +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto& t = *static_cast<Transfer*>(user);
            const std::string_view line(data, size * count);
            if (!t.connected) {
                t.connected = true;
                t.dialog->Post(kStatus, GetString(10002, t.dialog->server_));
            }
            long status = 0;
            curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 300 && status < 400 && StartsWithNoCase(line, "Location:")) {
                // Skips the nine characters of "Location:", so "Location: /b" shows as "/b".
                std::string target(line.substr(9));
                Trim(target, " \t\r\n");
                t.dialog->Post(kStatus, GetString(10006, target));
            }
            if (line == "\r\n") {
                t.connected = false;  // the next answer, after a redirect, is announced again
            }
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
            auto& t = *static_cast<Transfer*>(user);
            CHttpDownloadDlg& dialog = *t.dialog;
            const size_t length = size * count;
            long status = 0;
            curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200 && status != 206) {
                return length;  // the body of a refusal is read and dropped
            }
            if (!t.started) {
                t.started = true;
                dialog.Post(kStatus, GetString(10007));
                curl_off_t announced = -1;
                // Stays -1 when the server announces no length; then no percentage or time left is
                // posted.
                curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
                if (announced >= 0) {
                    t.size_known = true;
                    t.size = static_cast<uint64_t>(announced);
                }
                // The clock starts with the first accepted body data, so time spent on redirects
                // or a credentials prompt does not lower the rate.
                t.start_ms = t.last_ms = NowMs(dialog.clock_);
                dialog.Post(kStatus, GetString(10015));
            }
            for (size_t done = 0; done < length;) {
                if (dialog.abort_) {
                    t.aborted = true;
                    // Returning less than the length received makes libcurl stop with a write
                    // error; RunDownload looks at aborted and write_error before that code to find
                    // the real reason.
                    return size_t{0};
                }
                const size_t piece = std::min(kPiece, length - done);
                const ssize_t written = write(dialog.file_.get(), data + done, piece);
                if (written != static_cast<ssize_t>(piece)) {
                    // A short write sets no errno, so it is reported as a full disk.
                    t.write_error = written < 0 ? errno : ENOSPC;
                    return size_t{0};
                }
                // The limit is in bytes per millisecond: with a limit of 50, 50000 bytes should
                // take 1000 ms, so at 400 ms elapsed the worker sleeps 600. Zero or less means no
                // limit.
                if (dialog.settings_.rate_limit > 0) {
                    const int64_t elapsed = NowMs(dialog.clock_) - t.start_ms;
                    if (elapsed > 0) {
                        const double wait =
                            static_cast<double>(t.bytes_read) / dialog.settings_.rate_limit -
                            static_cast<double>(elapsed);
                        if (wait > 0) {
                            std::this_thread::sleep_for(
                                std::chrono::milliseconds(static_cast<int64_t>(wait)));
                        }
                    }
                }
                t.bytes_read += piece;
                done += piece;
                dialog.UpdateProgress(t);
            }
            return length;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only with this option at 0. It runs even while no data
    // arrives, so a cancel also works on a stalled connection.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
            auto& t = *static_cast<Transfer*>(user);
            if (t.dialog->abort_) {
                t.aborted = true;
                return 1;
            }
            return 0;
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    Post(kStatus, GetString(10005, server_));
    Post(kAnimate, "");
    bool sent_user = false;
    bool sent_proxy_user = false;
    long last_status = 0;
    // The first request carries no credentials set here. If stored ones are refused once, the next
    // 401 ends in an error; with prompting, the user is asked at most twice per download, since
    // the third answer is final.
    for (int send = 0; send < kMaxSends; ++send) {
        transfer.connected = false;
        const CURLcode result = curl_easy_perform(curl);
        // Comes before the result check, because a cancel also makes curl_easy_perform fail and
        // would otherwise be reported as an error and remove the file.
        if (transfer.aborted || abort_) {
            PostFinished(0);
            return;
        }
        if (transfer.write_error != 0) {
            ReportErrorCode(10013, transfer.write_error);
            return;
        }
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        last_status = status;
        if (result != CURLE_OK) {
            // A status of 0 means no answer was received; with a status set, the transfer broke
            // later, for instance in the body.
            if (status == 0) {
                const bool unreadable = result == CURLE_WEIRD_SERVER_REPLY ||
                                        result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR;
                // Otherwise the name, the connection, the certificate or the sending failed.
                ReportErrorCode(unreadable ? 10011 : 10010, result);
            } else {
                ReportErrorCode(10013, result);
            }
            return;
        }
        const bool may_resend = send + 1 < kMaxSends;
        if ((status == 401 || status == 407) && may_resend) {
            const bool proxy = status == 407;
            const std::string& user = proxy ? settings_.proxy_user : settings_.user;
            bool& sent = proxy ? sent_proxy_user : sent_user;
            // Stored credentials get one try. Server and proxy are tracked apart, so a 407
            // followed by a 401 can use both sets.
            if (!user.empty() && !sent) {
                sent = true;
                UseCredentials(curl, proxy, user,
                               proxy ? settings_.proxy_password : settings_.password);
                continue;
            }
            if (user.empty() && (proxy ? settings_.prompt_proxy_credentials
                                       : settings_.prompt_server_credentials)) {
                // What the user types serves this request only: it goes to the connection and
                // nowhere else.
                const std::optional<platform::Credentials> typed = AskCredentials(proxy);
                // Checked before the missing answer, because a cancel also yields none and must
                // not be reported as a refusal.
                if (abort_) {
                    PostFinished(0);
                    return;
                }
                if (!typed) {
                    ReportErrorCode(10012, status);
                    return;
                }
                UseCredentials(curl, proxy, typed->user, typed->password);
                continue;
            }
        }
        if (status != 200 && status != 206) {
            ReportErrorCode(10012, status);
            return;
        }
        // Compares the bytes written with the announced length; without one, libcurl's success is
        // all there is to go by.
        if (transfer.size_known && transfer.bytes_read != transfer.size) {
            ReportErrorCode(10013, CURLE_PARTIAL_FILE);
            return;
        }
        PostFinished(0);
        return;
    }
    ReportErrorCode(10012, last_status);
}

}  // namespace torvex
