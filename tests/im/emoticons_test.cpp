#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/resource_helpers.h"
#include "im/emoticon_tables.h"
#include "im/ui/im_emoticon_picker.h"
#include "im/ui/picture_button_popup.h"
#include "platform/headless/headless_ui_toolkit.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;

// The positions of the buttons after which a new row begins.
std::vector<std::size_t> RowEnds(const std::vector<platform::PopupButton>& buttons) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].row_ends) {
            ends.push_back(i);
        }
    }
    return ends;
}

TEST(EmoticonTablesTest, TheMapsHoldTheOwnEmoticonsAndSounds) {
    const auto& emoticons = GetEmoticonMap();
    const auto& sounds = GetSoundMap();
    ASSERT_EQ(emoticons.size(), 52u);
    ASSERT_EQ(sounds.size(), 20u);
    EXPECT_EQ(emoticons.at(":)"), (EmoticonInfo{":)", 12042, "Smiling  :)"}));
    EXPECT_EQ(emoticons.begin()->first, "!)");  // in byte order of the codes
    EXPECT_EQ(sounds.at(13011), (EmoticonInfo{"", 13011, "Have A Nice Day"}));
    // Ids follow the table order; the tables hold the rows their pickers show.
    for (std::size_t r = 0; r < EmoticonTable().size(); ++r) {
        EXPECT_EQ(EmoticonTable()[r].id, 12000 + static_cast<int32_t>(r));
    }
    EXPECT_EQ(YahooEmoticonTable().size(), 88u);
    EXPECT_EQ(MsnEmoticonTable().size(), 68u);
    EXPECT_EQ(AolEmoticonTable().size(), 16u);
    EXPECT_STREQ(YahooEmoticonTable()[8].code, ":\">");
    EXPECT_STREQ(YahooEmoticonTable()[73].code, ":-\"");
    EXPECT_STREQ(AolEmoticonTable()[3].code, ":-\\");
}

TEST(EmoticonPopupsTest, TheOwnPopupsLayTheirButtonsOutInRows) {
    platform::HeadlessUiToolkit toolkit;
    std::vector<uint32_t> chosen;
    EmoticonPopup emoticons;
    SoundPopup sounds;
    ASSERT_TRUE(emoticons.Create(toolkit, nullptr, [&](uint32_t c) { chosen.push_back(c); }));
    ASSERT_TRUE(sounds.Create(toolkit, nullptr, [&](uint32_t c) { chosen.push_back(c); }));

    EXPECT_THAT(RowEnds(sounds.Buttons()), ElementsAre(5u, 10u, 15u));
    EXPECT_EQ(sounds.Buttons()[7].command, 13007u);
    EXPECT_EQ(sounds.Buttons()[7].tooltip, "Laughing Man");
    EXPECT_THAT(RowEnds(emoticons.Buttons()), ElementsAre(8u, 16u, 24u, 32u, 40u, 48u));
    EXPECT_EQ(emoticons.Buttons()[42].tooltip, "Smiling  :)");
    EXPECT_EQ(emoticons.Buttons()[42].picture, 42);

    const auto& emoticon_window = *toolkit.button_popups[0];
    EXPECT_EQ(emoticon_window.layout.title, "qExcon Popup");
    EXPECT_EQ(emoticon_window.layout.width, 210);
    EXPECT_EQ(emoticon_window.layout.height, 178);
    EXPECT_EQ(emoticon_window.layout.strip.width, 988);
    EXPECT_EQ(toolkit.button_popups[1]->layout.title, "qDumdum Popup");
    EXPECT_EQ(toolkit.button_popups[1]->layout.strip.width, 560);
    EXPECT_EQ(toolkit.button_popups[1]->layout.strip.height, 36);

    // Hidden until the owner shows it; a chosen button's command goes to the owner.
    EXPECT_FALSE(toolkit.button_popups[0]->Press(12042));
    emoticons.Window()->Show(true);
    EXPECT_TRUE(toolkit.button_popups[0]->first_button_focused);
    EXPECT_TRUE(toolkit.button_popups[0]->Press(12042));
    sounds.Window()->Show(true);
    EXPECT_TRUE(toolkit.button_popups[1]->Press(13019));
    EXPECT_THAT(chosen, ElementsAre(12042u, 13019u));
}

TEST(EmoticonPopupsTest, AButtonPictureLiesOnTheBackgroundWithoutTheTransparentColour) {
    platform::HeadlessUiToolkit toolkit;
    EmoticonPopup emoticons;
    ASSERT_TRUE(emoticons.Create(toolkit, nullptr, [](uint32_t) {}));
    const auto smile = emoticons.GetButtonBitmap(12042, 0x123456);
    ASSERT_TRUE(smile);
    EXPECT_EQ(smile->width, 19);
    EXPECT_EQ(smile->height, 19);
    EXPECT_EQ(smile->At(0, 0), 0x123456u);  // a corner outside the face
    EXPECT_NE(smile->At(9, 9), 0x123456u);
    for (uint32_t pixel : smile->pixels) {
        ASSERT_NE(pixel, 0xFF00FFu);
    }
    EXPECT_FALSE(emoticons.GetButtonBitmap(13000, 0));
    // Every picture of the strip differs from the others.
    std::set<std::vector<uint32_t>> pictures;
    for (const EmoticonRow& row : EmoticonTable()) {
        pictures.insert(emoticons.GetButtonBitmap(row.id, 0xFFFFFF)->pixels);
    }
    EXPECT_EQ(pictures.size(), 52u);
}

TEST(EmoticonPopupsTest, TheOtherNetworksPickersFollowTheirTables) {
    platform::HeadlessUiToolkit toolkit;
    const std::string install_folder = GetProgramFolder();
    struct Case {
        int32_t network;
        std::size_t buttons;
        int width;
        int height;
        std::vector<std::size_t> row_ends;
    };
    const Case cases[] = {
        {1, 88, 288, 202, {12, 24, 36, 48, 60, 72, 84}},
        {2, 68, 262, 177, {8, 16, 24, 32, 40, 48, 56, 64}},
        {3, 0, 210, 178, {}},
        {4, 16, 131, 101, {4, 8, 12}},
    };
    for (const Case& c : cases) {
        ImEmoticonPicker picker;
        ASSERT_TRUE(picker.Create(toolkit, nullptr, c.network, install_folder, [](uint32_t) {}));
        const auto& window = *toolkit.button_popups.back();
        EXPECT_EQ(picker.Buttons().size(), c.buttons) << c.network;
        EXPECT_EQ(picker.Emoticons().size(), c.buttons) << c.network;
        EXPECT_EQ(window.layout.title, "qExcon Popup");
        EXPECT_EQ(window.layout.width, c.width);
        EXPECT_EQ(window.layout.height, c.height);
        EXPECT_EQ(RowEnds(picker.Buttons()), c.row_ends) << c.network;
        EXPECT_EQ(window.layout.strip.height, 19) << c.network;
    }
    ImEmoticonPicker yahoo;
    ASSERT_TRUE(yahoo.Create(toolkit, nullptr, 1, install_folder, [](uint32_t) {}));
    std::vector<uint32_t> commands;
    for (const auto& button : yahoo.Buttons()) {
        commands.push_back(button.command);
    }
    EXPECT_EQ(commands.front(), 12000u);
    EXPECT_EQ(commands[53], 12053u);
    EXPECT_EQ(commands[54], 12058u);
    EXPECT_EQ(commands.back(), 12091u);
    EXPECT_EQ(yahoo.Buttons()[54].picture, 58);
    EXPECT_FALSE(yahoo.GetButtonBitmap(12054, 0));
    EXPECT_TRUE(yahoo.GetButtonBitmap(12091, 0));
    EXPECT_EQ(yahoo.Emoticons().at(":\">").id, 12008);
    // Without its picture file a picker still offers its buttons, without pictures.
    ImEmoticonPicker bare;
    ASSERT_TRUE(bare.Create(toolkit, nullptr, 4, "/nonexistent", [](uint32_t) {}));
    EXPECT_EQ(bare.Buttons().size(), 16u);
    EXPECT_TRUE(toolkit.button_popups.back()->layout.strip.Empty());
    EXPECT_EQ(bare.GetButtonBitmap(12000, 0xABCDEF)->At(9, 9), 0xABCDEFu);
    EXPECT_FALSE(bare.Create(toolkit, nullptr, 5, install_folder, [](uint32_t) {}));
}

}  // namespace
}  // namespace torvex
