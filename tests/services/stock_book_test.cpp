#include "services/stock_book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/app_core_probe.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using ::testing::ElementsAre;
using ::testing::Pair;

class JournalHost : public StockBook::Host {
public:
    void ArmTimer(const char* name, uint32_t period_ms) override {
        journal.push_back("arm " + std::string(name) + " " + std::to_string(period_ms));
    }

    std::vector<std::string> journal;
};

TEST(StockBookTest, AKnownPortfolioKeepsItsNameAndTakesTheNewSymbols) {
    JournalHost host;
    StockBook book(host);
    book.Start();
    book.StorePortfolio("p1", "Tech", "ibm,msft,");
    book.StorePortfolio("p2", "Cars", "f");
    book.StorePortfolio("p1", "Renamed", "aapl,,goog");
    book.RemovePortfolio("p2");

    EXPECT_THAT(AppCoreProbe::Portfolios(book), ElementsAre("p1=AAPL,GOOG,"));
    EXPECT_THAT(AppCoreProbe::PortfolioNames(book), ElementsAre(Pair("p1", "Tech")));
    EXPECT_THAT(host.journal, ElementsAre("arm TIMER_STOCKS 1200000"));

    // The stock lock is re-entrant: the sign-in answer stores while a reader may hold it.
    book.Lock().Lock();
    book.StorePortfolio("p3", "Banks", "c");
    book.Lock().Unlock();
    book.Reset();
    EXPECT_TRUE(AppCoreProbe::Portfolios(book).empty());
    EXPECT_TRUE(AppCoreProbe::PortfolioNames(book).empty());
}

}  // namespace
}  // namespace torvex
