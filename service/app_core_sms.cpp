// The user's SMS settings and SMS sent through the service.

#include <memory>
#include <mutex>
#include <string>

#include "core/app_core.h"
#include "service/account_commands.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {

bool AppCore::SetSmsSettings(bool allow, int32_t provider_id, const std::string& cell_number,
                             const std::string& other_provider) {
    if (!worker_) {
        return false;
    }
    auto command = std::make_unique<SmsSettingsCommand>();
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    command->allow = allow ? 1 : 0;
    command->provider_id = provider_id;
    command->cell_number = cell_number;
    command->other_provider = other_provider;
    worker_->Post(std::move(command));
    return true;
}

bool AppCore::SendSms(const std::string& contact_id, const std::string& message) {
    if (!worker_) {
        return false;
    }
    auto command = std::make_unique<SendSmsCommand>();
    {
        const ContactBook::Reader contacts = contacts_.Read();
        const ContactRecord* contact = contacts.FindContactByCid(contact_id);
        if (contact == nullptr) {
            return false;
        }
        command->contact_aid = contact->aid;
    }
    command->sid = own_profile_.sid;
    command->aid = own_profile_.aid;
    command->message = message;
    worker_->Post(std::move(command));
    return true;
}

// The sign-in answer writes the settings under the contact lock too.
SmsSettings AppCore::CopySmsSettings() {
    const ContactBook::Writer guard = contacts_.Write();
    return sms_settings_;
}

void AppCore::SendSmsSettingsRequest(SmsSettingsCommand& command) {
    SendServiceRequest(WEB_SET_SMS_SETTINGS, SmsSettingsForm(command));
}

void AppCore::SendSmsRequest(SendSmsCommand& command) {
    SendServiceRequest(WEB_SEND_SMS, SendSmsForm(command));
}

bool AppCore::ParseSmsSettingsResponse(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    // The contact lock guards the SMS settings until they have a class of their own.
    const ContactBook::Writer guard = contacts_.Write();
    return document.Root().Walk([this](std::string_view name, const AnswerNode& element) {
        if (name == "err") {
            return false;
        }
        if (name == "SMS") {
            element.Walk([this](std::string_view field, const AnswerNode& child) {
                if (field == "PID") {
                    sms_settings_.provider = child.Number();
                } else if (field == "CN") {
                    sms_settings_.cell_number = child.Value();
                } else if (field == "ALW") {
                    // This answer knows only "1"; the sign-in answer writes "true".
                    sms_settings_.allow_sms = child.IsWord("1") ? 1 : 0;
                } else if (field == "OP") {
                    sms_settings_.other_provider = child.Value();
                }
                return true;
            });
        }
        return true;
    });
}

bool AppCore::ParseSendSmsResponse(const std::string& answer) {
    ServiceAnswer document;
    return document.Parse(answer) && !HasRefusal(document.Root());
}

}  // namespace torvex
