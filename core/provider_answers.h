#pragma once

#include <memory>
#include <string>

namespace torvex {

class CallTable;
class ContactBook;
class EventOutlet;
class ProviderDesk;
class ProxyUserAgent;
class WebAnswerTable;

// The service's answers about the user's provider accounts, the contacts reached through them and
// SMS: they change the contact book, tell the provider agent, end the calls of a removed contact
// and tell the user interface. Worker thread.
class ProviderAnswers {
public:
    // agent is the session's provider agent, null outside a session; every reference must outlive
    // this object.
    ProviderAnswers(ContactBook& contacts, const std::unique_ptr<ProxyUserAgent>& agent,
                    CallTable& calls, ProviderDesk& desk, EventOutlet& events)
        : contacts_(contacts), agent_(agent), calls_(calls), desk_(desk), events_(events) {}

    ProviderAnswers(const ProviderAnswers&) = delete;
    ProviderAnswers& operator=(const ProviderAnswers&) = delete;

    // Makes the answers below, and the SMS answers the provider desk reads, the readers of
    // their operations.
    void RegisterAnswers(WebAnswerTable& table);

    // False for a refusal ("err"), a broken answer or one without a root. What came before a
    // refusal has taken effect.
    bool ParseAddProviderResponse(const std::string& answer);
    bool ParseModifyProviderResponse(const std::string& answer);
    bool ParseDeleteProviderResponse(const std::string& answer);
    bool ParseAddSipContactResponse(const std::string& answer);
    bool ParseDeleteSipContactResponse(const std::string& answer);

private:
    ContactBook& contacts_;
    const std::unique_ptr<ProxyUserAgent>& agent_;
    CallTable& calls_;
    ProviderDesk& desk_;
    EventOutlet& events_;
};

}  // namespace torvex
