// The answers of the address book, the portfolios, the radio-station directory and video mail.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "foundation/text_helpers.h"
#include "service/service_answer.h"
#include "services/address_book_fields.h"

namespace torvex {
namespace {

// The address-book answers' vocabulary: "HC" and "WC" are the cities here.
void ReadAddressField(std::string_view name, const std::string& value, AddressBookEntry& entry) {
    using E = AddressBookEntry;
    using B = ContactBlock;
    // A row sets either a field of the entry itself or a field inside one of its two contact
    // blocks, and the pointers it doesn't use are null. "F" goes to entry.first_name, while "HC"
    // goes to the city of entry.home and "WC" to the city of entry.work. A new tag needs only a
    // new row.
    static constexpr AddressField kFields[] = {
        {"id", &E::id, nullptr, nullptr},        {"CID", &E::cid, nullptr, nullptr},
        {"F", &E::first_name, nullptr, nullptr}, {"L", &E::last_name, nullptr, nullptr},
        {"N", &E::nick_name, nullptr, nullptr},  {"HP", nullptr, &E::home, &B::phone},
        {"HM", nullptr, &E::home, &B::mobile},   {"HF", nullptr, &E::home, &B::fax},
        {"WP", nullptr, &E::work, &B::phone},    {"WM", nullptr, &E::work, &B::mobile},
        {"WF", nullptr, &E::work, &B::fax},      {"HS", nullptr, &E::home, &B::street},
        {"HC", nullptr, &E::home, &B::city},     {"HST", nullptr, &E::home, &B::state},
        {"HZ", nullptr, &E::home, &B::zip},      {"HCY", nullptr, &E::home, &B::country},
        {"HE", nullptr, &E::home, &B::email},    {"HW", nullptr, &E::home, &B::website},
        {"WS", nullptr, &E::work, &B::street},   {"WC", nullptr, &E::work, &B::city},
        {"WST", nullptr, &E::work, &B::state},   {"WZ", nullptr, &E::work, &B::zip},
        {"WCY", nullptr, &E::work, &B::country}, {"WE", nullptr, &E::work, &B::email},
        {"WW", nullptr, &E::work, &B::website},  {"WNM", nullptr, &E::work, &B::name},
        {"WTT", nullptr, &E::work, &B::title},
    };
    SetAddressField(kFields, name, value, entry);
}

}  // namespace

// The readers keep a reference to the core, so the core must outlive the table's use of them. The
// bool a reader returns is the outcome of the request; readers that leave the int32_t unnamed
// report nothing through it.
void RegisterContentAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_ADD_ADDRESS_ENTRY, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseAddAddressEntryResponse(answer.text);
    });
    table.Register(WEB_MODIFY_ADDRESS_ENTRY, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseModifyAddressEntryResponse(answer.text);
    });
    table.Register(WEB_DELETE_ADDRESS_ENTRY, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteAddressEntryResponse(answer.text);
    });
    // The one reader here that uses the extra value: it comes back as 1 when the answer confirmed
    // a deletion.
    table.Register(WEB_SAVE_PORTFOLIO, [&core](const WebAnswer& answer, int32_t& deletion) {
        return core.ParsePortfolioResponse(answer.text, deletion);
    });
    // Counts as a success whatever the text holds, since nothing ParseStockQuotes finds is passed
    // on.
    table.Register(WEB_GET_STOCK_QUOTES, [&core](const WebAnswer& answer, int32_t&) {
        core.ParseStockQuotes(answer.text);
        return true;
    });
    table.Register(WEB_GET_STATIONS, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseStationListResponse(answer.text);
    });
    // A station's playlist, fetched for the station its tag names.
    table.Register(WEB_FETCH_STATION_PLAYLIST, [&core](const WebAnswer& answer, int32_t&) {
        return core.OnStationPlaylist(answer.text, answer.tag);
    });
    // Needs no core: the answer is only checked and nothing is stored.
    table.Register(WEB_SEND_VIDEOMAIL, [](const WebAnswer& answer, int32_t&) {
        return AppCore::ParseVideomailResponse(answer.text);
    });
}

// ---------------------------------------------------------------------------------------------
// The address book

namespace {

// Fills one entry from every "AB" of the answer, later values winning; null for a broken answer
// or a refusal.
std::unique_ptr<AddressBookEntry> ReadAddressAnswer(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return nullptr;
    }
    // Filled while the walk runs but handed out only at the end, so a refusal that follows an "AB"
    // discards the fields already read.
    auto entry = std::make_unique<AddressBookEntry>();
    // Returning false for "err" ends the walk and makes `ok` false; other unknown elements return
    // true and are passed over.
    const bool ok = document.Root().Walk([&](std::string_view name, const AnswerNode& element) {
        if (name == "err") {
            return false;
        }
        if (name == "AB") {
            element.Walk([&](std::string_view child_name, const AnswerNode& child) {
                ReadAddressField(child_name, child.Value(), *entry);
                return true;
            });
        }
        return true;
    });
    // The move is spelled out because a conditional expression, unlike a plain `return entry;`,
    // does not move a local by itself.
    return ok ? std::move(entry) : nullptr;
}

}  // namespace

// The book changes only once the whole answer has been read and accepted; the entry's ownership
// then passes to InsertAddressEntry.
bool AppCore::ParseAddAddressEntryResponse(const std::string& answer) {
    std::unique_ptr<AddressBookEntry> entry = ReadAddressAnswer(answer);
    if (!entry) {
        return false;
    }
    InsertAddressEntry(std::move(entry));
    return true;
}

// Reads the answer just as an addition does, so the entry is built from the answer's fields alone
// and not merged here with the stored one.
bool AppCore::ParseModifyAddressEntryResponse(const std::string& answer) {
    std::unique_ptr<AddressBookEntry> entry = ReadAddressAnswer(answer);
    if (!entry) {
        return false;
    }
    ReplaceAddressEntry(std::move(entry));
    return true;
}

bool AppCore::ParseDeleteAddressEntryResponse(const std::string& answer) {
    // Collected first and used after the reading, so a refused or broken answer deletes nothing.
    // Should several elements carry an id, the last one read is the one deleted.
    std::string id;
    const bool ok = ReadAnswerFamilies(answer, "AB", [&id](const AnswerFields& fields) {
        if (fields.Has("id")) {
            id = fields.Get("id");
        }
    });
    // An accepted answer without an id counts as a failure, because it doesn't say which entry to
    // delete.
    if (!ok || id.empty()) {
        return false;
    }
    DeleteAddressEntry(id);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Portfolios

bool AppCore::ParsePortfolioResponse(const std::string& answer, int32_t& deletion) {
    // `deletion` is written only in the deletion branch; for a saved portfolio it keeps the value
    // the caller gave it.
    return ReadAnswerFamilies(answer, "PTF", [&](const AnswerFields& fields) {
        // Not const, because the deletion branch cuts the separator off it.
        std::string id = fields.Get("PID");
        const std::string name = fields.Get("PN");
        std::string symbols = fields.Get("STK");
        if (name.empty() && symbols.empty()) {
            // The service answers a deletion with the id as the request sent it, "PID,": the
            // last character is the separator.
            deletion = 1;
            // pop_back on an empty string is undefined, hence the test. An id of "12," becomes
            // "12", the form RemovePortfolio is given.
            if (!id.empty()) {
                id.pop_back();
            }
            stock_book_.RemovePortfolio(id);
            ReportResult(true, 0, WEB_GET_STOCK_QUOTES);
            return;
        }
        // Takes out the spaces, so "AB, CD" is stored as "AB,CD".
        ReplaceAll(symbols, " ", "");
        stock_book_.StorePortfolio(id, name, symbols);
        // Comes after the store, so the portfolio just saved is already in the stock book when the
        // quotes are requested.
        FetchStockQuotes();
    });
}

// ---------------------------------------------------------------------------------------------
// Radio stations and video mail

bool AppCore::ParseStationListResponse(const std::string& answer) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    // The directory carries no refusal: whatever else the answer holds is passed over.
    document.Root().Walk([this](std::string_view name, const AnswerNode& element) {
        // Stations are added as the walk meets them, not gathered first. Each element gets a new
        // RadioStation, so no field carries over from the one before.
        if (name == "MUS") {
            const AnswerFields fields = ReadAnswerFields(element);
            RadioStation station;
            station.id = fields.Get("ID");
            station.genre = fields.Get("GR");
            station.title = fields.Get("ST");
            station.playlist_url = fields.Get("URL");
            AddRadioStation(std::move(station));
        }
        return true;
    });
    // Any answer that parses is a success, even one that lists no station.
    return true;
}

bool AppCore::ParseVideomailResponse(const std::string& answer) {
    // Works on a copy because the line breaks are cut out before the comparison. An answer of
    // "\r\n<torvex />\r\n" is thus accepted, as is one with a break inside the element.
    std::string text = answer;
    ReplaceAll(text, "\r\n", "");
    ReplaceAll(text, "\r", "");
    ReplaceAll(text, "\n", "");
    // Only the beginning is compared, and letter case doesn't matter: "<TORVEX />" passes and text
    // after it is ignored, but "<torvex/>" without the space fails.
    return StartsWithNoCase(text, "<torvex />");
}

}  // namespace torvex
