// The dispatch of every web answer to its reader, and the end of the session that an answer or
// the worker asks for.

#include <memory>
#include <optional>
#include <string>

#include "commands/command_codes.h"
#include "commands/end_session_command.h"
#include "commands/report_callbacks.h"
#include "platform/log.h"
#include "service/contact_events.h"
#include "service/http_request.h"
#include "service/http_request_registry.h"
#include "service/service_client.h"
#include "service/web_response_command.h"

namespace torvex {
namespace {

constexpr int32_t kEndSessionInvalid = 1;
constexpr int32_t kProfileUnchanged = 99;
constexpr int32_t kProfileRefused = 2;
static_assert(kResultSignInOverdue.size() == kSignInSteps);

}  // namespace

void ServiceClient::OnWebResponse(const WebResponseCommand& command) {
    // A reset since the answer was queued has deleted its request: nothing is left to read.
    HttpRequestRegistry& requests = host_->Requests();
    HttpRequest* request = requests.Find(command);
    if (request == nullptr) {
        return;
    }
    const std::string text = request->GetResponse();
    const WebRequestType type = request->GetRequestType();
    if (type == WEB_SIGNIN && !sign_in_.End()) {
        sign_in_.Note("an answer after the sign-in was given up is dropped");
        requests.Remove(request);
        return;
    }
    const WebOperation* operation = FindWebOperation(type);
    if (EndsSession(operation, text)) {
        host_->Post(std::make_unique<EndSessionCommand>(kEndSessionInvalid, std::string()));
        return;
    }
    if (type == WEB_SIGNOUT) {
        host_->ResetSession();
        host_->ReportResult(true, 0, WEB_SIGNOUT);
        return;
    }
    if (operation == nullptr) {
        requests.Remove(request);
        return;
    }

    int32_t value = type == WEB_UPDATE_PROFILE ? kProfileUnchanged : 0;
    bool ok = false;
    if (const WebAnswerTable::Reader* reader = readers_->Find(type)) {
        WebAnswer answer{text, request->GetUrl(), request->GetTag(), {}, {}};
        if (type == WEB_FETCH_NEW_FEED) {
            SplitFeedAddress(request->GetTag(), answer.site, answer.path);
        }
        ok = (*reader)(answer, value);
    } else if (operation->reports[0].when != ReportWhen::kNever || type == WEB_DELETE_GROUP) {
        LogLine(std::string("no reader reads the answer of ") + std::string(operation->name));
    }

    switch (type) {
        case WEB_SET_PRESENCE:
        case WEB_UNHIDE:
            if (ok) {
                host_->ConfirmPresence(static_cast<uint32_t>(value));
            }
            break;
        case WEB_UPDATE_PROFILE:
            if (!ok && value == kProfileUnchanged) {
                value = kProfileRefused;
            }
            break;
        case WEB_DELETE_GROUP:
            host_->Deliver(
                std::make_unique<GroupsChangedEvent>(request->GetTag(), static_cast<uint8_t>(ok)));
            break;
        case WEB_GET_CALL_LOGS:
            host_->EndCallLogFetch();
            break;
        default:
            break;
    }
    ReportAnswer(*operation, ok, value);
    // A reader that ended the session has cancelled the request with the rest; looked up again,
    // so that a request of a later session at the same address is not taken for it.
    if (HttpRequest* still = requests.Find(command)) {
        requests.Remove(still);
    }
}

void ServiceClient::OnEndSession(EndSessionCommand& command) {
    host_->ResetSession();
    host_->ReportResult(true, command.Reason(), CMD_END_SESSION);
}

void ServiceClient::OnSignInOverdue(SignInStep step, bool sent) {
    // Once the request has gone, the session it built is the worker's to reset; before, the
    // sign-in's own thread resets it when it gets to sending.
    if (sent && host_->Post(std::make_unique<CoreCommand>(CMD_ABANDON_SIGN_IN))) {
        return;
    }
    ReportSignInOverdue(step);
}

void ServiceClient::AbandonSignIn() {
    host_->ResetSession();
    if (const std::optional<SignInStep> step = sign_in_.OverdueStep()) {
        ReportSignInOverdue(*step);
    }
}

void ServiceClient::ReportSignInOverdue(SignInStep step) const {
    host_->ReportResult(false, kResultSignInOverdue[static_cast<size_t>(step)], WEB_SIGNIN);
}

}  // namespace torvex
