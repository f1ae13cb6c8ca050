#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/stock_book.h"
#include "shell/screen.h"

namespace torvex {

// What the stock screen asks of the core. StockScreenCore (app/screen_cores/) answers it for the
// program.
class PortfolioCore {
public:
    virtual ~PortfolioCore() = default;

    // Copies of the portfolios in id order.
    virtual std::vector<PortfolioView> CopyPortfolios() = 0;
    virtual bool PortfolioNameExists(const std::string& name) = 0;
    virtual size_t CountPortfolioStocks(const std::string& name) = 0;
    virtual std::string GetPortfolioSymbols(const std::string& name) = 0;
    virtual bool RequestCreatePortfolio(const std::string& name, const std::string& stocks) = 0;
    virtual bool RequestChangePortfolio(const std::string& name, const std::string& stocks) = 0;
    virtual bool RequestDeletePortfolio(const std::string& name) = 0;
};

// The stocks ("STOCK"): a table per portfolio with its stocks' last quotes, and under them the
// form that creates a portfolio or changes the stocks of one. Quotes and names are escaped in
// the page.
class StockScreen : public Screen {
public:
    using TemplateSource = std::function<void(std::string_view name, std::string& out)>;

    // Both must outlive the screen.
    StockScreen(PortfolioCore& core, TemplateSource templates);

    void Render() override;
    bool OnLink(const std::string& href) override;
    void OnEvent(const std::string& name, uint32_t a, uint32_t b,
                 platform::Payload& payload) override;
    void OnSubmit(const FormValues& fields) override;
    // Enter in a single-line field sends the form, as its button does.
    bool LeavesEnterToPage() const override { return true; }

    bool CreateMode() const { return create_mode_; }
    const std::string& EditedName() const { return edited_name_; }

private:
    std::string Template(std::string_view name) const;
    void StartCreating();

    PortfolioCore& core_;
    TemplateSource templates_;
    bool create_mode_ = true;
    std::string edited_name_;
};

}  // namespace torvex
