#include "core/app_core.h"

namespace torvex {

void AppCore::FetchStockQuotes() {
    // TODO(scaffold): the stock code fetches the portfolios' quotes here with its own issue.
}

}  // namespace torvex
