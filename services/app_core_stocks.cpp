#include <memory>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "core/foundation/text_helpers.h"

namespace torvex {

void AppCore::FetchStockQuotes() {
    // TODO(scaffold): the stock code fetches the portfolios' quotes here with its own issue.
}

void AppCore::AddPortfolio(const std::string& id, const std::string& symbols) {
    std::lock_guard lock(stock_lock_);
    std::vector<std::string> pieces;
    SplitString(pieces, symbols.c_str(), ',');
    std::list<std::unique_ptr<StockQuote>>& portfolio = portfolios_[id];
    portfolio.clear();
    for (const std::string& piece : pieces) {
        // "IBM,MSFT," ends in an empty piece, which is no symbol.
        if (!piece.empty()) {
            portfolio.push_back(std::make_unique<StockQuote>(StockQuote{ToUpper(piece)}));
        }
    }
}

void AppCore::DeletePortfolio(const std::string& id) {
    std::lock_guard lock(stock_lock_);
    portfolios_.erase(id);
}

}  // namespace torvex
