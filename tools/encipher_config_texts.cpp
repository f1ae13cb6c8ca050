// Enciphers configuration texts with the built-in configuration key, for the table of built-in
// texts in core/configuration_texts.cpp. Reads "name=value" lines from standard input and prints
// one table row per line; a line with an empty value gives an empty text.
#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/hex_text.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        std::string enciphered;
        if (!value.empty()) {
            torvex::EncryptToHexString(torvex::kDefaultConfigurationKey, value, enciphered);
        }
        std::printf("    {\"%s\", \"%s\"},\n", name.c_str(), enciphered.c_str());
    }
    return 0;
}
