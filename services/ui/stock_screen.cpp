/*
 * Shows the stock portfolios as tables above one form that either creates a portfolio or changes
 * the stocks of an existing one. create_mode_ and edited_name_ say which; links switch them,
 * Render fills the form from them, and OnSubmit chooses its checks and its request by them. A
 * submitted form only posts a request and opens the processing dialog. MANAGESTOCKS later closes
 * that dialog and, on success, returns the form to creating, while STOCKSUI just builds the page
 * again.
 */
#include "services/ui/stock_screen.h"

#include <utility>

#include "foundation/html_escape.h"
#include "foundation/message_strings.h"
#include "platform/message_box.h"
#include "shell/page_fill.h"

namespace torvex {
namespace {

constexpr int32_t kCreateFailedId = 10120;
constexpr int32_t kChangeFailedId = 10121;
constexpr int32_t kNoNameId = 10122;
constexpr int32_t kNameExistsId = 10123;
constexpr int32_t kTooManyStocksId = 10124;
constexpr int32_t kNoStocksId = 10140;
constexpr int32_t kConfirmDeleteId = 10146;
constexpr int32_t kCreateTitleId = 10220;
constexpr int32_t kChangeTitleId = 10221;

constexpr uint32_t kFrameWidth = 700;
constexpr uint32_t kFrameHeight = 500;
constexpr size_t kMaxStocks = 50;

// The form and anchor names have to match the page templates, or the input filters and the jump to
// the form lose their target.
constexpr char kForm[] = "managestock";
constexpr char kAnchor[] = "manage";

std::string Text(std::string_view text) {
    return HtmlEscape(text, true);
}

}  // namespace

StockScreen::StockScreen(PortfolioCore& core, TemplateSource templates)
    : core_(core), templates_(std::move(templates)) {
    width_ = kFrameWidth;
    height_ = kFrameHeight;
    subscriptions_ = {"STOCKSUI", "MANAGESTOCKS"};
    // The filters are bound to fields of the named form. The list for S1 holds the space, the
    // digits and much punctuation, but not the comma or the period.
    AddInputFilter(kForm, "T1", "<>/\"");
    AddInputFilter(kForm, "S1", " !@#$%&*()-+={}[]|\\:;'<>?/~\"`1234567890");
}

std::string StockScreen::Template(std::string_view name) const {
    std::string text;
    if (templates_) {
        templates_(name, text);
    }
    return text;
}

void StockScreen::Render() {
    std::string page = Template("STOCKPART1.HTM");
    const std::string head = Template("STOCKPART2.HTM");
    const std::string row = Template("STOCKPART3.HTM");
    const std::string end = Template("STOCKPART2END.HTM");
    // These are copies, so the page is built without holding a lock. Names travel whole in the
    // links: portfolio "Tech" gives "E:Tech" and "D:Tech", and OnLink cuts off the first two
    // characters.
    for (const PortfolioView& portfolio : core_.CopyPortfolios()) {
        page += FillPlaceholders(head, {{":HDR:", Text(portfolio.name)},
                                        {":EDIT:", Text("E:" + portfolio.name)},
                                        {":DELT:", Text("D:" + portfolio.name)}});
        for (const StockQuote& stock : portfolio.stocks) {
            page += FillPlaceholders(row, {{":TICKER:", Text(stock.symbol)},
                                           {":LTRADE:", Text(stock.last_trade)},
                                           {":CHANGE:", Text(stock.change)},
                                           {":AT:", Text(stock.at)},
                                           {":OPEN:", Text(stock.open)},
                                           {":RANGE:", Text(stock.range)},
                                           {":VOL:", Text(stock.volume)}});
        }
        page += end;
    }
    if (create_mode_) {
        page += FillPlaceholders(Template("STOCKPART4.HTM"),
                                 {{":MODE:", Text(GetString(kCreateTitleId))},
                                  {":DATA:", ""},
                                  {":DISABLED:", ""},
                                  {":VALUE:", ""}});
    } else {
        // The symbols are read from the core at each build, not kept in the screen. The disabled
        // attribute is markup, so it goes in unescaped, unlike the texts around it.
        page += FillPlaceholders(Template("STOCKPART4.HTM"),
                                 {{":MODE:", Text(GetString(kChangeTitleId))},
                                  {":DATA:", Text(core_.GetPortfolioSymbols(edited_name_))},
                                  {":DISABLED:", "disabled=\"true\""},
                                  {":VALUE:", Text(edited_name_)}});
    }
    page_text_ = std::move(page);
    Redraw();
}

// Clears the name together with the mode, so edited_name_ is empty whenever the form creates. It
// does not redraw; that is left to the caller.
void StockScreen::StartCreating() {
    create_mode_ = true;
    edited_name_.clear();
}

bool StockScreen::OnLink(const std::string& href) {
    if (href == "CREATE") {
        StartCreating();
        Render();
        GotoAnchor(kAnchor);
        return true;
    }
    if (href.starts_with("E:")) {
        // Both fields are set before Render, which reads them to fill the form; the jump comes
        // last because the anchor belongs to the new page.
        edited_name_ = href.substr(2);
        create_mode_ = false;
        Render();
        GotoAnchor(kAnchor);
        return true;
    }
    if (href.starts_with("D:")) {
        const std::string name = href.substr(2);
        if (AskYesNo(GetString(kConfirmDeleteId, name)) == platform::kAnswerYes) {
            // The form must not go on editing a portfolio that is about to be deleted. Deleting a
            // different one leaves the edit alone.
            if (!create_mode_ && name == edited_name_) {
                StartCreating();
            }
            // The page is built again when the deletion's answer comes.
            core_.RequestDeletePortfolio(name);
        }
        return true;
    }
    return false;
}

void StockScreen::OnEvent(const std::string& name, uint32_t /*a*/, uint32_t b,
                          platform::Payload& /*payload*/) {
    if (name == "STOCKSUI") {
        Render();
    } else if (name == "MANAGESTOCKS") {
        // The dialog closes on either outcome. On failure (b is zero) the mode is kept, so the
        // message names the right action and the user can try again on the same page.
        HideProcessing();
        if (b == 0) {
            ShowError(create_mode_ ? kCreateFailedId : kChangeFailedId);
            return;
        }
        StartCreating();
        Render();
    }
}

void StockScreen::OnSubmit(const FormValues& fields) {
    // A field the form did not send reads as empty, so the checks below treat missing and blank
    // alike.
    const auto value = [&fields](const char* key) {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    };
    // The disabled name field of a change sends nothing.
    const std::string name = create_mode_ ? value("T1") : edited_name_;
    const std::string stocks = value("S1");
    // The name is checked before the stocks, so a blank form reports the missing name. A change
    // skips both name checks, since its name comes from edited_name_ and exists already.
    if (create_mode_ && name.empty()) {
        ShowError(kNoNameId);
        return;
    }
    if (stocks.empty()) {
        ShowError(kNoStocksId);
        return;
    }
    if (create_mode_ && core_.PortfolioNameExists(name)) {
        ShowError(kNameExistsId);
        return;
    }
    // What is stored already counts, not what was typed; a new portfolio counts none.
    if (core_.CountPortfolioStocks(create_mode_ ? std::string() : edited_name_) > kMaxStocks) {
        ShowError(kTooManyStocksId);
        return;
    }
    // The processing dialog opens only after a request was accepted, since MANAGESTOCKS is what
    // closes it.
    const bool posted = create_mode_ ? core_.RequestCreatePortfolio(name, stocks)
                                     : core_.RequestChangePortfolio(name, stocks);
    // Without a session nothing would ever close the processing dialog.
    if (!posted) {
        ShowError(create_mode_ ? kCreateFailedId : kChangeFailedId);
        return;
    }
    ShowProcessing();
}

}  // namespace torvex
