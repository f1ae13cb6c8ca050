#pragma once

#include <filesystem>
#include <string>

namespace torvex::test {

// The anti-virus test text of the EICAR standard, put together here so that no file of the
// repository holds it whole.
std::string EicarText();

// Writes a signature database into the folder, made if missing, whose one signature matches the
// EICAR text anywhere in a file.
void WriteEicarSignature(const std::filesystem::path& folder);

}  // namespace torvex::test
