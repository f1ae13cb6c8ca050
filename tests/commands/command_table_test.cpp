/*
 * Pins the numbers of the command codes and checks how a command table routes commands and owns
 * them. A table is built from a list of codes, its rows; a handler can be registered once for each
 * row, and Dispatch takes over a command, hands it to the handler of its code and deletes it.
 * Counting commands make that deletion visible, whether a handler ran, threw or was missing. The
 * last tests put the same questions to the table inside the application core.
 */
#include "commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "calls/video_command_codes.h"
#include "commands/timer_command.h"
#include "core/app_core.h"
#include "core/command_dispatch.h"
#include "deskshare/share_command_codes.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"
#include "transfer/file_command_codes.h"
#include "transfer/whiteboard_command_codes.h"

namespace torvex {
namespace {

// Counts its destructions, so that a test sees each command deleted exactly once.
struct CountedCommand : CoreCommand {
    CountedCommand(uint32_t type, int& destroyed) : CoreCommand(type), destroyed(destroyed) {}
    ~CountedCommand() override { ++destroyed; }
    // Refers to a counter of the test, because the command itself is gone by the time the count is
    // read.
    int& destroyed;
};

// The dispatch table, row by row: the code and the constant that names it, wherever the constant
// is declared.
struct Row {
    // Written as a plain number, so that renumbering a constant makes the comparison with it fail.
    uint32_t code;
    uint32_t constant;
};
constexpr Row kRows[] = {
    {2, CMD_SIGNOUT},
    {3, CMD_SET_PRESENCE},
    {5, CMD_ADD_CONTACT},
    {6, CMD_ACCEPT_CONTACT},
    {7, CMD_REJECT_CONTACT},
    {8, CMD_NOTIFY_PEERS},
    {9, CMD_INCOMING_NOTIFY},
    {10, CMD_SEND_PEER_MESSAGE},
    {11, CMD_INCOMING_MESSAGE},
    {12, CMD_KEEP_NAT_OPEN},
    {13, CMD_ADD_GROUP},
    {14, CMD_RENAME_GROUP},
    {15, CMD_DELETE_GROUP},
    {16, CMD_MOVE_CONTACT},
    {17, CMD_BLOCK_CONTACT},
    {18, CMD_UNBLOCK_CONTACT},
    {19, CMD_DELETE_CONTACT},
    {20, CMD_UPDATE_PROFILE},
    {21, CMD_CHANGE_PASSWORD},
    {22, CMD_GET_CONTACT},
    {23, CMD_REPORT_USAGE},
    {24, CMD_REPORT_CALL_BEGIN},
    {25, CMD_REPORT_CALL_END},
    {26, CMD_ADD_PROVIDER},
    {27, CMD_MODIFY_PROVIDER},
    {28, CMD_DELETE_PROVIDER},
    {29, CMD_ADD_SIP_CONTACT},
    {30, CMD_DELETE_SIP_CONTACT},
    {32, CMD_PROVIDER_STATE},
    {33, CMD_PSTN_CALL_FAILED},
    {34, CMD_PSTN_CALL_ANSWERED},
    {35, CMD_PSTN_CALL_ENDED},
    {36, CMD_PSTN_INCOMING_CALL},
    {37, CMD_PSTN_BUSY},
    {38, CMD_PLAY_ALERT2},
    {40, CMD_SEND_OFFLINE_MESSAGE},
    {41, CMD_DELETE_OFFLINE_MESSAGE},
    {42, CMD_SET_SMS_SETTINGS},
    {43, CMD_SEND_SMS},
    {44, CMD_SEND_EMAIL},
    {45, CMD_SAVE_PORTFOLIO},
    {47, CMD_ADD_ADDRESS_ENTRY},
    {48, CMD_MODIFY_ADDRESS_ENTRY},
    {49, CMD_DELETE_ADDRESS_ENTRY},
    {50, CMD_SEND_VOICEMAIL},
    {51, CMD_GET_VOICEMAIL},
    {52, CMD_DELETE_VOICEMAIL},
    {53, CMD_FORWARD_VOICEMAIL},
    {54, CMD_ADD_CALL_LOG},
    {55, CMD_GET_CALL_LOGS},
    {56, CMD_DELETE_CALL_LOGS},
    {57, CMD_DELETE_CALL_LOG},
    {58, CMD_PREVIEW_FEED},
    {59, CMD_FETCH_FEED},
    {60, CMD_ADD_FEED},
    {62, CMD_DELETE_FEED},
    {63, CMD_CREATE_SPEECH},
    {64, CMD_SPEAK},
    {65, CMD_SEND_VIDEO_MESSAGE},
    {69, CMD_UPLOAD_PICTURE},
    {70, CMD_DELETE_PICTURE},
    {71, CMD_SEND_PICTURE_CHANGE},
    {72, CMD_GET_PICTURES},
    {74, CMD_OFFER_FILE},
    {75, CMD_FILE_OFFERED},
    {76, CMD_FILE_PEER_ADDRESS},
    {77, CMD_FILE_REJECTED},
    {78, CMD_CANCEL_FILE},
    {80, CMD_GET_BALANCE},
    {82, CMD_RADIO_STATUS},
    {83, CMD_FETCH_STATION_PLAYLIST},
    {84, CMD_GET_STATIONS},
    {86, CMD_PSTN_CALL_CONFIRMED},
    {87, CMD_PSTN_EARLY_MEDIA},
    {88, CMD_PEER_STATE},
    {89, CMD_WEB_RESPONSE},
    {90, CMD_REGISTRATION_TIMER},
    {92, CMD_TIMER},
    {93, CMD_CANCEL_CONTACT_REQUEST},
    {94, CMD_REJECT_FILE},
    {95, CMD_ACCEPT_FILE},
    {96, CMD_FILE_ACCEPTED},
    {97, CMD_FILE_TRANSFER_DONE},
    {98, CMD_FILE_COMPLETE},
    {99, CMD_FILE_TRANSFER_FAILED},
    {100, CMD_END_SESSION},
    {103, CMD_END_FILE_TRANSFERS},
    {104, CMD_PSTN_CALL_DROPPED},
    {105, CMD_REQUEST_DESKTOP_SHARE},
    {106, CMD_STOP_DESKTOP_SHARE},
    {107, CMD_DESKTOP_SHARE_OFFER},
    {108, CMD_DESKTOP_SHARE_STOPPED},
    {109, CMD_DESKTOP_SHARE_ABORTED},
    {110, CMD_DESKTOP_SHARE_UPDATE},
    {111, CMD_START_DESKTOP_SHARE},
    {112, CMD_DESKTOP_SHARE_STARTED},
    {113, CMD_DESKTOP_SHARE_EVENT},
    {114, CMD_DESKTOP_SHARE_CLOSED},
    {115, CMD_VOICE_COMMAND},
    {127, CMD_VOICE_COMMAND_PAUSE},
    {128, CMD_SEND_VIDEOMAIL},
    {131, CMD_IMNET_SIGNED_IN},
    {132, CMD_IMNET_SIGNED_OUT},
    {133, CMD_IMNET_CONTACTS_CHANGED},
    {134, CMD_IMNET_MESSAGE},
    {135, CMD_IMNET_PRESENCE},
    {136, CMD_IMNET_NEW_MAIL},
    {138, CMD_IMNET_AUTH_PENDING},
    {139, CMD_IMNET_RENAME},
    {140, CMD_IMNET_TYPING},
    {141, CMD_IMNET_CONF_EVENT},
    {142, CMD_IMNET_CONF_INVITE},
    {143, CMD_IMNET_NUDGE},
    {144, CMD_IMNET_AUTO_SIGNIN},
    {145, CMD_WB_REQUEST},
    {146, CMD_WB_REJECT},
    {147, CMD_WB_ACCEPT},
    {148, CMD_WB_DATA},
    {149, CMD_WB_REINVITE},
    {157, CMD_SEND_FILE},
    {158, CMD_SCAN_RESULT},
    {159, CMD_IMNET_SEARCH_RESULT},
};

TEST(CommandCodesTest, EveryRowHasItsCodeAndNoCodeOutsideTheProgramsListsHasOne) {
    const std::span<const uint32_t> listed = ProgramCommandRows();
    const CommandTable program(listed);
    std::set<uint32_t> rows;
    for (const Row& row : kRows) {
        EXPECT_EQ(row.code, row.constant);
        EXPECT_TRUE(program.HasRow(row.code)) << "code " << row.code;
        // A code entered twice in kRows would leave the set smaller than 122.
        rows.insert(row.code);
    }
    EXPECT_EQ(rows.size(), 122u);
    // The range runs well past 159, the highest code in kRows, so numbers above the rows are
    // checked as well as the gaps between them.
    for (uint32_t code = 0; code <= 300; ++code) {
        const bool is_listed = std::find(listed.begin(), listed.end(), code) != listed.end();
        EXPECT_EQ(program.HasRow(code), is_listed) << "code " << code;
    }
    // Named, but deleted undispatched.
    EXPECT_EQ(CMD_IMNET_MAIL_NOTIFY, 137u);
    // Zero ends the worker's loop instead of reaching a handler, so it must stay clear of the
    // dispatched codes.
    EXPECT_EQ(CMD_STOP_WORKER, 0u);
}

// The check the hub makes of the joined lists: a number named twice, or one outside the
// dispatched range, fails it.
static_assert(AreDistinctCommandCodes(JoinCommandCodes(kShareCommandCodes, kVideoCommandCodes)));
// The share list already holds CMD_DESKTOP_SHARE_CLOSED, so joining it on again names 114 twice.
static_assert(!AreDistinctCommandCodes(JoinCommandCodes(kShareCommandCodes,
                                                        std::array{CMD_DESKTOP_SHARE_CLOSED})));
// The two numbers differ, so it is the lower bound that fails this list.
static_assert(!AreDistinctCommandCodes(std::array<uint32_t, 2>{kFirstDispatchedCommand - 1, 3}));
// A list of one cannot hold a duplicate, which leaves the upper bound as the only reason to fail.
static_assert(!AreDistinctCommandCodes(std::array<uint32_t, 1>{kLastDispatchedCommand + 1}));

class CommandTableTest : public ::testing::Test {
protected:
    // Ownership passes to the table, so destroyed should have risen by one when this returns.
    void Dispatch(const CommandTable& with, uint32_t type) {
        with.Dispatch(std::make_unique<CountedCommand>(type, destroyed));
    }

    // Declared before core, which is built on it, and therefore destroyed after it.
    test::FakeCoreEnvironment environment;
    AppCore core{environment};
    // Separate from the core's own table: it has the program's rows but no handlers, so tests can
    // register theirs freely.
    CommandTable table{ProgramCommandRows()};
    int destroyed = 0;
    std::vector<uint32_t> handled;
};

TEST_F(CommandTableTest, ACodeWithoutAHandlerIsDeletedUnhandled) {
    // With a handler on every code in kRows, a command that goes unhandled does so because of its
    // own code and not because the table is empty.
    for (const Row& row : kRows) {
        table.Register(row.code, [this](CoreCommand& c) { handled.push_back(c.GetType()); });
    }

    // None of these has a row: 4 and 137 are gaps between rows, 200 lies above them, and 0 and 1
    // lie below.
    for (uint32_t type : {4u, 137u, 200u, 0u, 1u}) {
        Dispatch(table, type);
    }

    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(destroyed, 5);
}

TEST_F(CommandTableTest, OneHandlerForSeveralCodesSeesEachCommandsOwnType) {
    for (uint32_t code : {CMD_IMNET_PRESENCE, CMD_IMNET_AUTH_PENDING, CMD_IMNET_RENAME}) {
        ASSERT_TRUE(table.Register(code, [this](CoreCommand& command) {
            // The command has to outlive its handler, which still reads it. This is why destroyed
            // is set back to 0 after each pass.
            EXPECT_EQ(destroyed, 0) << "deleted before its handler ran";
            handled.push_back(command.GetType());
        }));
    }

    // Dispatched in another order than registered, so the recorded types can only match if they
    // come from the commands themselves.
    for (uint32_t type : {139u, 135u, 138u}) {
        Dispatch(table, type);
        EXPECT_EQ(destroyed, 1);
        destroyed = 0;
    }

    EXPECT_EQ(handled, (std::vector<uint32_t>{139, 135, 138}));
}

TEST_F(CommandTableTest, ACommandIsDeletedOnceAlsoWhenItsHandlerThrows) {
    table.Register(CMD_SPEAK, [](CoreCommand&) { throw std::runtime_error("failed"); });

    // The exception leaves Dispatch and reaches the caller; the command must be freed on the way
    // out, and only once.
    EXPECT_THROW(Dispatch(table, CMD_SPEAK), std::runtime_error);
    EXPECT_EQ(destroyed, 1);

    table.Dispatch(nullptr);  // ignored
}

// Writes down each named timer it was handed.
struct TimerOwner {
    // The name is copied into the vector, since the command is deleted after the handler returns.
    void OnTimer(const TimerCommand& command) { fired.push_back(command.GetName()); }
    std::vector<std::string> fired;
};

TEST_F(CommandTableTest, AMemberHandlerRunsOnItsOwnerAndACommandOfAnotherClassIsDroppedUnread) {
    TimerOwner owner;
    ASSERT_TRUE(table.Register(CMD_TIMER, owner, &TimerOwner::OnTimer));

    // This command carries the timer code but is a CountedCommand. Calling OnTimer with it would
    // read fields it does not have, so the table has to look at the class as well as the code. It
    // is dropped and counted, while the real TimerCommand that follows reaches the owner.
    Dispatch(table, CMD_TIMER);
    table.Dispatch(std::make_unique<TimerCommand>("RSS", 0));

    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(owner.fired, std::vector<std::string>{"RSS"});
}

TEST_F(CommandTableTest, RegistrationIsRefusedWithoutARowOrForACodeAlreadyTaken) {
    auto record = [this](CoreCommand& c) { handled.push_back(c.GetType()); };
    // Codes without a row cannot be registered; 160 is the one just above the highest in kRows.
    for (uint32_t code : {0u, 4u, 137u, 160u, 200u}) {
        EXPECT_FALSE(table.Register(code, record)) << code;
    }
    // An empty handler is refused without taking the row, as the next registration of the same
    // code succeeds.
    EXPECT_FALSE(table.Register(CMD_SIGNOUT, CommandTable::Handler()));

    ASSERT_TRUE(table.Register(CMD_SIGNOUT, record));
    // Had this handler replaced the first, the dispatch below would run it and fail the test.
    EXPECT_FALSE(table.Register(CMD_SIGNOUT, [](CoreCommand&) { FAIL(); }));
    Dispatch(table, CMD_SIGNOUT);

    EXPECT_EQ(handled, std::vector<uint32_t>{CMD_SIGNOUT});
}

TEST_F(CommandTableTest, TheCoreDeletesEveryCommandItDispatchesExactlyOnce) {
    // New mail has a handler that does nothing; 4 and 200 have none.
    EXPECT_TRUE(test::AppCoreProbe::Commands(core).IsRegistered(CMD_IMNET_NEW_MAIL));
    for (uint32_t type : {CMD_IMNET_NEW_MAIL, 4u, 200u}) {
        core.DispatchCommand(std::make_unique<CountedCommand>(type, destroyed));
    }
    // Null is ignored and adds nothing, so the count stays at the three commands above.
    core.DispatchCommand(nullptr);

    EXPECT_EQ(destroyed, 3);
}

TEST_F(CommandTableTest, EveryCodeTheProgramPostsHasAHandler) {
    const CommandTable& program = test::AppCoreProbe::Commands(core);
    // Catches a code added to the program's list without a handler. The core has only been
    // constructed here, so its handlers must be in place by then.
    for (uint32_t code : ProgramCommandRows()) {
        EXPECT_TRUE(program.IsRegistered(code)) << code;
    }
}

}  // namespace
}  // namespace torvex
