/*
 * Checks how ReadDisplaySettings turns registry values into sharing settings. Each case writes its
 * values under the settings key of a registry kept in a temporary folder, reads them back and
 * compares the whole result.
 */
#include "deskshare/ds_display_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file_registry.h"
#include "tests/support/temp_folder.h"

namespace torvex {
namespace {

using Values = std::vector<std::pair<const char*, platform::RegData>>;

// The terminating zero is part of the stored data, so "800" takes four bytes.
platform::RegData Text(const std::string& text) {
    return {platform::RegType::kString, text + '\0'};
}

TEST(DSDisplaySettingsTest, ValuesOfTheKeyGiveTheSettings) {
    struct Case {
        const char* name;
        Values values;
        platform::SharingSettings expected;
    };
    // The length is given because the bytes contain zeros, at which a plain literal would end. As
    // a little-endian number they are 800, a good width, so only the type can be the reason for
    // refusing it.
    const platform::RegData dword{platform::RegType::kDword, std::string("\x20\x03\0\0", 4)};
    // Width and height count only as a pair: if either is missing or unusable, both stay 0.
    // OptimizeDesktop switches on all four items; without it each item follows its own value, and
    // "Y", "y" and "Yes" all mean yes.
    const Case cases[] = {
        {"nothing configured", {}, {}},
        {"a resolution", {{"ResWidth", Text("800")}, {"ResHeight", Text("600")}}, {800, 600}},
        {"a width of 0", {{"ResWidth", Text("0")}, {"ResHeight", Text("600")}}, {}},
        {"a width that is no string", {{"ResWidth", dword}, {"ResHeight", Text("600")}}, {}},
        {"no height", {{"ResWidth", Text("800")}}, {}},
        {"a width out of range", {{"ResWidth", Text("70000")}, {"ResHeight", Text("600")}}, {}},
        {"optimised", {{"OptimizeDesktop", Text("yes")}}, {0, 0, true, true, true, true}},
        {"not optimised, one item off",
         {{"OptimizeDesktop", Text("no")}, {"DisableWallpaper", Text("Y")}},
         {0, 0, true, false, false, false}},
        {"each item by itself",
         {{"DisablePattern", Text("y")},
          {"DisableFontSmoothing", Text("Yes")},
          {"DisableFullWindowDrag", Text("n")}},
         {0, 0, false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        platform::FileRegistry registry(folder.Path());
        // The key exists even when a case has no values, so the first case reads an empty key, not
        // a missing one.
        ASSERT_TRUE(registry.CreateKey(kDisplaySettingsKey));
        for (const auto& [name, data] : c.values) {
            ASSERT_TRUE(registry.SetValue(kDisplaySettingsKey, name, data));
        }
        EXPECT_EQ(ReadDisplaySettings(registry), c.expected);
    }
}

}  // namespace
}  // namespace torvex
