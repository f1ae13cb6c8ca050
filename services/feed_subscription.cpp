/*
 * Builds the form bodies for adding and deleting a feed subscription and reads the service's XML
 * answers to them. An answer is walked child by child under its root, gathering subscriptions
 * until the end or the first "err" element. Running out of memory while reading counts as a failed
 * answer, not as an exception for the caller.
 */
#include "services/feed_subscription.h"

#include <tinyxml.h>

#include <new>

#include "service/form_body.h"
#include "service/xml_document.h"

namespace torvex {
namespace {

// A service answer is a flat document; anything nested deeper is no answer of the service.
constexpr std::size_t kMaxAnswerNesting = 16;

std::string ChildText(const TiXmlElement& parent, const char* name) {
    // A missing element and one without text both give an empty string, so callers can't tell them
    // apart.
    const TiXmlElement* child = parent.FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace

std::string DerivedFeedUrl(std::string_view entered) {
    const std::size_t scheme_end = entered.find("://");
    if (scheme_end == std::string_view::npos ||
        entered.find('/', scheme_end + 3) == std::string_view::npos) {
        return "/";
    }
    // The part before that "/", the "/" and the part behind it: the address as entered.
    return std::string(entered);
}

std::string AddFeedBody(std::string_view session_id, std::string_view account_id,
                        std::string_view feed_url) {
    return FormBody().Add("sid", session_id).Add("aid", account_id).Add("feedurl", feed_url).Text();
}

std::string DeleteFeedBody(std::string_view session_id, std::string_view feed_id) {
    return FormBody().Add("sid", session_id).Add("fid", feed_id).Text();
}

FeedServiceAnswer ReadFeedServiceAnswer(const std::string& answer) {
    FeedServiceAnswer read;
    try {
        TiXmlDocument document;
        const TiXmlElement* root =
            ReadXmlDocument(answer, kMaxAnswerNesting, document) ? document.RootElement() : nullptr;
        if (root == nullptr) {
            return read;
        }
        for (const TiXmlElement* child = root->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            if (child->ValueStr() == "err") {
                // Subscriptions read before the "err" stay in the result, so ok must be checked
                // before feeds is used.
                return read;
            }
            if (child->ValueStr() == "RSS") {
                read.feeds.push_back({ChildText(*child, "id"), ChildText(*child, "Feed")});
            }
        }
        // Reached also when the root has no "RSS" child: the answer is then good, with an empty
        // list.
        read.ok = true;
    } catch (const std::bad_alloc&) {
        read.ok = false;
    }
    return read;
}

}  // namespace torvex
