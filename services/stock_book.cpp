#include "services/stock_book.h"

#include <mutex>
#include <vector>

#include "core/commands/timer_service.h"
#include "core/foundation/text_helpers.h"

namespace torvex {

void StockBook::Start() {
    host_.ArmTimer(kTimerStocks, kStocksPeriodMs);
    FetchQuotes();
}

void StockBook::FetchQuotes() {}

void StockBook::AddPortfolio(const std::string& id, const std::string& symbols) {
    std::vector<std::string> pieces;
    SplitString(pieces, symbols.c_str(), ',');
    std::lock_guard lock(lock_);
    std::list<std::unique_ptr<StockQuote>>& portfolio = portfolios_[id];
    portfolio.clear();
    for (const std::string& piece : pieces) {
        // "IBM,MSFT," ends in an empty piece, which is no symbol.
        if (!piece.empty()) {
            portfolio.push_back(std::make_unique<StockQuote>(StockQuote{ToUpper(piece)}));
        }
    }
}

void StockBook::DeletePortfolio(const std::string& id) {
    std::lock_guard lock(lock_);
    portfolios_.erase(id);
}

void StockBook::StorePortfolio(const std::string& id, const std::string& name,
                               const std::string& symbols) {
    std::lock_guard lock(lock_);
    if (!names_.emplace(id, name).second) {
        DeletePortfolio(id);
    }
    AddPortfolio(id, symbols);
}

void StockBook::RemovePortfolio(const std::string& id) {
    std::lock_guard lock(lock_);
    names_.erase(id);
    DeletePortfolio(id);
}

void StockBook::Reset() {
    std::lock_guard lock(lock_);
    stocks_.clear();
    portfolios_.clear();
    names_.clear();
}

}  // namespace torvex
