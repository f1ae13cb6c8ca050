// The steps of the scenarios that fill in a page's form in a screen's window and read back what
// the service took.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/ui_driver.h"
#include "tools/local_service/form_fields.h"

namespace torvex::e2e {

// The pages' header, and the border of their fields.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kFormBorder = 0x9FB0DC;

// The bodies the service took for that operation (or content page), oldest first.
inline std::vector<std::string> BodiesOf(const test::LocalServiceProcess& service,
                                         const std::string& operation) {
    std::istringstream lines(service.ControlGet("requests?operation=" + operation));
    std::vector<std::string> bodies;
    for (std::string line; std::getline(lines, line);) {
        bodies.push_back(line);
    }
    return bodies;
}

// The keys of a form body in their order, and the value of one of them as sent.
inline std::vector<std::string> KeysOf(const std::string& body) {
    std::vector<std::string> pairs;
    SplitString(pairs, body.c_str(), '&');
    std::vector<std::string> keys;
    for (const std::string& pair : pairs) {
        keys.push_back(pair.substr(0, pair.find('=')));
    }
    return keys;
}
inline std::string ValueOf(const std::string& body, const std::string& key) {
    std::vector<std::string> pairs;
    SplitString(pairs, body.c_str(), '&');
    for (const std::string& pair : pairs) {
        if (pair.starts_with(key + "=")) {
            return local_service::PercentDecode(pair.substr(key.size() + 1)).value_or("");
        }
    }
    return {};
}

}  // namespace torvex::e2e
