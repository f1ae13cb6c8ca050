/*
 * Checks that lookups in a fixed in-memory table match on type together with either a numeric id
 * or a name, and that an entry without bytes is told apart from a missing one.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

namespace torvex::platform {
namespace {

TEST(PackedResourcesTest, FindsByTypeAndIdOrName) {
    static const uint8_t kSkin[] = {'s'};
    static const uint8_t kWave[] = {'w', 'w'};
    // The last two fields are a begin and a past-the-end pointer, so kWave to kWave + 2 yields two
    // bytes, while equal pointers yield a resource that is found with size zero.
    const PackedResource table[] = {
        {"SKIN", "DEFAULTSKIN", 0, kSkin, kSkin + 1},
        {"WAVE", "", 92, kWave, kWave + 2},
        {"WAVE", "", 93, kWave, kWave},  // present but empty
    };
    const PackedResources resources(table);

    auto wave = resources.Find("WAVE", uint16_t{92});
    ASSERT_TRUE(wave);
    EXPECT_EQ(std::string(wave->begin(), wave->end()), "ww");
    auto empty = resources.Find("WAVE", uint16_t{93});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    auto skin = resources.Find("SKIN", "DEFAULTSKIN");
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->size(), 1u);

    EXPECT_FALSE(resources.Find("WAVE", uint16_t{94}));
    EXPECT_FALSE(resources.Find("SKIN", uint16_t{92}));  // the id belongs to another type
    EXPECT_FALSE(resources.Find("SKIN", uint16_t{0}));   // named ones have no id
    EXPECT_FALSE(resources.Find("WAVE", "92"));          // nor numbered ones a name
    EXPECT_FALSE(resources.Find("SKIN", "defaultskin"));
    EXPECT_FALSE(resources.Find("WAVE", ""));
}

}  // namespace
}  // namespace torvex::platform
