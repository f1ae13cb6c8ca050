#include "core/app_core.h"

// TODO(scaffold): the call code takes a peer's call messages here with the calls' own issue;
// until then a call a peer offers is not taken up, and the peer's own timeout ends it.
namespace torvex {

void AppCore::OnCallInvite(const std::string& /*who*/, const std::string& /*key*/,
                           const std::string& /*media*/, const std::string& /*payload*/) {}

void AppCore::OnCallAnswered(const std::string& /*key*/, const std::string& /*media*/) {}

void AppCore::OnPeerCallRejected(const std::string& /*key*/) {}

void AppCore::OnPeerCallEnded(const std::string& /*key*/) {}

}  // namespace torvex
