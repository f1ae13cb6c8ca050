#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvex {

class SipMessage;

// What ties an answer to the client transaction of its request (RFC 3261 17.1.3): the branch of
// the top Via and the CSeq method; with the Call-ID and CSeq number beside them, requests without
// a branch stay apart too.
std::string ClientTransactionKey(std::string_view branch, std::string_view call_id,
                                 std::string_view cseq_number, std::string_view cseq_method);
// The same, of a message as oSIP read it.
std::string ClientTransactionKey(const SipMessage& message);

struct AnswerKey {
    int status = 0;
    std::string key;  // ClientTransactionKey
};

// The status code and client transaction key of an answer, read from its text alone, for the
// plainest answers: a status line "SIP/2.0 NNN reason"; a head of lines ended by CR LF, none
// continued, up to an empty line; the Via, Call-ID and CSeq headers under those names (any other
// spelling of them, the compact ones included, and a blank in any name are refused); the first
// Via line holding one Via, its parameters without blanks, quotes or comments, at most one of
// them named like "branch" and that one "branch=value"; one Call-ID without "@"; one CSeq
// "number method" of another method than INVITE. Nullopt for any other text. Where oSIP reads
// the text at all, it reads the same status and key from it.
std::optional<AnswerKey> ReadAnswerKey(std::string_view text);

}  // namespace torvex
