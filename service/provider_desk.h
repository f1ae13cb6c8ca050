#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/core_command.h"
#include "foundation/address_profile.h"
#include "foundation/contact_records.h"
#include "service/account_commands.h"
#include "service/service_answer.h"
#include "service/subsystem_host.h"
#include "service/web_operations.h"

namespace torvex {

class CommandTable;
class ProxyUserAgent;

namespace test {
class AppCoreProbe;
}

// SMS and privacy settings of the account.
struct SmsSettings {
    uint8_t allow_sms = 0;
    int32_t provider = -2;  // -2: no provider set
    std::string cell_number;
    std::string other_provider;  // the address of a provider the list does not hold
};

// The user's telephone side of the service: provider accounts and the contacts reached through
// them (the user's changes and their requests; the accounts themselves live in the contact
// book), SMS settings, the SMS providers and sending, the telephone account of the sign-in
// answer, the provider agent's own address and its registration timer.
//
// Its lock guards the SMS settings and providers, the telephone account and the provider
// address. The sign-in answer fills them while it holds the contact lock, so the contact lock
// comes first; the desk never calls its host while it holds its own lock.
class ProviderDesk {
public:
    // What the desk needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // A copy of the contact with that CID (exact); null when there is none.
        virtual std::unique_ptr<ContactRecord> CopyContactByCid(std::string_view cid,
                                                                bool lock) = 0;
        // The id of the group with that name (any case); none when no group has it.
        virtual std::optional<std::string> FindGroupId(std::string_view name) = 0;
        // Starts one request of the service's own operations; reports (false, 999, type) when
        // it cannot start.
        virtual void SendServiceRequest(WebRequestType type, std::string body) = 0;
        // The provider agent; null while none runs.
        virtual ProxyUserAgent* ProviderAgent() = 0;
        // Arms a named timer of the session.
        virtual void ArmTimer(const char* name, uint32_t period_ms) = 0;
    };

    explicit ProviderDesk(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    ProviderDesk(const ProviderDesk&) = delete;
    ProviderDesk& operator=(const ProviderDesk&) = delete;

    // --- The user's changes: each queues a command for the worker ---

    // False when no worker runs, so nothing was queued and no answer will come.
    bool AddProviderAccount(const std::string& provider_id, const std::string& user_name,
                            const std::string& password, bool register_flag);
    bool ModifyProviderAccount(const std::string& account_id, const std::string& user_name,
                               const std::string& password, bool register_flag);
    // Into the group named "Other" (an empty group id when there is none).
    void AddSipContact(const std::string& address, const std::string& account_id);
    void DeleteSipContact(const std::string& contact_id);
    // False without a worker. The stored settings change only with the service's answer.
    bool SetSmsSettings(bool allow, int32_t provider_id, const std::string& cell_number,
                        const std::string& other_provider);
    // False without a worker or when no contact has that CID.
    bool SendSms(const std::string& contact_id, const std::string& message);

    // --- The worker's builders ---

    // Makes the builders and the registration timer's work the handlers of their commands.
    void RegisterCommands(CommandTable& table);

    void SendAddProviderRequest(AddProviderCommand& command);
    void SendModifyProviderRequest(ModifyProviderCommand& command);
    void SendDeleteProviderRequest(DeleteProviderCommand& command);
    void SendAddSipContactRequest(AddSipContactCommand& command);
    void SendDeleteSipContactRequest(DeleteSipContactCommand& command);
    void SendSmsSettingsRequest(SmsSettingsCommand& command);
    void SendSmsRequest(SendSmsCommand& command);

    // CMD_REGISTRATION_TIMER: with value 1, registers the agent's accounts and arms the
    // keep-alive and refresh timers; nothing while no agent runs.
    void OnRegistrationTimer(int32_t value);

    // --- SMS ---

    SmsSettings CopySmsSettings() const;
    // In the answer's order, {-1, "Other"} last once the sign-in answer was read.
    std::vector<std::pair<int32_t, std::string>> SmsProviders() const;
    // The settings answer; false for a refusal ("err") or a broken answer.
    bool ParseSmsSettingsResponse(const std::string& answer);
    static bool ParseSendSmsResponse(const std::string& answer);
    // The sign-in answer's "SMSi" (the settings) and "SMSp" (one provider) elements, and the
    // end of a sign-in answer that was read.
    void ReadSignInSmsSettings(const AnswerNode& element);
    void ReadSignInSmsProvider(const AnswerNode& element);
    void FinishSmsProviders();

    // --- The telephone account and the provider agent's address ---

    // Non-empty when the account can call telephones.
    void SetTelephoneAccount(std::string account);
    std::string TelephoneAccount() const;
    // The telephone account is registered with its provider.
    bool TelephoneRegistered();
    void SetProviderAddress(AddressProfile address);
    AddressProfile ProviderAddress() const;

    // Forgets the session's settings, providers and telephone account.
    void Reset();

private:
    // Tests set up what the sign-in answer would fill.
    friend class test::AppCoreProbe;

    std::unique_ptr<Host> host_;
    mutable std::mutex lock_;
    SmsSettings sms_settings_;
    std::vector<std::pair<int32_t, std::string>> sms_providers_;
    std::string telephone_account_;
    AddressProfile provider_address_;
};

}  // namespace torvex
