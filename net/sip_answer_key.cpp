#include "net/sip_answer_key.h"

#include <initializer_list>

#include "foundation/text_helpers.h"
#include "net/sip_char_set.h"
#include "net/sip_message.h"
#include "net/sip_osip.h"
#include "net/sip_token.h"

namespace torvex {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kVersion = "SIP/2.0 ";
constexpr std::string_view kViaStart = "SIP/2.0/UDP ";
constexpr std::string_view kBranch = "branch";

std::string_view TextOrEmpty(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr CharSet kBlanks(" \t");
constexpr CharSet kNotInVia(" \t,\"()");
constexpr CharSet kNotInCallId(" \t@\"");

// The three headers the key is read from, as this reader takes them.
enum class Header { kVia, kCallId, kCSeq, kOther, kRefused };

// A header name spelled as one of the three is taken only as written here: oSIP reads the other
// spellings (any case, the compact "v" and "i") as the same header.
Header HeaderNamed(std::string_view name) {
    if (name.empty() || kBlanks.AnyIn(name)) {
        return Header::kRefused;
    }
    struct Spelling {
        std::string_view as_written;
        std::initializer_list<std::string_view> alike;
        Header header;
    };
    for (const Spelling& spelling : {Spelling{"Via", {"via", "v"}, Header::kVia},
                                     Spelling{"Call-ID", {"call-id", "i"}, Header::kCallId},
                                     Spelling{"CSeq", {"cseq"}, Header::kCSeq}}) {
        for (std::string_view alike : spelling.alike) {
            if (EqualsNoCase(name, alike, 1)) {
                return name == spelling.as_written ? spelling.header : Header::kRefused;
            }
        }
    }
    return Header::kOther;
}

// The branch of a Via value "SIP/2.0/UDP sent-by;params": empty without one; nullopt where oSIP
// might read the value otherwise. oSIP finds a parameter by the first letters of its name.
std::optional<std::string_view> BranchOfVia(std::string_view via) {
    if (!via.starts_with(kViaStart)) {
        return std::nullopt;
    }
    via.remove_prefix(kViaStart.size());
    if (via.empty() || kNotInVia.AnyIn(via)) {
        return std::nullopt;
    }
    const size_t params = via.find(';');
    if (params == std::string_view::npos) {
        return std::string_view();
    }
    std::optional<std::string_view> branch;
    for (std::string_view rest = via.substr(params + 1);;) {
        const size_t end = rest.find(';');
        const std::string_view param = rest.substr(0, end);
        const size_t equals = param.find('=');
        const std::string_view name = param.substr(0, equals);
        if (name.empty()) {
            return std::nullopt;
        }
        if (StartsWithNoCase(name, kBranch) || StartsWithNoCase(kBranch, name)) {
            if (branch || name != kBranch || equals == std::string_view::npos ||
                equals + 1 == param.size()) {
                return std::nullopt;
            }
            branch = param.substr(equals + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return branch.value_or(std::string_view());
}

// The number and method of a CSeq value "number method".
bool ReadCSeq(std::string_view cseq, std::string_view& number, std::string_view& method) {
    const size_t blank = cseq.find(' ');
    if (blank == 0 || blank == std::string_view::npos || blank > 10) {
        return false;
    }
    number = cseq.substr(0, blank);
    method = cseq.substr(blank + 1);
    for (char c : number) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return IsSipToken(method) && method != "INVITE";
}

// The status code of a status line "SIP/2.0 NNN reason"; 0 when it is not one.
int StatusOf(std::string_view line) {
    if (!line.starts_with(kVersion) || line.size() < kVersion.size() + 4 || !IsDigit(line[8]) ||
        !IsDigit(line[9]) || !IsDigit(line[10]) || line[11] != ' ') {
        return 0;
    }
    const int code = (line[8] - '0') * 100 + (line[9] - '0') * 10 + (line[10] - '0');
    return code >= 100 && code <= 699 ? code : 0;
}

}  // namespace

std::string ClientTransactionKey(std::string_view branch, std::string_view call_id,
                                 std::string_view cseq_number, std::string_view cseq_method) {
    std::string key;
    key.reserve(branch.size() + call_id.size() + cseq_number.size() + cseq_method.size() + 4);
    for (std::string_view part : {branch, call_id, cseq_number, cseq_method}) {
        key += part;
        key += '|';
    }
    return key;
}

std::string ClientTransactionKey(const SipMessage& message) {
    const osip_message_t* raw = message.Raw();
    const auto* via = static_cast<const osip_via_t*>(osip_list_get(&raw->vias, 0));
    osip_generic_param_t* branch = nullptr;
    if (via != nullptr) {
        osip_via_param_get_byname(const_cast<osip_via_t*>(via), const_cast<char*>("branch"),
                                  &branch);
    }
    const osip_cseq_t* cseq = raw->cseq;
    return ClientTransactionKey(
        branch != nullptr ? TextOrEmpty(branch->gvalue) : std::string_view(),
        raw->call_id != nullptr ? TextOrEmpty(raw->call_id->number) : std::string_view(),
        cseq != nullptr ? TextOrEmpty(cseq->number) : std::string_view(),
        cseq != nullptr ? TextOrEmpty(cseq->method) : std::string_view());
}

std::optional<AnswerKey> ReadAnswerKey(std::string_view text) {
    std::optional<std::string_view> branch;
    std::optional<std::string_view> call_id;
    std::optional<std::string_view> cseq;
    int status = 0;
    // A request leaves at once.
    if (!text.starts_with(kVersion)) {
        return std::nullopt;
    }
    for (bool first = true;; first = false) {
        const size_t end = text.find('\r');
        if (end == std::string_view::npos || text.substr(end, kLineEnd.size()) != kLineEnd) {
            return std::nullopt;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + kLineEnd.size());
        // oSIP reads a text up to its first NUL.
        if (line.find('\n') != std::string_view::npos ||
            line.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        if (first) {
            status = StatusOf(line);
            if (status == 0) {
                return std::nullopt;
            }
            continue;
        }
        if (line.empty()) {
            break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || line.substr(colon + 1, 1) != " ") {
            return std::nullopt;
        }
        const std::string_view value = line.substr(colon + 2);
        switch (HeaderNamed(line.substr(0, colon))) {
            case Header::kRefused:
                return std::nullopt;
            case Header::kVia:
                // The first Via line holds the top Via; the later ones are not read.
                if (!branch && !(branch = BranchOfVia(value))) {
                    return std::nullopt;
                }
                break;
            case Header::kCallId:
                if (call_id || value.empty() || kNotInCallId.AnyIn(value)) {
                    return std::nullopt;
                }
                call_id = value;
                break;
            case Header::kCSeq:
                if (cseq) {
                    return std::nullopt;
                }
                cseq = value;
                break;
            case Header::kOther:
                break;
        }
    }
    std::string_view number;
    std::string_view method;
    if (!branch || !call_id || !cseq || !ReadCSeq(*cseq, number, method)) {
        return std::nullopt;
    }
    return AnswerKey{status, ClientTransactionKey(*branch, *call_id, number, method)};
}

}  // namespace torvex
