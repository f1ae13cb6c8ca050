#include "app/screen_cores/stock_screen_core.h"

#include "core/app_core.h"

namespace torvex {

std::vector<PortfolioView> StockScreenCore::CopyPortfolios() {
    return core_.CopyPortfolios();
}

bool StockScreenCore::PortfolioNameExists(const std::string& name) {
    return core_.PortfolioNameExists(name);
}

size_t StockScreenCore::CountPortfolioStocks(const std::string& name) {
    return core_.CountPortfolioStocks(name);
}

std::string StockScreenCore::GetPortfolioSymbols(const std::string& name) {
    return core_.GetPortfolioSymbols(name);
}

bool StockScreenCore::RequestCreatePortfolio(const std::string& name, const std::string& stocks) {
    return core_.RequestCreatePortfolio(name, stocks);
}

bool StockScreenCore::RequestChangePortfolio(const std::string& name, const std::string& stocks) {
    return core_.RequestChangePortfolio(name, stocks);
}

bool StockScreenCore::RequestDeletePortfolio(const std::string& name) {
    return core_.RequestDeletePortfolio(name);
}

}  // namespace torvex
