#include "tests/support/test_signatures.h"

#include <fstream>

#include "foundation/hex_text.h"

namespace torvex::test {

std::string EicarText() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" +
           "TEST-FILE!$H+H*";
}

void WriteEicarSignature(const std::filesystem::path& folder) {
    const std::string text = EicarText();
    std::string hex(text.size() * 2 + 1, '\0');
    BytesToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size(), hex.data());
    hex.pop_back();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "marker.ndb") << "Torvex.Test.Marker:0:*:" << hex << "\n";
}

}  // namespace torvex::test
