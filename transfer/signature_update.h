#pragma once

#include <string>

#include "core/foundation/date_time.h"

namespace torvex {

// The program that refreshes the virus signatures, in the program's own folder; it is started
// with "--silent" and the signature folder, and nobody waits for it.
inline constexpr char kSignatureUpdaterName[] = "torvex-sigupdate";
// The signature file whose date tells the signatures' age.
inline constexpr char kDailySignatureFile[] = "daily.cvd";
inline constexpr int kSignatureMaxAgeDays = 3;

// The daily signature file of the folder is missing, or its local date lies kSignatureMaxAgeDays
// or more days before today's.
bool SignaturesNeedUpdate(const std::string& signature_folder, const SystemTime& today);

// Moves the signature files that an update fetched into the staging folder over those of the
// signature folder, only when the staged set loads into a fresh engine by itself; a set that does
// not load leaves the signature folder as it was. The staging folder is removed either way. False
// when nothing was installed.
bool InstallStagedSignatures(const std::string& staging_folder,
                             const std::string& signature_folder);

// Starts the updater of the program's folder when the signatures need it; false when they do not
// or it cannot be started.
bool UpdateSignatures(const std::string& program_folder, const std::string& signature_folder,
                      const SystemTime& today);

}  // namespace torvex
