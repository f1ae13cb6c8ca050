// The steps of the scenarios that fill in a page's form in a screen's window (its fields by their
// borders, its links by their colours) and read back what the service took.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/foundation/text_helpers.h"
#include "tests/e2e/running_copy.h"
#include "tests/local_service/local_service_process.h"
#include "tests/support/ui_driver.h"
#include "tools/local_service/form_fields.h"

namespace torvex::e2e {

// The pages' header and a focused field's border; the border of the other fields.
constexpr uint32_t kHeaderBlue = 0x3A5FA8;
constexpr uint32_t kFormBorder = 0x9FB0DC;

// The top border of the n-th field (from 0) of the area, row by row from the top, of those not
// focused.
inline std::optional<platform::ScreenPoint> NthField(platform::Rect area, int n) {
    for (int field = 0;; ++field) {
        const std::optional<platform::ScreenPoint> top = driver::FindColour(area, kFormBorder);
        if (!top || field == n) {
            return top;
        }
        // Past the field's bottom border.
        const std::optional<platform::ScreenPoint> bottom =
            driver::FindColour({top->x + 10, top->y + 1, top->x + 11, area.bottom}, kFormBorder);
        if (!bottom) {
            return std::nullopt;
        }
        area.top = bottom->y + 1;
    }
}

// Clicks into the field whose top border `find` gives until the border shows the focus: the
// page takes keys and clicks in separate queues, so keys typed before it does could reach no
// field; a click that a busy machine lost is made again.
inline void FocusField(const std::function<std::optional<platform::ScreenPoint>()>& find) {
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        // Looked for again each time: a page built anew meanwhile may show it elsewhere.
        std::optional<platform::ScreenPoint> field;
        ASSERT_TRUE(driver::RunUntil([&] { return (field = find()).has_value(); }, 30s))
            << "the page shows no such field";
        const platform::ScreenPoint border{field->x + 12, field->y};
        ASSERT_TRUE(driver::Click({field->x + 20, field->y + 10}));
        focused = driver::RunUntil(
            [&] {
                return driver::FindColour({border.x, border.y, border.x + 1, border.y + 1},
                                          kHeaderBlue, 8)
                    .has_value();
            },
            10s);
    }
    ASSERT_TRUE(focused) << "the field took no focus";
}

// Clicks the first patch of that colour (within the tolerance) in the area, that far right and
// down of its first point, until `done`.
inline bool ClickInAreaUntil(const platform::Rect& area, uint32_t colour, int tolerance, int dx,
                             int dy, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::optional<platform::ScreenPoint> patch;
        driver::RunUntil(
            [&] { return (patch = driver::FindColour(area, colour, tolerance)).has_value(); }, 20s);
        if (!patch || !driver::Click({patch->x + dx, patch->y + dy})) {
            return false;
        }
        if (driver::RunUntil(done, 20s)) {
            return true;
        }
    }
    return false;
}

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
