#pragma once

#include <span>
#include <string>
#include <string_view>

#include "services/content_records.h"

namespace torvex {

// One element of an address-book vocabulary and the text of the entry it fills: a field of the
// entry itself, or a field of its home or work block.
struct AddressField {
    std::string_view name;
    std::string AddressBookEntry::*entry_field;
    ContactBlock AddressBookEntry::*block;
    std::string ContactBlock::*block_field;
};

// Sets the field the element names; a name outside the vocabulary sets nothing.
inline void SetAddressField(std::span<const AddressField> vocabulary, std::string_view name,
                            const std::string& value, AddressBookEntry& entry) {
    for (const AddressField& field : vocabulary) {
        if (field.name == name) {
            (field.entry_field != nullptr ? entry.*field.entry_field
                                          : entry.*field.block.*field.block_field) = value;
            return;
        }
    }
}

}  // namespace torvex
