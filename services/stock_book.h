#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/foundation/q_lock.h"
#include "services/content_records.h"

namespace torvex {

namespace test {
class AppCoreProbe;
}

// The user's portfolios in a session: each portfolio's name and its quotes by symbol, filled by
// the sign-in answer and the portfolio answers, and the quote timer.
//
// The stock lock guards the names, the portfolios and the quotes. The sign-in answer fills them
// while it holds the contact lock, so the contact lock comes first; the book never calls its
// host while it holds the stock lock.
class StockBook {
public:
    // What the book needs of the core that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // Arms a named timer of the session.
        virtual void ArmTimer(const char* name, uint32_t period_ms) = 0;
    };

    explicit StockBook(Host& host) : host_(host) {}

    StockBook(const StockBook&) = delete;
    StockBook& operator=(const StockBook&) = delete;

    qLock& Lock() { return lock_; }

    // After a successful sign-in: arms the quote timer and fetches the quotes.
    void Start();
    // TODO(scaffold): the work of the quote timer; the stocks' own issue fills it in.
    void FetchQuotes();

    // A portfolio of the symbols text ("ibm,msft,"), split at "," and in upper case, in place of
    // the one of that id; DeletePortfolio frees it with its quotes. The name stays.
    void AddPortfolio(const std::string& id, const std::string& symbols);
    void DeletePortfolio(const std::string& id);
    // The portfolio of an answer: a new id takes the name, a known one keeps its name and has
    // its symbols replaced.
    void StorePortfolio(const std::string& id, const std::string& name, const std::string& symbols);
    // Forgets the portfolio of that id with its name.
    void RemovePortfolio(const std::string& id);

    // Forgets the portfolios, their names and the quotes.
    void Reset();

private:
    // Tests look at the portfolios.
    friend class test::AppCoreProbe;

    Host& host_;
    qLock lock_;
    std::map<std::string, std::unique_ptr<StockQuote>> stocks_;
    std::map<std::string, std::list<std::unique_ptr<StockQuote>>> portfolios_;
    // Portfolio id -> name.
    std::map<std::string, std::string> names_;
};

}  // namespace torvex
