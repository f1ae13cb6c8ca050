/*
 * Hands the stock book's timer requests to the hub, with the period in milliseconds, and returns
 * configuration texts in plain form.
 */
#include "core/hosts/stock_book_host.h"

#include "core/app_core.h"

namespace torvex {

void StockBookHost::ArmTimer(const char* name, uint32_t period_ms) {
    hub_.ArmTimer(name, period_ms);
}

std::string StockBookHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

}  // namespace torvex
