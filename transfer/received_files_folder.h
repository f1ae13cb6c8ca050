#pragma once

#include <string>

namespace torvex {

// The folder received files are written to, made when it is missing, its text ending with "/":
// the folder the user named in the preferences (an absolute path), else the program's own folder
// "torvex Received Files" in the desktop's download folder, kept owner-only. A folder the user
// named keeps the mode it has.
std::string PrepareReceivedFilesFolder(const std::string& named);

// The program's own folder for received files, "torvex Received Files" in the desktop's download
// folder (which is the home folder when the desktop names none), without a trailing "/": where
// files go while the user names no folder. Not made here.
std::string DefaultReceivedFilesFolder();

}  // namespace torvex
