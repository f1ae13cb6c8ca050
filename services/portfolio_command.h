#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "commands/command_codes.h"
#include "commands/core_command.h"
#include "service/service_session.h"

namespace torvex {

enum class PortfolioKind : int32_t { kCreate = 0, kChange = 1, kDelete = 2 };

// CMD_SAVE_PORTFOLIO: create, change or delete a portfolio at the service.
class PortfolioCommand : public CoreCommand {
public:
    PortfolioCommand(ServiceSession ids, PortfolioKind request_kind)
        : CoreCommand(CMD_SAVE_PORTFOLIO), session(std::move(ids)), kind(request_kind) {}

    ServiceSession session;
    PortfolioKind kind;
    std::string name;
    std::string stocks;  // normalized
    // The id for a change; the id list ("id,") for a deletion.
    std::string id;
};

// The non-empty comma-separated pieces, each followed by ","; blanks are kept.
std::string NormalizeSymbolList(const std::string& text);

// The form body of the command's kind, fields in the service's order, values percent-encoded.
std::string PortfolioForm(const PortfolioCommand& command);

// The request body of a quote request for the symbols text.
std::string QuoteRequestBody(const std::string& symbols);

}  // namespace torvex
