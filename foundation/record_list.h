#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text_helpers.h"

namespace torvex {

// A list that owns its records: removing an element deletes its record.
template <class Record>
using RecordList = std::list<std::unique_ptr<Record>>;

// How a key is compared: byte for byte, or as upper-case copies (ASCII letters only).
enum class KeyCase { kExact, kAny };

inline bool KeysMatch(std::string_view stored, std::string_view wanted, KeyCase key_case) {
    return EqualsNoCase(stored, wanted, key_case == KeyCase::kAny ? 1 : 0);
}

// The first record in list order whose key matches, or null.
template <class Record>
Record* FindRecord(const RecordList<Record>& list, std::string Record::*key, std::string_view value,
                   KeyCase key_case) {
    for (const auto& record : list) {
        if (KeysMatch(record.get()->*key, value, key_case)) {
            return record.get();
        }
    }
    return nullptr;
}

// Puts the record in front unless one with the same key (byte for byte) is stored already; the
// record that comes again is dropped.
template <class Record>
void InsertIfNew(RecordList<Record>& list, std::unique_ptr<Record> record,
                 std::string Record::*key) {
    for (const auto& stored : list) {
        if (stored.get()->*key == record.get()->*key) {
            return;
        }
    }
    list.push_front(std::move(record));
}

// Removes and deletes the first record whose key matches; false when none does.
template <class Record>
bool RemoveRecord(RecordList<Record>& list, std::string Record::*key, std::string_view value,
                  KeyCase key_case) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (KeysMatch((*it).get()->*key, value, key_case)) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace torvex
