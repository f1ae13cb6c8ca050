// The service's answers to the account and contact operations and what each changes: the
// contact store, the peer agent's keys and relay routes, the contacts' picture files, the events
// to the user interface, and the neighbours that end calls, transfers and shares or tell peers.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "core/foundation/base64_file.h"
#include "core/foundation/record_list.h"
#include "core/foundation/text_helpers.h"
#include "core/web_answer_table.h"
#include "net/peer_user_agent.h"
#include "platform/log.h"
#include "service/contact_answer.h"
#include "service/contact_events.h"
#include "service/service_answer.h"
#include "service/web_operations.h"

namespace torvex {

namespace {

constexpr int32_t kPresenceOffline = 0;
constexpr int32_t kPresenceHidden = 4;

// Picture ids are numbers; a longer run of digits is no id the service hands out.
constexpr size_t kMaxPictureIdLength = 20;

bool IsOnline(int32_t presence) {
    return presence >= 1 && presence <= 3;
}

bool HasNoAddress(const ContactRecord& contact) {
    return contact.ip == "0.0.0.0" || contact.nat_ip == "0.0.0.0";
}

// The value of the last child of that name, empty when there is none.
std::string LastValue(const AnswerNode& element, std::string_view wanted) {
    std::string value;
    element.Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == wanted) {
            value = child.Value();
        }
        return true;
    });
    return value;
}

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

bool HasChild(const AnswerNode& element, std::string_view wanted) {
    return !element.Walk([&](std::string_view name, const AnswerNode&) { return name != wanted; });
}

// The text between the first opening and the first closing marker of the raw answer; false when
// either is missing.
bool TextBetween(const std::string& answer, std::string_view open, std::string_view close,
                 std::string& text) {
    const size_t start = answer.find(open);
    const size_t end = answer.find(close);
    if (start == std::string::npos || end == std::string::npos) {
        return false;
    }
    const size_t from = start + open.size();
    text = end > from ? answer.substr(from, end - from) : std::string();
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
    using Parse = bool (AppCore::*)(const std::string&);
    const std::pair<WebRequestType, Parse> readers[] = {
        {WEB_ACCEPT_CONTACT, &AppCore::ParseAcceptContactResponse},
        {WEB_REJECT_CONTACT, &AppCore::ParseRejectContactResponse},
        {WEB_CANCEL_CONTACT_REQUEST, &AppCore::ParseCancelContactResponse},
        {WEB_ADD_GROUP, &AppCore::ParseAddGroupResponse},
        {WEB_RENAME_GROUP, &AppCore::ParseRenameGroupResponse},
        {WEB_DELETE_GROUP, &AppCore::ParseDeleteGroupResponse},
        {WEB_MOVE_CONTACT, &AppCore::ParseMoveContactResponse},
        // What the answer says decides, not which of the two was asked.
        {WEB_BLOCK_CONTACT, &AppCore::ParseBlockContactResponse},
        {WEB_UNBLOCK_CONTACT, &AppCore::ParseBlockContactResponse},
        {WEB_DELETE_CONTACT, &AppCore::ParseDeleteContactResponse},
        {WEB_GET_CONTACT, &AppCore::ParseGetContactResponse},
        {WEB_GET_BALANCE, &AppCore::ParseBalanceResponse},
    };
    for (const auto& [type, parse] : readers) {
        table.Register(type, core, parse);
    }
}

// --- Shared steps ---

bool AppCore::WalkContactAnswer(const std::string& answer, const ContactAnswerStep& handle,
                                bool refusals) {
    ContactBook::Writer contacts = contacts_.Write();
    try {
        ServiceAnswer document;
        if (!document.Parse(answer)) {
            return false;
        }
        return document.Root().Walk(
            [&handle, &contacts, refusals](std::string_view name, const AnswerNode& child) {
                return (!refusals || name != "err") && handle(contacts, name, child);
            });
    } catch (const std::exception&) {
        // A value the neighbours refuse (an account id too short for a key) ends the answer
        // like a refusal.
        return false;
    }
}

std::string AppCore::ContactPicturePath(std::string_view pid) const {
    if (pid.empty() || pid.size() > kMaxPictureIdLength ||
        !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    return ContactPicturesFolder() + "/" + std::string(pid);
}

void AppCore::CheckContactPicture(ContactBook::Writer& contacts, const AnswerNode& element,
                                  std::vector<std::string>& to_fetch) {
    const std::string aid = LastValue(element, "AID");
    ContactRecord* contact = contacts.FindContactByAidExact(aid);
    const std::string path = ContactPicturePath(LastValue(element, "PID"));
    if (contact == nullptr || path.empty()) {
        return;
    }
    if (std::ifstream(path, std::ios::binary).is_open()) {
        contact->picture_path = path;
    } else {
        to_fetch.push_back(aid);
    }
}

void AppCore::StoreContactPicture(ContactBook::Writer& contacts, const AnswerNode& element) {
    // The service writes base64's "+" as "_" and its line feeds as blanks.
    std::string data = LastValue(element, "D");
    ReplaceAll(data, "_", "+");
    ReplaceAll(data, " ", "\n");
    ContactRecord* contact = contacts.FindContactByAidExact(LastValue(element, "AID"));
    const std::string path = ContactPicturePath(LastValue(element, "PID"));
    if (contact == nullptr || path.empty()) {
        return;
    }
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            // Without the temporary file the contact keeps the picture it had.
            return;
        }
        out << data;
    }
    Base64DecodeFile(temporary, path);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    // Only a file of our own picture folder is ours to delete.
    if (!contact->picture_path.empty() && contact->picture_path != path &&
        std::filesystem::path(contact->picture_path).parent_path() == ContactPicturesFolder()) {
        std::filesystem::remove(contact->picture_path, ignored);
    }
    contact->picture_path = path;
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
                if (record.reachability == 0 && record.blocked == 0 && IsOnline(record.presence)) {
                    record.reachability = 1;
                }
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(record.login_id, record.aid);
                    peer_user_agent_->SetPairKey(record.login_id, record.aid, record.pair_key);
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
                        contacts.FindContactByAidExact(LastValue(child, "AID"))) {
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
            answer,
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
    // The service tells the user asked.
    return WalkContactAnswer(
        answer, [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "IR") {
                auto request = std::make_unique<ContactRequest>(ReadContactRequest(child));
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(request->login_id, request->aid);
                }
                contacts.Store().sent_requests.push_back(std::move(request));
            }
            return true;
        });
}

bool AppCore::ParseCancelContactResponse(const std::string& answer) {
    // The service tells the user who was asked.
    return WalkContactAnswer(
        answer, [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "IR") {
                contacts.RemoveSentRequest(ReadContactRequest(child).rid);
            }
            return true;
        });
}

bool AppCore::ParseAcceptContactResponse(const std::string& answer) {
    std::string rid;
    std::string cid;
    bool added = false;
    {
        // Held across the walk and the request's removal.
        const ContactBook::Writer guard = contacts_.Write();
        // A refusal is an answer without the markers.
        if (!TextBetween(answer, "<RID>", "</RID>", rid)) {
            return false;
        }
        // An "err" among the children does not make the answer a refusal.
        const bool read = WalkContactAnswer(
            answer,
            [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
                if (name == "CTT") {
                    ContactRecord record = ReadContact(child);
                    record.reachability = HasNoAddress(record) ? 1 : 0;
                    ContactRecord& stored = contacts.MergeContact(record, added);
                    cid = stored.cid;
                    if (peer_user_agent_) {
                        peer_user_agent_->SetPeerKey(stored.login_id, stored.aid);
                        peer_user_agent_->SetPairKey(stored.login_id, stored.aid, stored.pair_key);
                        RemoveRelayRoutes(stored.login_id);
                        AddRelayRoutes(stored, -1);
                    }
                } else if (name == "CCP") {
                    StoreContactPicture(contacts, child);
                }
                return true;
            },
            false);
        if (!read) {
            return false;
        }
        contacts_.RemoveReceivedRequest(rid);
    }
    // The service tells the requester.
    if (!cid.empty()) {
        if (added) {
            PostEvent<ContactReceivedEvent>(cid);
        } else {
            PostEvent<ContactUpdatedEvent>(cid);
        }
    }
    return true;
}

bool AppCore::ParseRejectContactResponse(const std::string& answer) {
    // The service tells the requester.
    std::string rid;
    ServiceAnswer document;
    if (!document.Parse(answer) || !TextBetween(answer, "<RID>", "</RID>", rid)) {
        return false;
    }
    contacts_.RemoveReceivedRequest(rid);
    return true;
}

// --- Groups and moves ---

bool AppCore::ParseAddGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        answer, [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "GP") {
                auto group = std::make_unique<ContactGroup>();
                group->gid = LastValue(child, "GID");
                group->group_name = LastValue(child, "GN");
                contacts.Store().groups.push_back(std::move(group));
            }
            return true;
        });
}

bool AppCore::ParseRenameGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        answer, [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "GP") {
                return true;
            }
            ContactGroup* group = contacts.FindGroupById(LastValue(child, "GID"));
            if (group == nullptr) {
                return false;
            }
            group->group_name = LastValue(child, "GN");
            return true;
        });
}

bool AppCore::ParseDeleteGroupResponse(const std::string& answer) {
    return WalkContactAnswer(
        answer, [](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name != "GP") {
                return true;
            }
            const std::string gid = LastValue(child, "GID");
            if (contacts.FindGroupById(gid) == nullptr) {
                return true;
            }
            contacts.RemoveGroup(gid);
            // A contact whose group is gone would be shown nowhere: like the service, the first
            // group takes it in.
            ContactStore& store = contacts.Store();
            const std::string first = store.groups.empty() ? "" : store.groups.front()->gid;
            for (auto& contact : store.contacts) {
                if (contact->gid == gid && !first.empty()) {
                    contact->gid = first;
                }
            }
            return true;
        });
}

bool AppCore::ParseMoveContactResponse(const std::string& answer) {
    return WalkContactAnswer(answer, [this](ContactBook::Writer& contacts, std::string_view name,
                                            const AnswerNode& child) {
        if (name != "CP") {
            return true;
        }
        const std::string gid = LastValue(child, "GID");
        const std::string cid = LastValue(child, "CID");
        // Never into a group the list does not hold, where the contact would be shown nowhere.
        if (contacts.FindGroupById(gid) == nullptr) {
            return true;
        }
        if (ContactRecord* contact = contacts.FindContactByCid(cid)) {
            contact->gid = gid;
        } else {
            contacts.MoveSipContact(cid, gid);
        }
        PostEvent<ContactMovedEvent>(cid, gid);
        return true;
    });
}

// --- Blocks, deletions and fetched contacts ---

bool AppCore::ParseBlockContactResponse(const std::string& answer) {
    std::string last_aid;
    std::vector<std::string> pictures;
    const bool accepted = WalkContactAnswer(
        answer, [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "CTT") {
                ContactRecord record = ReadContact(child);
                last_aid = record.aid;
                record.reachability = HasNoAddress(record) ? 1 : 0;
                if (record.reachability == 0 && peer_user_agent_) {
                    peer_user_agent_->RemovePendingPeer(record.cid);
                }
                contacts.UpdateContact(record);
            } else if (name == "IAB") {
                child.Walk([&](std::string_view inner, const AnswerNode& value) {
                    if (inner != "AID" || value.Value() != last_aid) {
                        return true;
                    }
                    if (ContactRecord* contact = contacts.FindContactByAid(last_aid)) {
                        contact->presence = kPresenceOffline;
                    }
                    return false;
                });
            } else if (name == "CT") {
                ApplyBlockFlag(contacts, LastValue(child, "CID"),
                               HasChild(child, "F") ? LastValue(child, "F") : "0");
            } else if (name == "CCP") {
                CheckContactPicture(contacts, child, pictures);
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    if (!pictures.empty()) {
        RequestCustomPictures(pictures);
    }
    return true;
}

void AppCore::ApplyBlockFlag(ContactBook::Writer& contacts, const std::string& cid,
                             const std::string& flag) {
    ContactRecord* contact = contacts.FindContactByCid(cid);
    if (contact == nullptr) {
        return;
    }
    contact->blocked = flag == "0" ? 0 : 1;
    if (contact->blocked != 0) {
        EndCallsWithContact(cid);
        CancelFileTransfersWith(contact->aid);
        StopDesktopShareWithPeer(cid);
        contact->reachability = 0;
    } else {
        // Unreachable until it answers the notice below.
        if (IsOnline(contact->presence)) {
            contact->reachability = 1;
        }
        AddRelayRoutes(*contact, -1);
    }
    if (!events_.TakesEvents()) {
        return;
    }
    const uint8_t blocked = contact->blocked;
    DeliverEvent([contact] {
        auto event = std::make_unique<ContactBlockedEvent>();
        event->gid = contact->gid;
        event->cid = contact->cid;
        event->blocked = contact->blocked;
        event->presence = contact->presence;
        event->unreachable = contact->reachability;
        return event;
    });
    NotifyPeerSignIn(cid, blocked);
    if (blocked == 0) {
        PostEvent<ContactUpdatedEvent>(cid);
    }
}

bool AppCore::ParseDeleteContactResponse(const std::string& answer) {
    return WalkContactAnswer(answer, [this](ContactBook::Writer& contacts, std::string_view name,
                                            const AnswerNode& child) {
        if (name != "CTT") {
            return true;
        }
        // Every value comes from the answer, not from the stored contact.
        auto former = std::make_unique<ContactRecord>(ReadContact(child));
        const std::string cid = former->cid;
        const std::string login = former->login_id;
        if (UnlinkAddressEntries(cid)) {
            PostEvent<AddressBookChangedEvent>(cid);
        }
        EndCallsWithContact(cid);
        contacts.RemoveContactByCid(cid);
        CancelFileTransfersWith(former->aid);
        StopDesktopShareWithPeer(cid);
        SetRingTone(login, "");
        PostEvent<ContactDeletedEvent>(cid);
        if (former->presence != kPresenceOffline) {
            NotifyPeerContactDeleted(std::move(former));
        }
        if (peer_user_agent_) {
            RemoveRelayRoutes(login);
        }
        return true;
    });
}

bool AppCore::ParseGetContactResponse(const std::string& answer) {
    std::string last_cid;
    bool added = false;
    std::vector<std::string> fetched;
    const bool accepted = WalkContactAnswer(
        answer, [&](ContactBook::Writer& contacts, std::string_view name, const AnswerNode& child) {
            if (name == "CT") {
                ContactRecord record = ReadContact(child);
                record.reachability = HasNoAddress(record) ? 1 : 0;
                ContactRecord& stored = contacts.MergeContact(record, added);
                last_cid = stored.cid;
                fetched.push_back(stored.login_id);
                if (peer_user_agent_) {
                    peer_user_agent_->SetPeerKey(stored.login_id, stored.aid);
                    peer_user_agent_->SetPairKey(stored.login_id, stored.aid, stored.pair_key);
                    RemoveRelayRoutes(stored.login_id);
                    AddRelayRoutes(stored, -1);
                }
                // A contact already listed hears of the user when its own sign-in is believed.
                if (added) {
                    NotifyContactOfSelf(stored.cid);
                }
            } else if (name == "CCP") {
                StoreContactPicture(contacts, child);
            }
            return true;
        });
    if (!accepted) {
        return false;
    }
    for (const std::string& login : fetched) {
        notifier_.OnContactFetched(login);
    }
    if (last_cid.empty()) {
        return true;
    }
    if (added) {
        PostEvent<ContactReceivedEvent>(last_cid);
    } else {
        PostEvent<ContactUpdatedEvent>(last_cid);
    }
    return true;
}

}  // namespace torvex
