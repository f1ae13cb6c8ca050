#pragma once

#include <string>

#include "service/contact_events.h"
#include "service/web_answer_table.h"

namespace torvex {

class AppCore;

// The readers of the web-service client's own account answers (profile, password, e-mail).
void RegisterServiceAnswerReaders(WebAnswerTable& table);

// The readers below each read through the hub they are given, which must outlive the table.

// The feeds' readers: new, fetched, added, deleted and refreshed feeds.
void RegisterFeedAnswerReaders(WebAnswerTable& table, AppCore& core);
// The offline messages', voice mail's and call log's readers.
void RegisterMessageAnswerReaders(WebAnswerTable& table, AppCore& core);
// The address book's, portfolios', station directory's and video mail's readers.
void RegisterContentAnswerReaders(WebAnswerTable& table, AppCore& core);
// The readers of the account and contact operations: presence, the refreshed list, requests,
// groups, moves, blocks, deletions, one fetched contact and the telephone credit.
void RegisterContactAnswerReaders(WebAnswerTable& table, AppCore& core);
// The weather report's reader.
void RegisterWeatherAnswerReaders(WebAnswerTable& table, AppCore& core);
// The custom pictures' readers: upload, removal and fetch.
void RegisterPictureAnswerReaders(WebAnswerTable& table, AppCore& core);

}  // namespace torvex
