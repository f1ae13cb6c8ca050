#pragma once

#include <cstdint>
#include <string>

#include "foundation/contact_records.h"

namespace torvex {

// The profile answer: code 0 or 1 for the service's numbered refusals, else left alone.
bool ParseUpdateProfileResponse(const std::string& answer, int32_t& result_code);
// The password answer; old_password_wrong is only ever set.
bool ParseChangePasswordResponse(const std::string& answer, uint8_t& old_password_wrong);
// The public-address answer: nat_ip is the text between <NatIP> and </NatIP> as it stands.
bool ParsePublicIpResponse(const std::string& answer, std::string& nat_ip);

struct AnswerFields;

// A provider account ("PRV") and a provider contact ("OCTS"), as the answers to their requests
// and the sign-in answer give them: absent children leave their fields empty, and only "1" sets
// the register flag.
ProviderAccount ReadProviderAccount(const AnswerFields& fields);
SipContact ReadSipContact(const AnswerFields& fields);

}  // namespace torvex
