// The call log the service keeps, its counters, and the answers that change them.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "calls/call_table.h"
#include "foundation/service_time.h"
#include "service/service_answer.h"

namespace torvex {
namespace {

std::unique_ptr<CallLogEntry> ReadCallLog(const AnswerFields& fields) {
    auto entry = std::make_unique<CallLogEntry>();
    FormatServiceTime(fields.Get("M"), entry->time);
    entry->type = fields.Number("T");
    entry->duration = fields.Number("D");
    entry->who = fields.Get("W");
    entry->id = fields.Get("ID");
    return entry;
}

// The counter an entry of the type counts in; null for a type that counts nowhere.
int32_t* CounterOf(CallCounters& counters, int32_t type) {
    switch (type) {
        case kCallOutgoing:
            return &counters.outgoing;
        case kCallIncoming:
            return &counters.incoming;
        case kCallMissed:
            return &counters.missed;
        default:
            return nullptr;
    }
}

}  // namespace

CallCounters CallTable::Counters() const {
    std::lock_guard lock(log_lock_);
    return counters_;
}

std::vector<CallLogEntry> CallTable::CopyCallLogs() const {
    std::lock_guard lock(log_lock_);
    std::vector<CallLogEntry> entries;
    entries.reserve(call_logs_.size());
    for (const auto& entry : call_logs_) {
        entries.push_back(*entry);
    }
    return entries;
}

bool CallTable::CallLogsLoaded() const {
    std::lock_guard lock(log_lock_);
    return call_logs_loaded_ != 0;
}

void CallTable::ReadCallCounters(const AnswerNode& element) {
    std::lock_guard lock(log_lock_);
    element.Walk([this](std::string_view child_name, const AnswerNode& child) {
        if (child_name == "OUTG") {
            counters_.outgoing = child.Number();
        } else if (child_name == "INCM") {
            counters_.incoming = child.Number();
        } else if (child_name == "MISS") {
            counters_.missed = child.Number();
        }
        return true;
    });
}

bool CallTable::ParseAddCallLogResponse(const std::string& answer) {
    return ReadAnswerFamilies(answer, "CLOG", [this](const AnswerFields& fields) {
        auto entry = ReadCallLog(fields);
        std::lock_guard lock(log_lock_);
        if (int32_t* counter = CounterOf(counters_, entry->type)) {
            ++*counter;
        }
        call_logs_.push_front(std::move(entry));
    });
}

bool CallTable::ParseCallLogsResponse(const std::string& answer) {
    std::list<std::unique_ptr<CallLogEntry>> fetched;
    CallCounters counts;
    const bool ok = ReadAnswerFamilies(answer, "CLOG", [&](const AnswerFields& fields) {
        auto entry = ReadCallLog(fields);
        if (int32_t* counter = CounterOf(counts, entry->type)) {
            ++*counter;
        }
        fetched.push_back(std::move(entry));
    });
    if (!ok) {
        return false;
    }
    std::lock_guard lock(log_lock_);
    call_logs_ = std::move(fetched);
    counters_ = counts;
    call_logs_loaded_ = 1;
    return true;
}

bool CallTable::ParseDeleteCallLogResponse(const std::string& answer) {
    return ReadAnswerFamilies(
        answer, "CLOG", [this](const AnswerFields& fields) { RemoveCallLog(fields.Get("ID")); });
}

bool CallTable::ParseDeleteCallLogsResponse(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer) || HasRefusal(document.Root())) {
        return false;
    }
    ClearCallLogs();
    return true;
}

void CallTable::RemoveCallLog(const std::string& id) {
    std::lock_guard lock(log_lock_);
    const auto found = std::find_if(call_logs_.begin(), call_logs_.end(),
                                    [&id](const auto& entry) { return entry->id == id; });
    if (found == call_logs_.end()) {
        return;
    }
    if (int32_t* counter = CounterOf(counters_, (*found)->type)) {
        --*counter;
    }
    call_logs_.erase(found);
}

void CallTable::ClearCallLogs() {
    std::lock_guard lock(log_lock_);
    call_logs_.clear();
    counters_ = CallCounters{};
}

}  // namespace torvex
