// The virus signature updater, started by the program from its own folder after a sign-in when
// the signatures are old: "--silent --database=<folder> --mirror=<address>". It fetches the
// signature files from the mirror and installs them only when they load; it shows nothing, and
// its exit status says whether the signatures were replaced.

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/signature_update.h"

namespace {

// The value of "--name=value" among the arguments; empty when not given.
std::string Option(int argc, char** argv, std::string_view name) {
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.starts_with(prefix)) {
            return std::string(argument.substr(prefix.size()));
        }
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string database = Option(argc, argv, "database");
    const std::string mirror = Option(argc, argv, "mirror");
    if (database.empty() || database.front() != '/' || mirror.empty()) {
        return 2;
    }
    const std::vector<std::string> files(std::begin(torvex::kSignatureFileNames),
                                         std::end(torvex::kSignatureFileNames));
    return torvex::FetchSignatures(mirror, files, database) ? 0 : 1;
}
