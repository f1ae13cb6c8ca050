// The service's answers that change the user's own presence and bring the whole list or a new
// request, and the contacts' picture files the answers carry; the answers that change single
// contacts and groups are presence/contact_answers.h's.

#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/web_answer_table.h"
#include "foundation/record_list.h"
#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "platform/log.h"
#include "presence/contact_answers.h"
#include "presence/peer_pictures.h"
#include "service/contact_answer.h"
#include "service/contact_events.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {

namespace {

constexpr int32_t kPresenceOffline = 0;
constexpr int32_t kPresenceHidden = 4;

// The presence a `P` element names, 0 (offline) to 4 (hidden). False, leaving `presence` as it
// was, for an empty value or any other text: such an answer confirms no presence.
bool ReadPresence(const AnswerNode& element, int32_t& presence) {
    std::string text = element.Value();
    Trim(text, " \t\r\n");
    if (text.size() != 1 || text[0] < '0' || text[0] > '4') {
        return false;
    }
    presence = text[0] - '0';
    return true;
}

}  // namespace

void RegisterContactAnswerReaders(WebAnswerTable& table, AppCore& core) {
    table.Register(WEB_SET_PRESENCE, [&core](const WebAnswer& answer, int32_t& value) {
        return core.ParsePresenceResponse(answer.text, value);
    });
    table.Register(WEB_UNHIDE, [&core](const WebAnswer& answer, int32_t& value) {
        return core.ParseContactListResponse(answer.text, value);
    });
    table.Register(WEB_ADD_CONTACT, [&core](const WebAnswer& answer, int32_t& value) {
        return core.ParseAddContactResponse(answer.text, value);
    });
}

// --- Shared steps ---

std::string AppCore::ContactPicturePath(std::string_view pid) const {
    return ServicePictureFile(ContactPicturesFolder(), pid);
}

void AppCore::CheckContactPicture(ContactBook::Writer& contacts, const AnswerNode& element,
                                  std::vector<std::string>& to_fetch) {
    const std::string aid = LastChildValue(element, "AID");
    ContactRecord* contact = contacts.FindContactByAidExact(aid);
    const std::string path = ContactPicturePath(LastChildValue(element, "PID"));
    if (contact == nullptr || path.empty()) {
        return;
    }
    if (std::ifstream(path, std::ios::binary).is_open()) {
        contact->picture_path = path;
    } else {
        to_fetch.push_back(aid);
    }
}

// --- Presence and the refreshed list ---

bool AppCore::ParsePresenceResponse(const std::string& answer, int32_t& presence) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        return false;
    }
    bool answered = false;
    const bool accepted = document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == "err") {
            return false;
        }
        if (name == "ST") {
            child.Walk([&](std::string_view inner, const AnswerNode& value) {
                if (inner != "P") {
                    return true;
                }
                answered = ReadPresence(value, presence);
                return false;
            });
        }
        return true;
    });
    // Without a presence the answer confirms nothing: the user stays as she was.
    if (!accepted || !answered) {
        return false;
    }
    if (presence == kPresenceHidden) {
        // Nobody may go on talking to a user who is gone from their lists.
        CancelFileTransfersWith("");
        AbortDesktopShare();
        EndAllCalls();
        whiteboards_.EndAll();
        own_profile_.hidden = 1;
    } else {
        own_profile_.hidden = 0;
    }
    own_presence_ = static_cast<uint32_t>(presence);
    NotifyPeersPresence();
    return true;
}

bool AppCore::ParseContactListResponse(const std::string& answer, int32_t& presence) {
    std::vector<std::string> pictures;
    {
        // Held across the walk and the request lists, so that readers see the refresh whole.
        ContactBook::Writer guard = contacts_.Write();
        ServiceAnswer document;
        if (!document.Parse(answer)) {
            return false;
        }
        // The presence is a `P` of the root's own, beside the lists; read before the walk, so
        // that a refusal reports the presence the answer gave.
        bool answered = false;
        document.Root().Walk([&](std::string_view name, const AnswerNode& child) {
            if (name != "P") {
                return true;
            }
            answered = ReadPresence(child, presence);
            return false;
        });
        if (!answered) {
            return false;
        }
        RecordList<ContactRequest> sent;
        RecordList<ContactRequest> received;
        const auto read_entry = [&](ContactBook::Writer& contacts, std::string_view name,
                                    const AnswerNode& child) {
            if (name == "CT") {
                ContactRecord record = ReadContact(child);
                record.reachability = HasNoAddress(record) ? 1 : 0;
                if (record.presence == kPresenceHidden) {
                    record.presence = kPresenceOffline;
                }
                // Online contacts count as unreachable until they answer the sign-in notice.
                if (record.reachability == 0 && record.blocked == 0 &&
                    IsOnlinePresence(record.presence)) {
                    record.reachability = 1;
                }
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(record.login_id, record.aid);
                    peer_user_agent_->SetPairKey(record.login_id, record.aid, record.pair_key,
                                                 record.seals != 0);
                    RemoveRelayRoutes(record.login_id);
                    AddRelayRoutes(record, -1);
                }
                contacts.UpdateContact(record);
            } else if (name == "IR" || name == "RR") {
                auto request = std::make_unique<ContactRequest>(ReadContactRequest(child));
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(request->login_id, request->aid);
                }
                (name == "IR" ? sent : received).push_back(std::move(request));
            } else if (name == "IAB") {
                if (ContactRecord* contact =
                        contacts.FindContactByAidExact(LastChildValue(child, "AID"))) {
                    contact->presence = kPresenceOffline;
                    contact->reachability = 0;
                    RemoveRelayRoutes(contact->login_id);
                }
            } else if (name == "OM") {
                // The refresh brings back what is already stored.
                InsertIfNew(contacts.Store().offline_messages, ReadOfflineMessage(child),
                            &OfflineMessage::mid);
            } else if (name == "VM") {
                voicemails_.PrependIfNew(ReadVoicemailEntry(child));
            } else if (name == "CA") {
                ReadCallCounters(child);
            } else if (name == "CCP") {
                CheckContactPicture(contacts, child, pictures);
            }
        };
        const bool accepted = WalkContactAnswer(
            contacts_, answer,
            [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
                try {
                    read_entry(contacts, name, child);
                } catch (const std::exception& error) {
                    // One entry the program cannot use (an account id too short to key the relay,
                    // say) costs that entry, not the whole refresh.
                    LogLine("contact-list refresh: one " + std::string(name) +
                            " entry skipped: " + error.what());
                }
                return true;
            });
        if (!accepted) {
            return false;
        }
        guard.ReplaceSentRequests(std::move(sent));
        guard.ReplaceReceivedRequests(std::move(received));
    }
    own_profile_.hidden = 0;
    own_presence_ = static_cast<uint32_t>(presence);
    NotifyPeersOfSignIn(presence);
    if (!pictures.empty()) {
        RequestCustomPictures(pictures);
    }
    return true;
}

// --- Contact requests ---

bool AppCore::ParseAddContactResponse(const std::string& answer, int32_t& code) {
    code = 0;
    std::string rid;
    const bool accepted = WalkContactAnswer(
        contacts_, answer,
        [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "IR") {
                auto request = std::make_unique<ContactRequest>(ReadContactRequest(child));
                rid = request->rid;
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(request->login_id, request->aid);
                }
                contacts.Store().sent_requests.push_back(std::move(request));
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    if (!rid.empty()) {
        notifier_.NotifyPeerContactAdded(rid);
    }
    return true;
}

// --- Groups and moves ---

// --- Blocks, deletions and fetched contacts ---

}  // namespace torvex
