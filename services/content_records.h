#pragma once

#include <list>
#include <string>

namespace torvex {

// TODO(scaffold): the records of address book and stocks. Their own issue replaces these; the
// core's reset only empties them.
struct AddressBookEntry {
    std::string id;
};
struct StockQuote {
    std::string symbol;
};

}  // namespace torvex
