// The further lists of the sign-in answer: offline messages, voice mail, address book, SMS,
// provider accounts and contacts, portfolios, call counters, feeds, pictures and the logins of the
// other IM networks.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/base64_file.h"
#include "foundation/service_time.h"
#include "foundation/text_helpers.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "presence/peer_pictures.h"
#include "service/account_answers.h"
#include "service/service_answer.h"
#include "services/address_book_fields.h"

namespace torvex {
namespace {

// The other IM networks by the number the service gives them.
int32_t ImNetworkOfNumber(int32_t number) {
    switch (number) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
            return 3;
        default:
            return 0;
    }
}

// The sign-in answer's address-book vocabulary, which differs from that of the address-book
// answers: here "HC" and "WC" are the mobiles and the cities are "AHC" and "AWC".
void ReadSignInAddressField(std::string_view name, const std::string& value,
                            AddressBookEntry& entry) {
    using E = AddressBookEntry;
    using B = ContactBlock;
    static constexpr AddressField kFields[] = {
        {"ABID", &E::id, nullptr, nullptr},       {"NN", &E::nick_name, nullptr, nullptr},
        {"FN", &E::first_name, nullptr, nullptr}, {"LN", &E::last_name, nullptr, nullptr},
        {"CID", &E::cid, nullptr, nullptr},       {"HP", nullptr, &E::home, &B::phone},
        {"WP", nullptr, &E::work, &B::phone},     {"HC", nullptr, &E::home, &B::mobile},
        {"WC", nullptr, &E::work, &B::mobile},    {"HF", nullptr, &E::home, &B::fax},
        {"WF", nullptr, &E::work, &B::fax},       {"AHS", nullptr, &E::home, &B::street},
        {"AWS", nullptr, &E::work, &B::street},   {"AHC", nullptr, &E::home, &B::city},
        {"AWC", nullptr, &E::work, &B::city},     {"AHST", nullptr, &E::home, &B::state},
        {"AWST", nullptr, &E::work, &B::state},   {"AHZ", nullptr, &E::home, &B::zip},
        {"AWZ", nullptr, &E::work, &B::zip},      {"AHCY", nullptr, &E::home, &B::country},
        {"AWCY", nullptr, &E::work, &B::country}, {"AHW", nullptr, &E::home, &B::website},
        {"AWW", nullptr, &E::work, &B::website},  {"AHE", nullptr, &E::home, &B::email},
        {"AWE", nullptr, &E::work, &B::email},    {"AWN", nullptr, &E::work, &B::name},
        {"AWT", nullptr, &E::work, &B::title},
    };
    SetAddressField(kFields, name, value, entry);
}

std::string DecodeServiceBase64(std::string_view text) {
    // Characters outside the alphabet are passed over and the text ends at the first "=".
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (c == '=') {
            break;
        }
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '+' || c == '/') {
            kept.push_back(c);
        }
    }
    return Base64Decode(kept);
}

}  // namespace

std::unique_ptr<OfflineMessage> AppCore::ReadOfflineMessage(const AnswerNode& element) {
    const AnswerFields values = ReadAnswerFields(element);
    auto message = std::make_unique<OfflineMessage>();
    message->mid = values.Get("MID");
    message->text = DecodeServiceBase64(values.Get("DATA"));
    if (values.Has("TIM")) {
        FormatServiceTime(values.Get("TIM"), message->time);
    }
    message->sender = values.Get("LGN");
    return message;
}

std::unique_ptr<VoicemailEntry> AppCore::ReadVoicemailEntry(const AnswerNode& element) {
    const AnswerFields values = ReadAnswerFields(element);
    auto entry = std::make_unique<VoicemailEntry>();
    entry->id = values.Get("VID");
    if (values.Has("VTM")) {
        FormatServiceTime(values.Get("VTM"), entry->time);
    }
    // Only an exact "false" marks it new; a voice mail without the mark is taken as new, so that
    // nothing the user has not heard goes unshown.
    entry->heard = values.Has("VS") && values.Get("VS") != "false" ? 1 : 0;
    entry->subject = values.Get("VSJ");
    entry->sender = values.Get("VF");
    return entry;
}

bool AppCore::ReadSignInList(std::string_view name, const AnswerNode& element,
                             std::vector<std::string>& missing_pictures) {
    if (name == "OM") {
        contacts_.Write().Store().offline_messages.push_back(ReadOfflineMessage(element));
    } else if (name == "VM") {
        voicemails_.Append(ReadVoicemailEntry(element));
    } else if (name == "AB") {
        auto entry = std::make_unique<AddressBookEntry>();
        element.Walk([&entry](std::string_view child_name, const AnswerNode& child) {
            ReadSignInAddressField(child_name, child.Value(), *entry);
            return true;
        });
        if (!entry->id.empty()) {
            InsertAddressEntry(std::move(entry));
        }
    } else if (name == "SMSp") {
        provider_desk_.ReadSignInSmsProvider(element);
    } else if (name == "SMSi") {
        provider_desk_.ReadSignInSmsSettings(element);
    } else if (name == "SQ") {
        const AnswerFields values = ReadAnswerFields(element);
        std::string symbols = values.Get("STK");
        ReplaceAll(symbols, " ", "");
        stock_book_.StorePortfolio(values.Get("PID"), values.Get("PN"), symbols);
    } else if (name == "PRV") {
        // The provider accounts and their contacts, which the service keeps between sessions.
        contacts_.Write().Store().provider_accounts.push_back(
            std::make_unique<ProviderAccount>(ReadProviderAccount(ReadAnswerFields(element))));
    } else if (name == "OCTS") {
        const SipContact contact = ReadSipContact(ReadAnswerFields(element));
        contacts_.Write().StoreSipContact(contact.pid, contact.cid, contact.gid, contact.address);
    } else if (name == "CA") {
        ReadCallCounters(element);
    } else if (name == "RSS") {
        const AnswerFields values = ReadAnswerFields(element);
        feeds_.KeepSignInFeed(values.Get("FID"), values.Get("URL"));
    } else if (name == "MCP") {
        const AnswerFields values = ReadAnswerFields(element);
        std::string data = values.Get("D");
        ReplaceAll(data, "_", "+");
        ReplaceAll(data, " ", "\n");
        SaveCustomPicture(values.Get("PID"), data);
    } else if (name == "CCP") {
        const AnswerFields values = ReadAnswerFields(element);
        const std::string picture_id = values.Get("PID");
        const std::string aid = values.Get("AID");
        ContactBook::Writer contacts = contacts_.Write();
        ContactRecord* contact = contacts.FindContactByAidExact(aid);
        if (contact == nullptr) {
            return true;
        }
        std::error_code error;
        const std::string path = ServicePictureFile(ContactPicturesFolder(), picture_id);
        if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
            contact->picture_path = path;
        } else {
            missing_pictures.push_back(aid);
        }
    } else if (name == "IMSP") {
        int32_t number = -1;
        std::string login;
        element.Walk([&](std::string_view child_name, const AnswerNode& child) {
            if (child_name == "IMID") {
                number = child.Number();
            } else if (child_name == "P") {
                login = child.Value();
            }
            return true;
        });
        if (const int32_t type = ImNetworkOfNumber(number); type != 0) {
            SetImNetworkLogin(type, login);
        }
    } else {
        return false;
    }
    return true;
}

void AppCore::HandOverSignInLists(bool ok, const std::vector<std::string>& missing_pictures) {
    feeds_.HandOverSignInFeeds(ok);
    if (ok && !missing_pictures.empty()) {
        RequestCustomPictures(missing_pictures);
    }
}

void AppCore::SaveCustomPicture(const std::string& picture_id, const std::string& data) {
    // The id becomes a file name; anything but digits could leave the picture folder.
    const std::string path = ServicePictureFile(ContactPicturesFolder(), picture_id);
    if (path.empty()) {
        LogLine("own picture: an id that is no number is not stored");
        return;
    }
    const std::string staged = path + ".tmp";
    std::error_code error;
    platform::MakePrivateFolder(ContactPicturesFolder());
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out) {
            LogLine("own picture: the staging file cannot be written");
            std::filesystem::remove(staged, error);
            return;
        }
    }
    const int failed = Base64DecodeFile(staged, path);
    std::filesystem::remove(staged, error);
    if (failed != 0) {
        LogLine("own picture: the picture file cannot be written");
        return;
    }
    if (!own_profile_.picture_file.empty() && own_profile_.picture_file != path) {
        std::filesystem::remove(own_profile_.picture_file, error);
    }
    own_profile_.picture_file = path;
}

}  // namespace torvex
