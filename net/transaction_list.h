#pragma once

#include <list>
#include <memory>
#include <string>

namespace torvex {

// The transaction lists of the user agents: shared transactions, newest last, known by Call-ID.
// The agent holds its transaction lock around each call.

// The first transaction with the Call-ID, or null.
template <class Transaction>
std::shared_ptr<Transaction> FindByCallId(const std::list<std::shared_ptr<Transaction>>& list,
                                          const std::string& call_id) {
    for (const std::shared_ptr<Transaction>& transaction : list) {
        if (transaction->CallId() == call_id) {
            return transaction;
        }
    }
    return nullptr;
}

// Takes the first transaction with the Call-ID off the list.
template <class Transaction>
void EraseByCallId(std::list<std::shared_ptr<Transaction>>& list, const std::string& call_id) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->CallId() == call_id) {
            list.erase(it);
            return;
        }
    }
}

}  // namespace torvex
