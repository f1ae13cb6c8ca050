/*
 * Keeps the user's stock portfolios with their latest quotes, and sends portfolio changes to the
 * service. On the quote side, the timer calls FetchQuotes, which asks for the symbols held, and
 * ParseQuotes writes the answer back into the stocks. On the other side, the Request methods only
 * post a PortfolioCommand, which SendRequest turns into a web request; the local maps change
 * through StorePortfolio and RemovePortfolio. Both maps are guarded by lock_, which must be
 * recursive because those two hold it while calling methods that take it again.
 */
#include "services/stock_book.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "commands/report_callbacks.h"
#include "commands/timer_service.h"
#include "commands/timer_work.h"
#include "foundation/configuration_texts.h"
#include "foundation/text_helpers.h"

namespace torvex {
namespace {

constexpr std::string_view kQuotePath = "/d/quotes.xml";
constexpr std::string_view kQuoteServiceConfig = "quote_service";
constexpr char kNotAvailable[] = "N/A";

// One symbol as the quote request carries it: letters, digits, "." and "," as they are, every
// other byte percent-encoded ("^" becomes "%5E"), so a symbol cannot add a field of its own.
std::string QuoteRequestText(std::string_view symbol) {
    std::string text;
    for (const char c : symbol) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '.' || c == ',') {
            text += c;
        } else {
            // Room for the percent sign, two hex digits and the terminating zero. The unsigned
            // byte keeps a value such as 0xE9 at "%E9" instead of a sign-extended number.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            text += escaped;
        }
    }
    return text;
}

// The quote of one answer line: symbol, last trade, date, time, change, open, high, low, volume.
StockQuote ReadQuoteLine(std::string line) {
    std::erase(line, '"');
    std::vector<std::string> fields;
    SplitString(fields, line.c_str(), ',');
    // A short line is padded to nine fields, so the indexing below stays in bounds and missing
    // values come out empty.
    fields.resize(std::max<size_t>(fields.size(), 9));
    StockQuote quote;
    quote.symbol = fields[0];
    quote.last_trade = fields[1];
    // Date and time become one text: "6/1/2024" and "4:00pm" give "6/1/2024 4:00PM".
    quote.at = fields[2] + " " + ToUpper(fields[3]);
    quote.change = fields[4];
    quote.open = fields[5];
    quote.range = fields[6] + " - " + fields[7];
    quote.volume = fields[8];
    // The volume is the last field, so it carries what is left of the line end; after a split at
    // "\n", a "\r\n" answer still has its "\r" here.
    std::erase(quote.volume, '\n');
    std::erase(quote.volume, '\r');
    return quote;
}

}  // namespace

void StockBook::Start() {
    // The timer only repeats the fetch; the direct call below spares the user a whole period
    // without quotes.
    host_->ArmTimer(kTimerStocks, kStocksPeriodMs);
    FetchQuotes();
}

std::string StockBook::QuoteSymbols() {
    std::lock_guard lock(lock_);
    std::set<std::string> seen;
    std::string symbols;
    for (const auto& [id, stocks] : portfolios_) {
        for (const auto& stock : stocks) {
            std::string symbol = stock->symbol;
            std::erase(symbol, ' ');
            // A symbol held in several portfolios is asked for once, since insert reports false
            // the second time. Portfolios of "IBM,MSFT" and "IBM,^DJI", read in that order, give
            // "IBM,MSFT,%5EDJI,", with a comma after the last symbol too.
            if (!symbol.empty() && seen.insert(ToUpper(symbol)).second) {
                symbols += QuoteRequestText(symbol) + ",";
            }
        }
    }
    return symbols;
}

void StockBook::FetchQuotes() {
    // QuoteSymbols releases the lock when it returns, so the host is called below without it.
    const std::string symbols = QuoteSymbols();
    if (symbols.empty()) {
        return;
    }
    WebRequestSpec spec;
    spec.type = WEB_GET_STOCK_QUOTES;
    spec.url = host_->ConfigurationText(kQuoteServiceConfig) + std::string(kQuotePath);
    spec.body = QuoteRequestBody(symbols);
    // A fetch that cannot start is tried again by the timer.
    host_->StartRequest(std::move(spec));
}

void StockBook::ParseQuotes(const std::string& answer) {
    std::map<std::string, StockQuote> quotes;
    std::vector<std::string> lines;
    SplitString(lines, answer.c_str(), '\n');
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        StockQuote quote = ReadQuoteLine(line);
        // Keys are upper case to match the symbols AddPortfolio stores. If a symbol is answered
        // twice, the first line stays, as emplace does not overwrite.
        quotes.emplace(ToUpper(quote.symbol), std::move(quote));
    }
    {
        std::lock_guard lock(lock_);
        for (auto& [id, stocks] : portfolios_) {
            for (auto& stock : stocks) {
                const auto found = quotes.find(stock->symbol);
                const bool known = found != quotes.end();
                // Stands in for a stock the answer does not mention: its old values are replaced
                // by "N/A" rather than left to look current. The symbol is not copied, so the
                // stock keeps its own.
                const StockQuote none{{},
                                      kNotAvailable,
                                      kNotAvailable,
                                      kNotAvailable,
                                      kNotAvailable,
                                      kNotAvailable,
                                      kNotAvailable};
                const StockQuote& from = known ? found->second : none;
                stock->last_trade = from.last_trade;
                stock->at = from.at;
                stock->change = from.change;
                stock->open = from.open;
                stock->range = from.range;
                stock->volume = from.volume;
            }
        }
    }
    // Reported after the lock's block has ended, so the host's work does not hold up other users
    // of the book.
    host_->ReportResult(true, 0, WEB_GET_STOCK_QUOTES);
}

void StockBook::AddPortfolio(const std::string& id, const std::string& symbols) {
    std::vector<std::string> pieces;
    SplitString(pieces, symbols.c_str(), ',');
    std::lock_guard lock(lock_);
    std::list<std::unique_ptr<StockQuote>>& portfolio = portfolios_[id];
    // The list is replaced, not extended. The new stocks have no quote values until the next
    // ParseQuotes.
    portfolio.clear();
    for (const std::string& piece : pieces) {
        // "IBM,MSFT," ends in an empty piece, which is no symbol.
        if (!piece.empty()) {
            auto stock = std::make_unique<StockQuote>();
            stock->symbol = ToUpper(piece);
            portfolio.push_back(std::move(stock));
        }
    }
}

void StockBook::DeletePortfolio(const std::string& id) {
    std::lock_guard lock(lock_);
    portfolios_.erase(id);
}

void StockBook::StorePortfolio(const std::string& id, const std::string& name,
                               const std::string& symbols) {
    std::lock_guard lock(lock_);
    // emplace fails for an id already known: that id keeps its first name, and its old stocks are
    // dropped before the new ones go in.
    if (!names_.emplace(id, name).second) {
        DeletePortfolio(id);
    }
    AddPortfolio(id, symbols);
}

void StockBook::RemovePortfolio(const std::string& id) {
    std::lock_guard lock(lock_);
    names_.erase(id);
    DeletePortfolio(id);
}

bool StockBook::NameExists(const std::string& name) {
    std::lock_guard lock(lock_);
    // An empty id is IdOf's answer for an unknown name, so a portfolio stored under an empty id
    // would count as missing.
    return !IdOf(name).empty();
}

size_t StockBook::CountStocks(const std::string& name) {
    std::lock_guard lock(lock_);
    const auto found = portfolios_.find(IdOf(name));
    return found == portfolios_.end() ? 0 : found->second.size();
}

std::string StockBook::Symbols(const std::string& name) {
    std::lock_guard lock(lock_);
    std::string symbols;
    const auto found = portfolios_.find(IdOf(name));
    if (found != portfolios_.end()) {
        for (const auto& stock : found->second) {
            // The comma goes before each symbol but the first, giving "IBM,MSFT" with none at the
            // end, unlike QuoteSymbols.
            symbols += (symbols.empty() ? "" : ",") + stock->symbol;
        }
    }
    return symbols;
}

// Returns copies, so the caller can read them without the lock while quotes are updated. A name
// without a stock list still appears, with no stocks.
std::vector<PortfolioView> StockBook::Portfolios() {
    std::lock_guard lock(lock_);
    std::vector<PortfolioView> out;
    for (const auto& [id, name] : names_) {
        PortfolioView view{id, name, {}};
        const auto stocks = portfolios_.find(id);
        if (stocks != portfolios_.end()) {
            for (const auto& stock : stocks->second) {
                view.stocks.push_back(*stock);
            }
        }
        out.push_back(std::move(view));
    }
    return out;
}

// Takes no lock itself: the caller must hold lock_. If two portfolios share a name, the first in
// the map's order is found.
std::string StockBook::IdOf(const std::string& name) const {
    for (const auto& [id, known] : names_) {
        if (known == name) {
            return id;
        }
    }
    return {};
}

bool StockBook::RequestCreate(const std::string& name, const std::string& stocks) {
    return Post(PortfolioKind::kCreate, {}, name, NormalizeSymbolList(stocks));
}

bool StockBook::RequestChange(const std::string& name, const std::string& stocks) {
    std::string id;
    {
        // Held for the lookup only, so the command is posted with the lock released.
        std::lock_guard lock(lock_);
        id = IdOf(name);
    }
    return Post(PortfolioKind::kChange, std::move(id), name, NormalizeSymbolList(stocks));
}

bool StockBook::RequestDelete(const std::string& name) {
    std::string id;
    {
        std::lock_guard lock(lock_);
        id = IdOf(name);
    }
    // A deletion sends its id with a comma behind it: "12" goes out as "12,".
    return Post(PortfolioKind::kDelete, id + ",", name, {});
}

bool StockBook::Post(PortfolioKind kind, std::string id, const std::string& name,
                     std::string stocks) {
    auto command = std::make_unique<PortfolioCommand>(host_->SessionIds(), kind);
    command->id = std::move(id);
    command->name = name;
    command->stocks = std::move(stocks);
    // The result tells only whether the command was posted, not whether the service accepted the
    // change.
    return host_->Post(std::move(command));
}

void StockBook::SendRequest(PortfolioCommand& command) {
    // The kind's number picks the path, so the order of PortfolioKind must match the order of the
    // operation's paths. The operation's entry must exist too, as its pointer is used unchecked.
    const auto path = static_cast<size_t>(command.kind);
    WebRequestSpec spec;
    spec.type = WEB_SAVE_PORTFOLIO;
    spec.url = host_->ConfigurationText(kConfigServiceAddress) +
               host_->ConfigurationText(FindWebOperation(WEB_SAVE_PORTFOLIO)->paths[path]);
    spec.body = PortfolioForm(command);
    // A deletion that cannot start is not reported: the portfolio simply stays.
    if (!host_->StartRequest(std::move(spec)) && command.kind != PortfolioKind::kDelete) {
        host_->ReportResult(false, kResultNeverStarted, WEB_SAVE_PORTFOLIO);
    }
}

void StockBook::Reset() {
    // Both maps are emptied under one lock, so Portfolios cannot see names whose stocks are
    // already gone.
    std::lock_guard lock(lock_);
    portfolios_.clear();
    names_.clear();
}

void StockBook::AddTimerWork(TimerWorkTable& timers) {
    // Answers the timer that Start arms under the same id. The callback holds this, so the book
    // must outlive its use by the timer table.
    timers.Add(kTimerStocks, [this] { FetchQuotes(); });
}

void StockBook::RegisterCommands(CommandTable& table) {
    table.Register(CMD_SAVE_PORTFOLIO, *this, &StockBook::SendRequest);
}

}  // namespace torvex
