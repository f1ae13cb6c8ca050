/*
 * Builds the request bodies for portfolio commands and quotes, and brings symbol lists into the
 * form with a comma after each symbol.
 */
#include "services/portfolio_command.h"

#include <vector>

#include "foundation/text_helpers.h"
#include "service/form_body.h"

namespace torvex {

std::string NormalizeSymbolList(const std::string& text) {
    std::vector<std::string> pieces;
    SplitString(pieces, text.c_str(), ',');
    std::string list;
    for (const std::string& piece : pieces) {
        // Empty pieces are dropped, so "A,,B" becomes "A,B," and a text of commas alone becomes
        // empty.
        if (!piece.empty()) {
            list += piece + ",";
        }
    }
    return list;
}

std::string PortfolioForm(const PortfolioCommand& command) {
    FormBody body;
    body.Add("sid", command.session.sid);
    switch (command.kind) {
        case PortfolioKind::kCreate:
            body.Add("aid", command.session.aid);
            break;
        case PortfolioKind::kChange:
            body.Add("pid", command.id);
            break;
        case PortfolioKind::kDelete:
            // A deletion returns here because it carries neither name nor stocks; the other two
            // kinds go on to the shared ending.
            return body.Add("pids", command.id).Text();
    }
    return body.Add("portfolioname", command.name).Add("stocks", command.stocks).Text();
}

std::string QuoteRequestBody(const std::string& symbols) {
    // The symbols are already in the form the quote service reads ("^" as "%5E").
    return "f=sl1d1t1c1ohgv&e=xml&s=" + symbols;
}

}  // namespace torvex
