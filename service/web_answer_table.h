#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "service/web_operations.h"

namespace torvex {

// What an answer reader is given.
struct WebAnswer {
    const std::string& text;  // the answer, unwrapped
    const std::string& url;   // where the request went
    const std::string& tag;   // what the request's builder attached
    // A new feed's address split at the first "/" after the host (WEB_FETCH_NEW_FEED only).
    std::string site;
    std::string path;
};

// Which reader reads the answer of each request type. Every subsystem registers the readers of
// the operations it owns (as it registers its command handlers), bound to the object that holds
// the state the answer changes; the dispatcher around the readers (ServiceClient::OnWebResponse)
// is the same for all.
class WebAnswerTable {
public:
    // value comes preset as the dispatcher's row says (0, or 99 for the profile answer) and
    // carries the reader's result code, flag or deletion mark back.
    using Reader = std::function<bool(const WebAnswer&, int32_t& value)>;

    // False, leaving the table as it was, for a type already taken or an empty reader.
    bool Register(WebRequestType type, Reader reader);
    // A reader that needs only the answer's text; the owner must outlive the table.
    template <class Owner>
    bool Register(WebRequestType type, Owner& owner, bool (Owner::*read)(const std::string&)) {
        return Register(type, [&owner, read](const WebAnswer& answer, int32_t&) {
            return (owner.*read)(answer.text);
        });
    }
    // Null when no subsystem registered one.
    const Reader* Find(WebRequestType type) const;

private:
    std::map<WebRequestType, Reader> readers_;
};

// Splits a feed address after its scheme: site up to (not including) the first "/" after
// "://", path after it. Both empty when there is no "://" or no "/" after the host.
void SplitFeedAddress(const std::string& address, std::string& site, std::string& path);

}  // namespace torvex
