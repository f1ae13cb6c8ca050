/*
 * Turns an address-book entry into text for use elsewhere: one row of a comma-separated export, or
 * the web address of a map page for its home or work block. A row takes its web sites through
 * EntryWebSite first, then quotes each field on its own. Nothing here changes the entry or keeps
 * state between calls.
 */
#include "services/address_book_export.h"

#include <array>

#include "foundation/text_helpers.h"

namespace torvex {
namespace {

// Between double quotes, its own quotes doubled, when it holds what would end the field or the
// line; bare otherwise.
std::string ExportField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        return value;
    }
    std::string quoted = value;
    // The inner quotes are doubled before the outer pair is added, or the outer pair would be
    // doubled too. The value Al "Ace" Poe becomes "Al ""Ace"" Poe" when written.
    ReplaceAll(quoted, "\"", "\"\"");
    return "\"" + quoted + "\"";
}

// The street with its blanks as "+", each piece percent-encoded.
std::string StreetPlus(const std::string& street) {
    std::string text;
    size_t from = 0;
    // "12 Main St" gives "12+" and "Main+" here, and the return adds "St". Encoding piece by piece
    // keeps the joining plus signs out of UrlEncode.
    for (size_t blank = street.find(' '); blank != std::string::npos;
         blank = street.find(' ', from)) {
        text += UrlEncode(street.substr(from, blank - from)) + "+";
        from = blank + 1;
    }
    return text + UrlEncode(street.substr(from));
}

}  // namespace

std::string AddressExportLine(const AddressBookEntry& e) {
    // The array below holds pointers, so both results need names that live until the loop is done.
    const std::string home_site = EntryWebSite(e.home.website);
    const std::string work_site = EntryWebSite(e.work.website);
    const std::array<const std::string*, 25> fields = {
        &e.nick_name,    &e.first_name,  &e.last_name,  &e.home.phone, &e.home.mobile,
        &e.home.fax,     &e.home.street, &e.home.city,  &e.home.state, &e.home.zip,
        &e.home.country, &home_site,     &e.home.email, &e.work.phone, &e.work.mobile,
        &e.work.fax,     &e.work.street, &e.work.city,  &e.work.state, &e.work.zip,
        &e.work.country, &work_site,     &e.work.email, &e.work.name,  &e.work.title,
    };
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += ExportField(*fields[i]);
        line += i + 1 < fields.size() ? "," : "\r\n";
    }
    return line;
}

std::string EntryWebSite(const std::string& stored) {
    std::string site = stored;
    // The trimmed copy serves only the comparison; a real site is returned with its outer blanks
    // still there.
    Trim(site, " \t");
    return EqualsNoCase(site, "http://", 1) || EqualsNoCase(site, "https://", 1) ? std::string()
                                                                                 : stored;
}

std::string MapAddress(int32_t code, const AddressBookEntry& entry) {
    // Work codes start at 7054. For example, 7055 picks the work block and, less 10, becomes 7045,
    // the Google case. Codes between the two groups, such as 7050, count as home and end in the
    // default.
    const bool work = code >= kMapHomeYahoo + kMapWorkOffset;
    const ContactBlock& b = work ? entry.work : entry.home;
    const std::string city = UrlEncode(b.city);
    const std::string state = UrlEncode(b.state);
    const std::string zip = UrlEncode(b.zip);
    const std::string country = UrlEncode(b.country);
    switch (work ? code - kMapWorkOffset : code) {
        case kMapHomeYahoo:
            return "http://maps.yahoo.com/maps_result?addr=" + StreetPlus(b.street) +
                   "&csz=" + city + "+" + state + "+" + zip + "&country=" + country;
        case kMapHomeGoogle:
            return "http://maps.google.com/maps?q=" + StreetPlus(b.street) + "+" + city + "+" +
                   state + "+" + zip + "+" + country;
        case kMapHomeMapQuest: {
            std::string street = b.street;
            ReplaceAll(street, " ", "+");
            return "http://www.mapquest.com/maps/map.adp?address=" + UrlEncode(street) +
                   "&city=" + city + "&state=" + state + "&zipcode=" + zip + "&country=" + country +
                   "&zoom=9";
        }
        default:
            return {};
    }
}

}  // namespace torvex
