#pragma once

#include "foundation/contact_records.h"
#include "service/service_answer.h"

namespace torvex {

// The contact element (CT and its kin): every text empty, every number 0 and every flag false,
// then each known child sets its field; an IP or NatIP that is missing or not a numeric IPv4
// address reads as "0.0.0.0", no address. Reachability and the picture file are not the service's
// to say.
ContactRecord ReadContact(const AnswerNode& element);

// A contact request (IR, RR) by the same rules; RID is the request's id.
ContactRequest ReadContactRequest(const AnswerNode& element);

// A group (GP): GID and GroupName.
ContactGroup ReadGroup(const AnswerNode& element);

}  // namespace torvex
