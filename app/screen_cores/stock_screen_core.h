/*
 * Declares the adapter that gives the stock screen its portfolios through the PortfolioCore
 * interface, so that the screen need not know the hub.
 */
#pragma once

#include <string>
#include <vector>

#include "core/subsystem_refs.h"
#include "services/ui/stock_screen.h"

namespace torvex {

class AppCore;

// The stock screen's view of the hub.
class StockScreenCore : public PortfolioCore {
public:
    // The core must outlive this.
    explicit StockScreenCore(AppCore& core);

    std::vector<PortfolioView> CopyPortfolios() override;
    bool PortfolioNameExists(const std::string& name) override;
    size_t CountPortfolioStocks(const std::string& name) override;
    std::string GetPortfolioSymbols(const std::string& name) override;
    bool RequestCreatePortfolio(const std::string& name, const std::string& stocks) override;
    bool RequestChangePortfolio(const std::string& name, const std::string& stocks) override;
    bool RequestDeletePortfolio(const std::string& name) override;

private:
    // The only state: access to the hub's subsystems, taken from the core at construction.
    // Portfolio data stays out of this object.
    SubsystemRefs desks_;
};

}  // namespace torvex
