#pragma once

#include <memory>

#include "calls/call_state.h"
#include "core/contact_store.h"
#include "service/service_answer.h"

namespace torvex {

// The "OM" and "VM" elements, which the sign-in answer and the contact-list refresh both carry.
std::unique_ptr<OfflineMessage> ReadOfflineMessage(const AnswerNode& element);
std::unique_ptr<VoicemailEntry> ReadVoicemailEntry(const AnswerNode& element);

}  // namespace torvex
