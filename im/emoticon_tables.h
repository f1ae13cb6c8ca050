#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace torvex {

// One row of a built-in table.
struct EmoticonRow {
    const char* code;  // null in the sound table
    int32_t id;
    const char* name;  // null in the other networks' tables
};

// The rows of the built-in tables (without the row {nullptr, -1, nullptr} that ends each in
// memory): the own network's 52 emoticons (ids 12000 to 12051, in alphabetical order of their
// names) and 20 sound emoticons (ids 13000 to 13019); the emoticon lists of Yahoo (88 rows, ids
// 12054 to 12057 unused), MSN (68) and AOL (16). Google Talk has none.
std::span<const EmoticonRow> EmoticonTable();
std::span<const EmoticonRow> SoundTable();
std::span<const EmoticonRow> YahooEmoticonTable();
std::span<const EmoticonRow> MsnEmoticonTable();
std::span<const EmoticonRow> AolEmoticonTable();

// An entry of the emoticon maps; a sound has no code, and its label is its name.
struct EmoticonInfo {
    std::string code;
    int32_t id = 0;
    std::string label;

    bool operator==(const EmoticonInfo&) const = default;
};

// The process's map from each own emoticon's code (in byte order) to {code, id, name + two
// blanks + code}, and its map from each sound's id to {"", id, name}. Built on first use, never
// changed; any thread.
const std::map<std::string, EmoticonInfo>& GetEmoticonMap();
const std::map<int32_t, EmoticonInfo>& GetSoundMap();

}  // namespace torvex
