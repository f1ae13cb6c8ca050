#pragma once

#include <list>
#include <string>

namespace torvex {

// The home or the work half of an address-book entry.
struct ContactBlock {
    std::string phone;
    std::string mobile;
    std::string fax;
    std::string street;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    std::string website;
    std::string email;
    std::string name;
    std::string title;
};

// One entry of the user's address book, kept at the service.
struct AddressBookEntry {
    std::string id;
    std::string nick_name;
    std::string first_name;
    std::string last_name;
    std::string cid;           // a contact of the user, or empty
    std::string linked_login;  // that contact's login
    ContactBlock home;
    ContactBlock work;
};

// One stock of a portfolio with its last quote; only the symbol until the first quote answer.
struct StockQuote {
    std::string symbol;  // upper case
    std::string last_trade;
    std::string at;  // date and time of the last trade
    std::string change;
    std::string open;
    std::string range;  // the day's high and low
    std::string volume;
};

}  // namespace torvex
