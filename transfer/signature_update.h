#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/date_time.h"

namespace torvex {

// The program that refreshes the virus signatures, in the program's own folder; it is started
// with "--silent", the signature folder and the mirror, and nobody waits for it.
inline constexpr char kSignatureUpdaterName[] = "torvex-sigupdate";
// The signature file whose date tells the signatures' age.
inline constexpr char kDailySignatureFile[] = "daily.cvd";
inline constexpr int kSignatureMaxAgeDays = 3;

// The folder holds at least one file: signatures that the updater keeps current.
bool HoldsSignatures(const std::string& signature_folder);

// The daily signature file of the folder is missing, or its local date lies kSignatureMaxAgeDays
// or more days before today's.
bool SignaturesNeedUpdate(const std::string& signature_folder, const SystemTime& today);

// Moves the signature files that an update fetched into the staging folder over those of the
// signature folder, only when the staged set loads into a fresh engine by itself; a set that does
// not load leaves the signature folder as it was. The staging folder is removed either way. False
// when nothing was installed.
bool InstallStagedSignatures(const std::string& staging_folder,
                             const std::string& signature_folder);

// The signature files that an update fetches from the mirror, and the largest file taken.
inline constexpr const char* kSignatureFileNames[] = {"main.cvd", "daily.cvd", "bytecode.cvd"};
inline constexpr std::size_t kMaxSignatureFileBytes = std::size_t{512} << 20;

// Fetches each named file from the mirror, an http or https address followed by "/" and the
// name, into a staging folder beside the signature folder, and installs the set when it loads
// (InstallStagedSignatures). False, the signatures as they were, when a name is no plain file
// name, a file cannot be fetched whole or the set does not load.
bool FetchSignatures(const std::string& mirror, const std::vector<std::string>& files,
                     const std::string& signature_folder);

// Starts the updater of the program's folder when the signatures need it, with the folder and
// the mirror; false when they do not or it cannot be started.
bool UpdateSignatures(const std::string& program_folder, const std::string& signature_folder,
                      const std::string& mirror, const SystemTime& today);

}  // namespace torvex
