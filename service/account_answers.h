#pragma once

#include <cstdint>
#include <string>

namespace torvex {

// The profile answer: code 0 or 1 for the service's numbered refusals, else left alone.
bool ParseUpdateProfileResponse(const std::string& answer, int32_t& result_code);
// The password answer; old_password_wrong is only ever set.
bool ParseChangePasswordResponse(const std::string& answer, uint8_t& old_password_wrong);
// The public-address answer: nat_ip is the text between <NatIP> and </NatIP> as it stands.
bool ParsePublicIpResponse(const std::string& answer, std::string& nat_ip);

}  // namespace torvex
