/*
 * Checks how a remote-desktop viewer turns local keys, pointer events and options into what it
 * sends to the server and how it displays the result. The input tests pass hand-built window
 * events through the conversion functions and compare the resulting messages in order.
 * Middle-button emulation sits ahead of that conversion and holds state between events, so its
 * scenarios each start from a fresh rig whose timer is fired by hand. The option tests start from
 * default options, change a few fields and compare the derived encoding list, pixel format or
 * display settings.
 */
#include "deskshare/viewer_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskshare/viewer_options.h"

namespace torvex {
namespace {

using platform::kViewerLeft;
using platform::kViewerMiddle;
using platform::kViewerRight;
using platform::ViewerKey;
using platform::ViewerPointer;
using Kind = platform::ViewerPointerKind;

// Reduces messages to (keysym, down) pairs so that gtest can compare a whole sequence, order
// included, with a literal list.
std::vector<std::pair<uint32_t, bool>> Keys(const std::vector<KeyEventMessage>& events) {
    std::vector<std::pair<uint32_t, bool>> keys;
    for (const KeyEventMessage& e : events) {
        keys.emplace_back(e.keysym, e.down);
    }
    return keys;
}

TEST(ViewerKeysTest, KeysSendTheirSymbolsAndAltGrCharactersLiftTheModifiers) {
    struct Case {
        const char* what;
        ViewerKey key;
        std::vector<std::pair<uint32_t, bool>> sent;
    };
    // After the keysym come the down flag, Control, Alt and AltGr; trailing fields left out keep
    // their defaults. Modifiers are lifted only around a printable character: 0xE9 with Control
    // and Alt is preceded by releases of 0xFFE3 and 0xFFE9, while 0xFFFF with the same modifiers
    // goes out alone, so the server still sees the combination. An empty list means the key sends
    // nothing.
    const Case cases[] = {
        {"AltGr @ (left Control and right Alt)",
         {0x40, true, true, false, true},
         {{0xFFE3, false}, {0xFFEA, false}, {0x40, true}, {0xFFEA, true}, {0xFFE3, false}}},
        {"Control+Alt+e typing a printable character",
         {0xE9, true, true, true, false},
         {{0xFFE3, false}, {0xFFE9, false}, {0xE9, true}, {0xFFE9, false}, {0xFFE3, false}}},
        {"Control+Alt with a function key stays a shortcut",
         {0xFFFF, true, true, true, false},
         {{0xFFFF, true}}},
        {"Control alone is a shortcut", {0x63, true, true, false, false}, {{0x63, true}}},
        {"plain release", {0x61, false}, {{0x61, false}}},
        {"keypad Enter", {0xFF8D, true}, {{0xFF8D, true}}},
        {"right Control", {0xFFE4, true}, {{0xFFE4, true}}},
        {"dead circumflex", {0xFE52, true}, {{0xFE52, true}}},
        {"a dead key the server cannot type", {0xFE57, true}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keys(ViewerKeyEvents(c.key)), c.sent) << c.what;
    }
    // The comparison covers the order as well as the set of keysyms, so reordering the releases
    // fails here even if the same six are sent.
    EXPECT_EQ(Keys(ModifierReleases()), (std::vector<std::pair<uint32_t, bool>>{{0xFFE9, false},
                                                                                {0xFFE3, false},
                                                                                {0xFFE1, false},
                                                                                {0xFFEA, false},
                                                                                {0xFFE4, false},
                                                                                {0xFFE2, false}}));
}

TEST(ViewerPointerTest, ButtonsBecomeMaskBitsAndAWheelNotchIsFollowedByMaskZero) {
    // Returns the button mask of each message and checks its x on the way. A negative x must
    // arrive as 0, so the wheel event at -7 expects 0 in both of its messages.
    const auto masks = [](const ViewerPointer& p, bool swap) {
        std::vector<int> out;
        for (const PointerEventMessage& m : ViewerPointerEvents(p, swap)) {
            out.push_back(m.buttons);
            EXPECT_EQ(m.x, std::max(p.x, 0));
        }
        return out;
    };
    // Left is bit 1 and right is bit 4, so both held give 5. The fourth field is the full set of
    // buttons now down and the fifth is the one that changed; the mask follows the full set.
    EXPECT_EQ(masks({Kind::kPress, 3, 4, kViewerLeft | kViewerRight, kViewerRight}, false),
              std::vector<int>{5});
    EXPECT_EQ(masks({Kind::kPress, 3, 4, kViewerMiddle, kViewerMiddle}, false),
              std::vector<int>{2});
    // With swapping on, the right button takes the middle button's bit, 2 instead of 4.
    EXPECT_EQ(masks({Kind::kPress, 3, 4, kViewerRight, kViewerRight}, true), std::vector<int>{2});
    // A wheel has no release of its own, so one notch becomes a press and a release: +120 gives 8
    // then 0, and -120 gives 16 then 0.
    EXPECT_EQ(masks({Kind::kWheel, 3, 4, 0, 0, 120}, false), (std::vector<int>{8, 0}));
    EXPECT_EQ(masks({Kind::kWheel, -7, 4, 0, 0, -120}, false), (std::vector<int>{16, 0}));
}

// Plays pointer events through the emulation with a timer the test fires.
struct EmulationRig {
    std::vector<ViewerPointer> sent;
    bool timer = false;
    bool timer_works = true;
    // The callbacks capture this, so a copied or moved rig would still write to the old object.
    // Being declared last, the emulation is built after the fields its callbacks use and destroyed
    // before them. The first argument is the wait in milliseconds, which the start callback
    // checks; the second is how far the pointer may drift while a press is held back.
    PointerEmulation emulation{100,
                               4,
                               {[this](const ViewerPointer& p) { sent.push_back(p); },
                                [this](uint32_t ms) {
                                    EXPECT_EQ(ms, 100u);
                                    timer = timer_works;
                                    return timer_works;
                                },
                                [this] { timer = false; }}};

    std::vector<uint32_t> Buttons() const {
        std::vector<uint32_t> out;
        for (const ViewerPointer& p : sent) {
            out.push_back(p.buttons);
        }
        return out;
    }
};

TEST(ViewerPointerTest, LeftAndRightTogetherActAsTheMiddleButton) {
    const ViewerPointer left_down{Kind::kPress, 10, 10, kViewerLeft, kViewerLeft};
    // The window reports real button state, so left is already in the mask here although its press
    // has not been passed on yet.
    const ViewerPointer right_down{Kind::kPress, 11, 10, kViewerLeft | kViewerRight, kViewerRight};

    {
        // Right pressed while the left press is held back: one middle press; releasing both.
        EmulationRig rig;
        rig.emulation.Process(left_down);
        EXPECT_TRUE(rig.sent.empty());
        EXPECT_TRUE(rig.timer);
        rig.emulation.Process(right_down);
        EXPECT_FALSE(rig.timer);
        // Releasing left while right is still down keeps the emulated middle button pressed; the
        // mask drops to 0 only when the second button goes up. That makes three events: middle,
        // middle, 0.
        rig.emulation.Process({Kind::kRelease, 11, 10, kViewerRight, kViewerLeft});
        rig.emulation.Process({Kind::kRelease, 11, 10, 0, kViewerRight});
        EXPECT_EQ(rig.Buttons(), (std::vector<uint32_t>{kViewerMiddle, kViewerMiddle, 0}));
        EXPECT_EQ(ViewerPointerEvents(rig.sent[0], false)[0].buttons, 2);
    }
    {
        // No second button: the timer lets the left press go.
        EmulationRig rig;
        rig.emulation.Process(left_down);
        // The test calls the timer handler directly, so the outcome does not depend on real time
        // passing.
        rig.emulation.OnTimer();
        EXPECT_EQ(rig.sent, std::vector<ViewerPointer>{left_down});
    }
    {
        // A move past the fuzz sends the held press, then the move.
        EmulationRig rig;
        rig.emulation.Process(left_down);
        // From x 10 to 15 is a distance of 5, just over the allowed 4. The held press must come
        // out before the move, or the drag would begin without a button.
        const ViewerPointer far{Kind::kMove, 15, 10, kViewerLeft};
        rig.emulation.Process(far);
        EXPECT_EQ(rig.sent, (std::vector<ViewerPointer>{left_down, far}));
        EXPECT_FALSE(rig.timer);
    }
    {
        // A small move while waiting goes without the held button.
        EmulationRig rig;
        rig.emulation.Process(left_down);
        // Moving by 2 on both axes stays within the limit of 4. The move is sent with mask 0
        // because the server has not been told of the left press, which remains pending.
        rig.emulation.Process({Kind::kMove, 12, 12, kViewerLeft});
        EXPECT_EQ(rig.Buttons(), std::vector<uint32_t>{0});
        EXPECT_TRUE(rig.emulation.Pending());
    }
    {
        // A timer that cannot start tells the window to close.
        EmulationRig rig;
        rig.timer_works = false;
        EXPECT_FALSE(rig.emulation.Process(left_down));
    }
}

TEST(ViewerOptionsTest, TheEncodingsListFollowsThePreferredAndEnabledEncodings) {
    struct Case {
        const char* what;
        ViewerOptions options;
        std::vector<int32_t> list;
    };
    // The preferred encoding goes first and the other enabled ones follow in descending order:
    // with 2 preferred the list runs 2, 8, 7, 6, 5, 4, 1, 0. A disabled preference must not appear
    // in the list.
    ViewerOptions preferred3;
    preferred3.preferred_encoding = 3;
    ViewerOptions no_zlib;
    no_zlib.send_compression_level = true;
    // The index is the encoding number, so this turns off 3, 6, 7 and 8. With 6, 7 and 8 gone, the
    // requested compression level has nothing to apply to and is left out.
    no_zlib.encoding_enabled = {true, true, true, false, true, true, false, false, false};
    no_zlib.cursor_shape_updates = false;
    no_zlib.send_quality_level = false;
    ViewerOptions level;
    level.send_compression_level = true;
    // Level 2 appears in the list as -254, which is -256 + 2. Ignoring the pointer position
    // removes -232 but keeps -240 and -239, whereas turning cursor shape updates off removes all
    // three.
    level.compression_level = 2;
    level.ignore_pointer_position = true;
    const Case cases[] = {
        {"defaults", ViewerOptions{}, {7, 8, 6, 5, 4, 2, 1, 0, -240, -239, -232, -26, -224, -223}},
        {"preferred 3 is disabled and becomes 2",
         preferred3,
         {2, 8, 7, 6, 5, 4, 1, 0, -240, -239, -232, -26, -224, -223}},
        {"no zlib family: no compression level", no_zlib, {5, 4, 2, 1, 0, -224, -223}},
        {"compression level, no pointer position",
         level,
         {7, 8, 6, 5, 4, 2, 1, 0, -254, -240, -239, -26, -224, -223}},
    };
    for (Case c : cases) {
        EXPECT_EQ(ViewerEncodings(c.options), c.list) << c.what;
    }
}

TEST(ViewerOptionsTest, TheViewerAsksForTrueColour) {
    const PixelFormat server = PixelFormat::TrueColour32();
    // A true-colour server format is taken over unchanged; a colour-map format is replaced by a
    // 16-bit one. There, maxima 63, 31 and 31 at shifts 0, 6 and 11 use 6 + 5 + 5 bits without
    // overlapping.
    EXPECT_EQ(ViewerPixelFormat(ViewerOptions{}, server), server);
    EXPECT_EQ(ViewerPixelFormat(ViewerOptions{}, PixelFormat::ColourMap8()),
              (PixelFormat{16, 16, 0, 1, 63, 31, 31, 0, 6, 11}));
    ViewerOptions eight;
    // This option overrides even a 32-bit true-colour server. Maxima 7, 7 and 3 at shifts 0, 3 and
    // 6 fill exactly eight bits.
    eight.eight_bit_colour = true;
    EXPECT_EQ(ViewerPixelFormat(eight, server), (PixelFormat{8, 8, 0, 1, 7, 7, 3, 0, 3, 6}));
}

TEST(ViewerOptionsTest, TheWindowStretchesOnlyWithScalingAndShowsTheCursorOfItsKind) {
    using platform::ViewerCursor;
    const auto with = [](bool scaling, uint32_t numerator, uint32_t denominator,
                         uint32_t cursor_kind) {
        ViewerOptions options;
        options.scaling = scaling;
        options.scale_numerator = numerator;
        options.scale_denominator = denominator;
        options.cursor_kind = cursor_kind;
        return ViewerDisplayOf(options);
    };
    struct Case {
        const char* what;
        platform::ViewerDisplay display;
        uint32_t numerator;
        uint32_t denominator;
        ViewerCursor cursor;
    };
    // The ratio counts only when scaling is on and neither part is zero. Otherwise both parts fall
    // back, so 3/0 becomes 1/1 rather than 3/1. Cursor kind 7 has no cursor of its own and gets
    // the default dot.
    const Case cases[] = {
        {"defaults", ViewerDisplayOf(ViewerOptions{}), 1, 1, ViewerCursor::kDot},
        {"a ratio without scaling", with(false, 1, 2, 2), 1, 1, ViewerCursor::kArrow},
        {"scaled to half", with(true, 1, 2, 0), 1, 2, ViewerCursor::kCrosshair},
        {"a zero in the ratio", with(true, 3, 0, 7), 1, 1, ViewerCursor::kDot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.display.scale_numerator, c.numerator);
        EXPECT_EQ(c.display.scale_denominator, c.denominator);
        EXPECT_EQ(c.display.cursor, c.cursor);
    }
}

}  // namespace
}  // namespace torvex
