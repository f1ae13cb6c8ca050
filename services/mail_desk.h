#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "commands/command_codes.h"
#include "commands/core_command.h"
#include "service/service_session.h"
#include "service/subsystem_host.h"

namespace torvex {

// CMD_SEND_EMAIL: a mail to contacts, whom the service knows by their account ids.
class SendEmailCommand : public CoreCommand {
public:
    SendEmailCommand() : CoreCommand(CMD_SEND_EMAIL) {}

    ServiceSession session;
    std::string to;  // "aid,aid,"
    std::string cc;
    std::string subject;
    std::string message;
};

// Every id of the set, in set order, each followed by ","; empty for an empty set.
std::string RecipientsText(const std::set<std::string>& account_ids);
// The e-mail form, fields in the service's order, values percent-encoded.
std::string SendEmailForm(const SendEmailCommand& command);

// E-mail to contacts through the service: the poster and the worker's request. The service
// delivers the mail; the sender is the signed-in account.
class MailDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // A configuration text, deciphered: the service address and an operation's path.
        virtual std::string ConfigurationText(std::string_view name) const = 0;
    };

    explicit MailDesk(Host& host) : host_(host) {}

    MailDesk(const MailDesk&) = delete;
    MailDesk& operator=(const MailDesk&) = delete;

    // On the user-interface thread; false and nothing queued without a worker.
    bool RequestSend(const std::set<std::string>& to, const std::set<std::string>& cc,
                     const std::string& subject, const std::string& message);
    // On the worker; a request that cannot start reports (false, 999, 44).
    void Send(SendEmailCommand& command);

private:
    Host& host_;
};

}  // namespace torvex
