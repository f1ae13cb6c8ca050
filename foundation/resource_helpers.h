#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small wrappers around the program's resources and the system's folders and files. They keep
// no state and take no locks.
namespace torvex {

// out receives every byte of the program's resource (NUL bytes kept), or the empty text when
// the program has no such resource.
void LoadResourceText(std::string& out, uint16_t id, std::string_view type);

// A copy of the program's resource that the caller owns; empty when there is no such resource.
std::vector<uint8_t> LoadResourceBytes(uint16_t id, std::string_view type);

// out receives the temporary folder with its closing "/": $TMPDIR, else "/tmp/".
void GetTempFolder(std::string& out);

// out receives the name of the user the program runs as; unchanged when none is known.
void GetLoginUserName(std::string& out);

// True and out = the user's documents folder with its closing "/" when one exists: the one
// the XDG user-dirs file names, else ~/Documents. False, out unchanged, when neither exists.
bool GetMyDocumentsFolder(std::string& out);

// The folder that holds the program's executable, without a closing "/".
std::string GetProgramFolder();

// A file's last-write time in local time.
struct LocalFileTime {
    uint32_t month;
    uint32_t day;
    uint32_t year;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// True and time filled when the file exists; false, time untouched, when it does not.
bool GetFileModifiedTime(const std::string& path, LocalFileTime& time);

}  // namespace torvex
