/*
 * Forwards the stock screen's calls to the hub's stock book and returns the book's answers
 * unchanged. No portfolio is cached here, so each call asks the book again, and a portfolio is
 * identified by its name throughout.
 */
#include "app/screen_cores/stock_screen_core.h"

#include "core/app_core.h"

namespace torvex {

StockScreenCore::StockScreenCore(AppCore& core) : desks_(core.Subsystems()) {}

std::vector<PortfolioView> StockScreenCore::CopyPortfolios() {
    return desks_.stock_book.Portfolios();
}

bool StockScreenCore::PortfolioNameExists(const std::string& name) {
    return desks_.stock_book.NameExists(name);
}

size_t StockScreenCore::CountPortfolioStocks(const std::string& name) {
    return desks_.stock_book.CountStocks(name);
}

std::string StockScreenCore::GetPortfolioSymbols(const std::string& name) {
    return desks_.stock_book.Symbols(name);
}

// Name and stocks go on as given: neither an empty text nor a name already in use is checked here,
// and the bool is the book's own answer.
bool StockScreenCore::RequestCreatePortfolio(const std::string& name, const std::string& stocks) {
    return desks_.stock_book.RequestCreate(name, stocks);
}

bool StockScreenCore::RequestChangePortfolio(const std::string& name, const std::string& stocks) {
    return desks_.stock_book.RequestChange(name, stocks);
}

bool StockScreenCore::RequestDeletePortfolio(const std::string& name) {
    return desks_.stock_book.RequestDelete(name);
}

}  // namespace torvex
