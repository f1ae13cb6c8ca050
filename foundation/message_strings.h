#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace torvex {

// Numbered user-visible texts ("10002|Connected to %1"), one table per process.
using StringTable = std::map<int32_t, std::string>;

// Adds the entries of a string-table text to table, one "id|text" entry per line. An id already
// in the table keeps its text, so the first of two lines with one id wins.
void ParseStringTable(const std::string& text, StringTable& table);

// Fills the process's table from the program's "STRINGS" resource. Called once at start-up
// before any other thread exists; lookups afterwards take no lock because nothing writes.
void LoadStrings();

// Empties the process's table. Called once at exit, after the other threads have ended.
void FreeStrings();

// out receives the text stored under id, or the empty text when the table has none.
void LookupString(int32_t id, std::string& out);

// The text of id (empty when absent), with every "%1", then "%2", then "%3" replaced by the
// values given. Each replacement runs over the result of the one before, so a "%2" that p1 brings
// in is replaced by p2 as well.
std::string GetString(int32_t id);
std::string GetString(int32_t id, const std::string& p1);
std::string GetString(int32_t id, const std::string& p1, const std::string& p2);
std::string GetString(int32_t id, const std::string& p1, const std::string& p2,
                      const std::string& p3);

std::string GetEmptyString();

}  // namespace torvex
