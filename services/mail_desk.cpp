/*
 * Turns a mail the user writes into a queued command, and that command into a web request.
 * RequestSend gathers the session ids, recipients and text into the command and posts it through
 * the host. Send later builds the form from that command alone and starts the request.
 */
#include "services/mail_desk.h"

#include <utility>

#include "commands/report_callbacks.h"
#include "foundation/configuration_texts.h"
#include "service/form_body.h"

namespace torvex {
namespace {

// The mail tool the service expects every mail to name.
constexpr std::string_view kMailToolId = "TORVEXMAILTOOL";

}  // namespace

// Every id is followed by a comma, the last one too: "12" and "34" give "12,34,". The set leaves
// no duplicates and fixes the order; an empty set gives an empty text.
std::string RecipientsText(const std::set<std::string>& account_ids) {
    std::string text;
    for (const std::string& aid : account_ids) {
        text += aid + ",";
    }
    return text;
}

// The sender is given as the session's account id, and the "SMTPServer" field is sent empty.
std::string SendEmailForm(const SendEmailCommand& command) {
    return FormBody()
        .Add("sid", command.session.sid)
        .Add("SMTPServer", "")
        .Add("FromAddress", command.session.aid)
        .Add("ToAddress", command.to)
        .Add("CcAddress", command.cc)
        .Add("Subject", command.subject)
        .Add("EmailMessage", command.message)
        .Add("tid", kMailToolId)
        .Text();
}

bool MailDesk::RequestSend(const std::set<std::string>& to, const std::set<std::string>& cc,
                           const std::string& subject, const std::string& message) {
    auto command = std::make_unique<SendEmailCommand>();
    command->session = host_.SessionIds();
    command->to = RecipientsText(to);
    command->cc = RecipientsText(cc);
    command->subject = subject;
    command->message = message;
    return host_.Post(std::move(command));
}

void MailDesk::Send(SendEmailCommand& command) {
    WebRequestSpec spec;
    spec.type = WEB_SEND_EMAIL;
    spec.url = host_.ConfigurationText(kConfigServiceAddress) +
               host_.ConfigurationText(FindWebOperation(WEB_SEND_EMAIL)->paths[0]);
    spec.body = SendEmailForm(command);
    // Only a request that could not be started is reported here.
    if (!host_.StartRequest(std::move(spec))) {
        host_.ReportResult(false, kResultNeverStarted, WEB_SEND_EMAIL);
    }
}

}  // namespace torvex
