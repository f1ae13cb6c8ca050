#include "core/hosts/stock_book_host.h"

#include "core/app_core.h"

namespace torvex {

std::string StockBookHost::ConfigurationText(std::string_view name) const {
    return hub_.Configuration().Plain(name);
}

}  // namespace torvex
