#include "tools/local_service/content_pages.h"

#include <algorithm>
#include <cctype>

#include "foundation/text_helpers.h"
#include "tools/local_service/form_fields.h"
#include "tools/local_service/radio_stations.h"

namespace torvex::local_service {
namespace {

HttpAnswer Plain(std::string body, std::string type = "text/plain") {
    return HttpAnswer{200, std::move(type), std::move(body)};
}

// The name between a prefix and a suffix, when it holds only the allowed characters.
std::optional<std::string> NameIn(std::string_view path, std::string_view prefix,
                                  std::string_view suffix, bool (*allowed)(unsigned char)) {
    if (!path.starts_with(prefix) || !path.ends_with(suffix) ||
        path.size() <= prefix.size() + suffix.size()) {
        return std::nullopt;
    }
    std::string_view name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (name.size() > 32 || !std::all_of(name.begin(), name.end(), allowed)) {
        return std::nullopt;
    }
    return std::string(name);
}

bool IsNameChar(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_';
}

bool IsSymbolChar(unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '^';
}

// The symbols of a quote request: "s=" from the body or the query, each followed by ",".
std::string Quotes(const HttpCall& call) {
    std::string symbols;
    if (auto found = call.query.find("s"); found != call.query.end()) {
        symbols = found->second;
    }
    const std::size_t at = call.body.find("s=");
    if (at != std::string_view::npos && (at == 0 || call.body[at - 1] == '&')) {
        symbols = PercentDecode(call.body.substr(at + 2)).value_or("");
    }
    std::vector<std::string> list;
    SplitString(list, symbols.c_str(), ',');
    std::string lines;
    int count = 0;
    for (const std::string& symbol : list) {
        if (symbol.empty() || symbol.size() > 12 ||
            !std::all_of(symbol.begin(), symbol.end(), IsSymbolChar) || ++count > 50) {
            continue;
        }
        // A price that differs by symbol but never by time, so tests can expect it.
        unsigned sum = 0;
        for (unsigned char c : symbol) {
            sum = sum * 31 + c;
        }
        const double last = 20.0 + sum % 18000 / 100.0;
        lines += Format("\"%s\",%.2f,\"2/6/2007\",\"4:00pm\",+0.25,%.2f,%.2f,%.2f,1234567\r\n",
                        symbol.c_str(), last, last - 0.5, last + 0.6, last - 0.6);
    }
    return lines;
}

// A few stations with reports of their own, so tests and the run script see known
// temperatures (10 °C, -18 °C, ...); any other station gets one made-up report.
std::string WeatherReport(const std::string& code) {
    struct Station {
        const char* code;
        const char* report;
    };
    static constexpr Station kStations[] = {
        {"KJFK",
         "KJFK 061651Z 31012G20KT 10SM FEW050 BKN250 10/M02 A3012 RMK AO2 SLP201 "
         "T01001022"},
        {"CYRB", "CYRB 061700Z 27018KT 5SM -SN BLSN OVC012 M18/M21 A2987 RMK SC8 SLP124"},
        {"EDDF", "EDDF 061650Z 24008KT 9999 SCT030 04/01 Q1016 NOSIG"},
        {"LSZH", "LSZH 061650Z VRB02KT CAVOK M02/M06 Q1024 NOSIG"},
    };
    for (const Station& station : kStations) {
        if (code == station.code) {
            return std::string("2007/02/06 16:51\n") + station.report + "\n";
        }
    }
    return "2007/02/06 16:51\n" + code + " 061651Z 31012KT 10SM FEW050 M03/M17 A3012 RMK AO2\n";
}

}  // namespace

std::optional<HttpAnswer> ContentPage(const HttpCall& call, const std::string& base_address) {
    if (call.path == "/d/quotes.xml") {
        return Plain(Quotes(call));
    }
    if (auto code = NameIn(call.path, "/weather/", ".TXT", IsNameChar)) {
        return Plain(WeatherReport(*code));
    }
    if (auto name = NameIn(call.path, "/feeds/", ".xml", IsNameChar)) {
        return Plain(
            "<rss version=\"2.0\"><channel><title>Loop news " + *name + "</title><link>" +
                base_address + "/feeds/" + *name +
                ".xml</link><description>Local test feed</description><language>en-us</language>"
                "<copyright>none</copyright><pubDate>Tue, 06 Feb 2007 17:05:09 GMT</pubDate>"
                "<lastBuildDate>Tue, 06 Feb 2007 17:05:09 GMT</lastBuildDate><ttl>60</ttl>"
                "<item><title>First story</title><link>" +
                base_address +
                "/feeds/story1</link><pubDate>Tue, 06 Feb 2007 17:00:00 GMT</pubDate>"
                "<description>The first story.</description></item>"
                "<item><title>Second story</title><link>" +
                base_address +
                "/feeds/story2</link><pubDate>Tue, 06 Feb 2007 16:00:00 GMT</pubDate>"
                "<description>The second story.</description></item></channel></rss>",
            "text/xml");
    }
    if (auto id = NameIn(call.path, "/radio/", ".pls", IsNameChar)) {
        return Plain("[playlist]\nNumberOfEntries=1\nFile1=" +
                         StationStreamAddress(base_address, *id) + "\nTitle1=Loop radio " + *id +
                         "\nLength1=-1\nVersion=2\n",
                     "audio/x-scpls");
    }
    return std::nullopt;
}

HttpAnswer BalancePage(const HttpCall& call) {
    if (call.path != "/cgi-bin/torvex/LeftCredit.pl") {
        return HttpAnswer{404, "text/plain", ""};
    }
    // The query is the user name alone, so it arrives as one argument without a value.
    if (call.query.size() != 1 || !call.query.begin()->second.empty()) {
        return Plain("");
    }
    const std::string& name = call.query.begin()->first;
    const bool one_name =
        !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), IsNameChar);
    return Plain(one_name ? " 12.50\r\n" : "");
}

}  // namespace torvex::local_service
