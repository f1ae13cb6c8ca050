#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/q_lock.h"
#include "service/subsystem_host.h"
#include "services/content_records.h"
#include "services/portfolio_command.h"

namespace torvex {

class CommandTable;
class TimerWorkTable;

namespace test {
class AppCoreProbe;
}

// One portfolio as the stock screen shows it, copied out of the book.
struct PortfolioView {
    std::string id;
    std::string name;
    std::vector<StockQuote> stocks;
};

// The user's portfolios in a session: each portfolio's name and its stocks with their last
// quotes, filled by the sign-in answer and the portfolio answers; the three portfolio requests,
// and the quotes fetched every twenty minutes from the quote service.
//
// The stock lock guards the names and the portfolios. The sign-in answer fills them while it
// holds the contact lock, so the contact lock comes first; the book never calls its host while
// it holds the stock lock.
class StockBook {
public:
    // What the book needs of the core that owns it.
    class Host : public virtual SubsystemHost {
    public:
        virtual ~Host() = default;
        // Arms a named timer of the session.
        virtual void ArmTimer(const char* name, uint32_t period_ms) = 0;
        // A configuration text, deciphered: the service address, an operation's path, the quote
        // service.
        virtual std::string ConfigurationText(std::string_view name) const = 0;
    };

    explicit StockBook(std::unique_ptr<Host> host) : host_(std::move(host)) {}

    StockBook(const StockBook&) = delete;
    StockBook& operator=(const StockBook&) = delete;

    // Installs the handlers of its commands, each bound to this object.
    void RegisterCommands(CommandTable& table);
    // Makes FetchQuotes the quote timer's work.
    void AddTimerWork(TimerWorkTable& timers);

    qLock& Lock() { return lock_; }

    // After a successful sign-in: arms the quote timer and fetches the quotes.
    void Start();
    // Asks the quote service for every symbol of every portfolio; nothing when there is none.
    void FetchQuotes();
    // The symbols of a quote request: each once (any case), in portfolio and stock order, each
    // followed by ",", blanks removed and "^" written "%5E".
    std::string QuoteSymbols();
    // The quote service's lines fill the stocks; a stock the answer lacks shows "N/A". Reports
    // (true, 0, 46) whatever the answer held.
    void ParseQuotes(const std::string& answer);

    // A portfolio of the symbols text ("ibm,msft,"), split at "," and in upper case, in place of
    // the one of that id; DeletePortfolio frees it with its quotes. The name stays.
    void AddPortfolio(const std::string& id, const std::string& symbols);
    void DeletePortfolio(const std::string& id);
    // The portfolio of an answer: a new id takes the name, a known one keeps its name and has
    // its symbols replaced.
    void StorePortfolio(const std::string& id, const std::string& name, const std::string& symbols);
    // Forgets the portfolio of that id with its name.
    void RemovePortfolio(const std::string& id);

    // Queries of the stock screen, each under the lock. A name is compared exactly.
    bool NameExists(const std::string& name);
    // The stocks of the portfolio of that name; 0 when there is none.
    size_t CountStocks(const std::string& name);
    // Its symbols joined by ",", no trailing comma.
    std::string Symbols(const std::string& name);
    // Every portfolio in id order.
    std::vector<PortfolioView> Portfolios();

    // Posters, on the user-interface thread; false and nothing queued without a worker. The
    // stocks text is normalized ("IBM,,MSFT" becomes "IBM,MSFT,").
    bool RequestCreate(const std::string& name, const std::string& stocks);
    bool RequestChange(const std::string& name, const std::string& stocks);
    bool RequestDelete(const std::string& name);
    // The worker's builder: a creation or a change that cannot start reports (false, 999, 45).
    void SendRequest(PortfolioCommand& command);

    // Forgets the portfolios and their names.
    void Reset();

private:
    // Tests look at the portfolios.
    friend class test::AppCoreProbe;

    // The id of the portfolio of that name; empty when there is none. Under the lock.
    std::string IdOf(const std::string& name) const;
    bool Post(PortfolioKind kind, std::string id, const std::string& name, std::string stocks);

    std::unique_ptr<Host> host_;
    qLock lock_;
    std::map<std::string, std::list<std::unique_ptr<StockQuote>>> portfolios_;
    // Portfolio id -> name.
    std::map<std::string, std::string> names_;
};

}  // namespace torvex
