#include "core/command_dispatch.h"

#include <array>
#include <utility>

#include "calls/call_hold_messages.h"
#include "calls/video_command_codes.h"
#include "calls/video_peer_messages.h"
#include "core/app_core.h"
#include "deskshare/share_command_codes.h"
#include "deskshare/share_peer_messages.h"
#include "platform/thread_check.h"
#include "transfer/file_command_codes.h"
#include "transfer/file_peer_messages.h"
#include "transfer/whiteboard_command_codes.h"

namespace torvex {
namespace {

constexpr auto kProgramCommandRows =
    JoinCommandCodes(kHubCommandCodes, kFileCommandCodes, kShareCommandCodes,
                     kWhiteboardCommandCodes, kVideoCommandCodes, kCallHoldCommandCodes);
// The IM networks' mail notice takes no handler, but its number is taken all the same.
static_assert(AreDistinctCommandCodes(JoinCommandCodes(kProgramCommandRows,
                                                       std::array{CMD_IMNET_MAIL_NOTIFY})),
              "two commands share a code, or a code lies outside the dispatched range");

}  // namespace

std::span<const uint32_t> ProgramCommandRows() {
    return kProgramCommandRows;
}

void AppCore::RegisterCommands() {
    timer_work_.RegisterCommands(commands_);
    keep_alive_.RegisterCommands(commands_);
    AddSessionTimerWork();
    feeds_.AddTimerWork(timer_work_);
    stock_book_.AddTimerWork(timer_work_);
    weather_.AddTimerWork(timer_work_);
    inbox_.RegisterCommands(commands_);
    AddFilePeerFamilies(inbox_.Families());
    AddSharePeerFamilies(inbox_.Families());
    AddVideoPeerFamilies(inbox_.Families());
    AddCallHoldPeerFamily(inbox_.Families());
    whiteboards_.AddPeerFamilies(inbox_.Families());
    chat_.RegisterCommands(commands_);
    notifier_.RegisterCommands(commands_);
    pictures_.RegisterCommands(commands_);
    provider_desk_.RegisterCommands(commands_);
    service_.RegisterCommands(commands_);
    feeds_.RegisterCommands(commands_);
    address_book_.RegisterCommands(commands_);
    stock_book_.RegisterCommands(commands_);
    calls_.RegisterCommands(commands_);
    provider_lines_.RegisterCommands(commands_);
    sounds_.RegisterCommands(commands_);
    voicemails_.RegisterCommands(commands_);
    video_mail_.RegisterCommands(commands_);
    transfers_.RegisterCommands(commands_);
    desktop_share_.RegisterCommands(commands_);
    whiteboards_.RegisterCommands(commands_);
    video_.RegisterCommands(commands_);
    im_networks_.RegisterCommands(commands_);
    voice_commands_.RegisterCommands(commands_);
    radio_.RegisterCommands(commands_);
}

void AppCore::DispatchCommand(std::unique_ptr<CoreCommand> command) {
    TORVEX_ASSERT_THREAD(OnWorkerThread());
    commands_.Dispatch(std::move(command));
}

bool AppCore::OnWorkerThread() const {
    return worker_ == nullptr || worker_->GetId() == 0 || !worker_->DispatchesTo(this) ||
           worker_->OnOwnThread();
}

}  // namespace torvex
