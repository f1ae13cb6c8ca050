// The pages of a PDF file that a test printed into, read back as pictures.

#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace torvex::test {

// Every page of the file drawn at that resolution on white; empty when the file is no PDF.
std::vector<platform::Bitmap> ReadPdfPages(const std::filesystem::path& file, double dots_per_inch);
// The text of every page; empty when the file is no PDF.
std::vector<std::string> ReadPdfTexts(const std::filesystem::path& file);

}  // namespace torvex::test
