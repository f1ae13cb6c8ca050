// The readers of the feed desk's answers.

#include "core/app_core.h"
#include "core/web_answer_table.h"

namespace torvex {

void RegisterFeedAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_FETCH_NEW_FEED, [&core](const WebAnswer& answer, int32_t&) {
        core.ParseNewFeed(answer.text, answer.tag);
        return true;
    });
    table.Register(WEB_REFETCH_NEW_FEED, [&core](const WebAnswer& answer, int32_t&) {
        core.ParseFetchedFeed(answer.text, answer.tag);
        return true;
    });
    // A refusal is reported by the dispatcher's row for this operation.
    table.Register(WEB_ADD_FEED, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseAddFeedResponse(answer.text, answer.tag);
    });
    table.Register(WEB_DELETE_FEED, [&core](const WebAnswer& answer, int32_t&) {
        return core.ParseDeleteFeedResponse(answer.text);
    });
    table.Register(WEB_REFRESH_FEED, [&core](const WebAnswer& answer, int32_t&) {
        core.OnFeedRefreshed(answer.tag, answer.url, answer.text);
        return true;
    });
}

}  // namespace torvex
