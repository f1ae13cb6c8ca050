// The readers the answer dispatcher finds for the small answers of the account: profile,
// password and e-mail.

#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "service/service_answer.h"

namespace torvex {

void RegisterServiceAnswerReaders(WebAnswerTable& table) {
    table.Register(WEB_UPDATE_PROFILE, [](const WebAnswer& answer, int32_t& code) {
        return AppCore::ParseUpdateProfileResponse(answer.text, code);
    });
    table.Register(WEB_CHANGE_PASSWORD, [](const WebAnswer& answer, int32_t& flag) {
        uint8_t old_password_wrong = 0;
        const bool ok = AppCore::ParseChangePasswordResponse(answer.text, old_password_wrong);
        flag = old_password_wrong;
        return ok;
    });
    // The service's answer decides, not the fact that one came: a refused e-mail is a failure.
    table.Register(WEB_SEND_EMAIL, [](const WebAnswer& answer, int32_t&) {
        ServiceAnswer document;
        return document.Parse(answer.text) && !HasRefusal(document.Root());
    });
}

}  // namespace torvex
