// The commands of the address book, the e-mail and the portfolios, which the worker runs.

#include "core/app_core.h"
#include "core/command_dispatch.h"

namespace torvex {

void RegisterContentCommands(CommandTable& table) {
    table.Register(CMD_SEND_EMAIL, &AppCore::SendEmailRequest);
    table.Register(CMD_SAVE_PORTFOLIO, &AppCore::SendPortfolioRequest);
    table.Register(CMD_ADD_ADDRESS_ENTRY, &AppCore::SendAddAddressEntryRequest);
    table.Register(CMD_MODIFY_ADDRESS_ENTRY, &AppCore::SendModifyAddressEntryRequest);
    table.Register(CMD_DELETE_ADDRESS_ENTRY, &AppCore::SendDeleteAddressEntryRequest);
}

}  // namespace torvex
