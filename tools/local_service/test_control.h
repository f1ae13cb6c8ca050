#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "tools/local_service/database.h"
#include "tools/local_service/service.h"

namespace torvex::local_service {

// The prefix of a queued answer that is given as it is: "answer:<torvex>...</torvex>".
inline constexpr std::string_view kAnswerDemand = "answer:";

// The paths that tests use to arrange and inspect the service, below "/_control/":
//   reset                       forget every account and everything they own
//   account   login, password, first, last, aid     a new account; answers its AID
//   link      a, b              make two accounts contacts of each other
//   queue     operation, answer the next answer of that operation (by configuration name):
//                               err, SessionInvalid, empty, delay:MS, ForceUpgrade, NewVersion,
//                               or answer:DOCUMENT, that inner document as it is
//   reports   ?kind=K           the report log of one kind, one "account text" line each
//   session   ?login=L          "presence sid" of the account's session, or "0 "
//   counts    ?login=L          the account's rows: contacts, requests sent and received,
//                               offline messages, voicemails, pictures, call logs, address
//                               entries, groups
class TestControl {
public:
    TestControl(Database& db, std::map<std::string, std::deque<std::string>, std::less<>>& demands)
        : db_(db), demands_(demands) {}

    HttpAnswer Handle(const HttpCall& call);

private:
    Database& db_;
    std::map<std::string, std::deque<std::string>, std::less<>>& demands_;
};

}  // namespace torvex::local_service
