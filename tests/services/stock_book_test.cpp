/*
 * Checks a book of stock portfolios: how it stores symbol lists, asks for quotes, reads the answer
 * and sends create, change and delete requests. The book runs on a host that records timers,
 * started requests, posted commands and reports instead of carrying them out. Portfolio requests
 * take two steps: a Request call posts a command, and the test itself passes that command to
 * SendRequest. Quotes likewise arrive only when a test hands text to ParseQuotes.
 */
#include "services/stock_book.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/app_core_probe.h"
#include "tests/support/recording_host.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using ::testing::ElementsAre;
using ::testing::Pair;

class JournalHost : public StockBook::Host, public test::RecordingHost {
public:
    void ArmTimer(const char* name, uint32_t period_ms) override {
        Note("arm " + std::string(name) + " " + std::to_string(period_ms));
    }
    // Gives each request a recognisable address: create_portfolio becomes "/create_portfolio" and
    // follows the service address, while quotes have an address of their own.
    std::string ConfigurationText(std::string_view name) const override {
        if (name == "service_address") {
            return "http://svc";
        }
        return name == "quote_service" ? "http://quotes" : "/" + std::string(name);
    }
};

// Each stock as "SYMBOL last|at|change|open|range|volume".
std::vector<std::string> Shown(StockBook& book) {
    std::vector<std::string> out;
    for (const PortfolioView& portfolio : book.Portfolios()) {
        for (const StockQuote& q : portfolio.stocks) {
            out.push_back(portfolio.name + " " + q.symbol + " " + q.last_trade + "|" + q.at + "|" +
                          q.change + "|" + q.open + "|" + q.range + "|" + q.volume);
        }
    }
    return out;
}

TEST(StockBookTest, AKnownPortfolioKeepsItsNameAndTakesTheNewSymbols) {
    StockBook book(std::make_unique<JournalHost>());
    book.StorePortfolio("p1", "Tech", "ibm,msft,");
    book.StorePortfolio("p2", "Cars", "f");
    // The id decides: p1 is known, so the name "Renamed" is ignored, while the symbols are
    // replaced, upper-cased and rid of the empty entry.
    book.StorePortfolio("p1", "Renamed", "aapl,,goog");
    book.RemovePortfolio("p2");

    // The stored list ends each symbol with a comma, whereas Symbols below returns it without the
    // last one.
    EXPECT_THAT(AppCoreProbe::Portfolios(book), ElementsAre("p1=AAPL,GOOG,"));
    EXPECT_THAT(AppCoreProbe::PortfolioNames(book), ElementsAre(Pair("p1", "Tech")));
    EXPECT_TRUE(book.NameExists("Tech"));
    EXPECT_FALSE(book.NameExists("tech"));
    EXPECT_EQ(book.CountStocks("Tech"), 2u);
    EXPECT_EQ(book.CountStocks("Cars"), 0u);
    EXPECT_EQ(book.Symbols("Tech"), "AAPL,GOOG");

    // The stock lock is re-entrant: the sign-in answer stores while a reader may hold it.
    book.Lock().Lock();
    // This thread already holds the lock, so with one that was not re-entrant the call could hang
    // the test.
    book.StorePortfolio("p3", "Banks", "c");
    book.Lock().Unlock();
    book.Reset();
    EXPECT_TRUE(AppCoreProbe::Portfolios(book).empty());
    EXPECT_TRUE(AppCoreProbe::PortfolioNames(book).empty());
}

TEST(StockBookTest, TheQuoteRequestAsksForEachSymbolOnceAndTheAnswerFillsTheStocks) {
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    StockBook book(std::move(made_host));
    book.Start();  // no portfolio: the timer is armed, nothing is fetched
    book.StorePortfolio("1", "Index", "^dji,ibm");
    book.StorePortfolio("2", "Mine", "IBM,msft,zzz");
    book.FetchQuotes();
    // IBM is in both portfolios but is asked for once. The period of 1200000 ms is 20 minutes, and
    // the caret of ^DJI is sent as %5E.
    EXPECT_THAT(host.journal, ElementsAre("arm TIMER_STOCKS 1200000",
                                          "start 46 http://quotes/d/quotes.xml "
                                          "f=sl1d1t1c1ohgv&e=xml&s=%5EDJI,IBM,MSFT,ZZZ,"));

    // A quoted symbol with ten fields fills from the first nine; the first line of a symbol
    // counts; a symbol the answer lacks shows "N/A".
    book.ParseQuotes(
        "\"IBM\",97.50,\"2/6/2007\",\"4:00pm\",+0.25,97.00,87.10,85.20,1234567,extra\r\n"
        "\n"
        "\"ibm\",1,2,3,4,5,6,7,8\r\n"
        "\"^DJI\",12000.00,\"2/6/2007\",\"4:01pm\",-3.00,12003.00,12050.00,11990.00,0\r\n"
        "MSFT,30\n");
    // Date and time are joined by a space and upper-cased, the seventh and eighth fields by " - ".
    // MSFT has only two fields, so its joined ones show just the separators. The later "ibm" line
    // does not replace the figures of the first.
    EXPECT_THAT(Shown(book),
                ElementsAre("Index ^DJI 12000.00|2/6/2007 4:01PM|-3.00|12003.00|12050.00 - "
                            "11990.00|0",
                            "Index IBM 97.50|2/6/2007 4:00PM|+0.25|97.00|87.10 - 85.20|1234567",
                            "Mine IBM 97.50|2/6/2007 4:00PM|+0.25|97.00|87.10 - 85.20|1234567",
                            "Mine MSFT 30| ||| - |", "Mine ZZZ N/A|N/A|N/A|N/A|N/A|N/A"));
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, 0, 46)));

    // An answer of another kind leaves every stock "N/A" and still reports.
    book.ParseQuotes("<html>error</html>");
    EXPECT_EQ(Shown(book)[0], "Index ^DJI N/A|N/A|N/A|N/A|N/A|N/A");
    EXPECT_EQ(host.reports.size(), 2u);
}

TEST(StockBookTest, TheThreeRequestsCarryTheirKindsFields) {
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Empty entries are dropped and each remaining symbol ends in a comma, so ",," gives an empty
    // list. A space inside a symbol stays.
    for (const Case& c :
         {Case{"IBM,,MSFT", "IBM,MSFT,"}, Case{",,", ""}, Case{"", ""}, Case{"I BM,", "I BM,"}}) {
        EXPECT_EQ(NormalizeSymbolList(c.text), c.normalized) << c.text;
    }

    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    StockBook book(std::move(made_host));
    book.StorePortfolio("7", "Tech", "IBM");
    ASSERT_TRUE(book.RequestCreate("New & one", "IBM,,MSFT"));
    ASSERT_TRUE(book.RequestChange("Tech", "aapl"));
    ASSERT_TRUE(book.RequestDelete("Tech"));
    // No portfolio has this name, yet the request is accepted; its form carries a comma with no id
    // before it.
    ASSERT_TRUE(book.RequestDelete("Nobody"));
    std::vector<std::string> forms;
    for (size_t i = 0; i < host.posted.size(); ++i) {
        forms.push_back(PortfolioForm(host.Posted<PortfolioCommand>(i)));
    }
    // A creation has no pid to send; the change and the first deletion look up 7 from the name
    // Tech.
    EXPECT_THAT(forms,
                ElementsAre("sid=S1&aid=A1&portfolioname=New%20%26%20one&stocks=IBM%2cMSFT%2c",
                            "sid=S1&pid=7&portfolioname=Tech&stocks=aapl%2c", "sid=S1&pids=7%2c",
                            "sid=S1&pids=%2c"));

    // Each kind goes to its own path; a creation or change that cannot start is reported, a
    // deletion is not.
    host.starts = false;
    // The host notes an address even when it refuses the start, so the paths can still be read.
    for (size_t i = 0; i < host.posted.size(); ++i) {
        book.SendRequest(host.Posted<PortfolioCommand>(i));
    }
    std::vector<std::string> paths;
    for (const WebRequestSpec& request : host.started) {
        paths.push_back(request.url);
    }
    EXPECT_THAT(paths, ElementsAre("http://svc/create_portfolio", "http://svc/change_portfolio",
                                   "http://svc/delete_portfolio", "http://svc/delete_portfolio"));
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(0, 999, 45), ElementsAre(0, 999, 45)));

    host.worker_runs = false;
    // With no worker to take the command, the call returns false.
    EXPECT_FALSE(book.RequestCreate("X", "IBM"));
}

}  // namespace
}  // namespace torvex
