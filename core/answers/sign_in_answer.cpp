// The sign-in answer: the account's profile and settings, its contact list and the session's
// telephone account, read under the contact lock.

#include <charconv>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_core.h"
#include "foundation/text_helpers.h"
#include "net/peer_user_agent.h"
#include "platform/log.h"
#include "service/contact_answer.h"
#include "service/service_answer.h"

namespace torvex {
namespace {

constexpr int32_t kCodeUnreadable = 500;
constexpr int32_t kCodeForceUpgrade = 600;
constexpr int32_t kCodeNewVersion = 700;

constexpr int32_t kPresenceHidden = 4;

// The per-user value that lists the contacts whose copies have sealed their documents.
constexpr char kSealingContacts[] = "SealingContacts";

// The children's values of a list element whose entries are all named `entry`.
std::list<std::string> Entries(const AnswerNode& element, std::string_view entry) {
    std::list<std::string> out;
    element.Walk([&](std::string_view name, const AnswerNode& child) {
        if (name == entry) {
            out.push_back(child.Value());
        }
        return true;
    });
    return out;
}

// Milliseconds since 1970 as the service writes them; 0 for anything else.
int64_t Milliseconds(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

}  // namespace

bool AppCore::ParseSignInResponse(const std::string& answer, int32_t& result_code) {
    if (answer.empty()) {
        result_code = kCodeUnreadable;
        return false;
    }
    bool ok = false;
    std::vector<std::string> missing_pictures;
    {
        // The whole answer is read under the contact lock, which also guards the voice-mail
        // notices and call counters it fills; the desks it fills take their locks after it.
        const ContactBook::Writer guard = contacts_.Write();
        try {
            ok = ReadSignInAnswer(answer, result_code, missing_pictures);
        } catch (const std::exception& error) {
            // What was stored before the fault stays, as after a refusal.
            LogLine(std::string("sign-in answer: ") + error.what());
            result_code = kCodeUnreadable;
            ok = false;
        }
    }
    if (ok && peer_user_agent_) {
        // Peers encipher for us under a key made of our account id; without one of eight
        // characters nobody could reach us, so the session is refused rather than half made.
        if (own_profile_.aid.size() < 8) {
            LogLine("sign-in answer: the account id is too short to key the relay");
            result_code = kCodeUnreadable;
            ok = false;
        } else {
            // Before anything sent to us can be read: which contacts' copies seal, as earlier
            // sessions saw them.
            settings_.SetLogin(own_profile_.login_id);
            peer_user_agent_->RememberSealsIn(environment_.SettingsStore(),
                                              settings_.UserKeyPath() + "\\" + kSealingContacts);
            peer_user_agent_->SetOwnKey(own_profile_.aid);
            peer_user_agent_->SetSessionId(own_profile_.sid);
        }
    }
    // The feeds and picture requests of a refused or broken answer are dropped.
    HandOverSignInLists(ok, missing_pictures);
    if (!ok) {
        return false;
    }
    provider_desk_.FinishSmsProviders();
    return true;
}

bool AppCore::ReadSignInAnswer(const std::string& answer, int32_t& result_code,
                               std::vector<std::string>& missing_pictures) {
    ServiceAnswer document;
    if (!document.Parse(answer)) {
        result_code = kCodeUnreadable;
        return false;
    }
    // "PS" names another copy signed in as this account; the service itself tells that copy to
    // end its session, and no copy believes such a message from anyone else.
    const auto read_entry = [&](std::string_view name, const AnswerNode& element) {
        if (name == "NewVersion") {
            result_code = kCodeNewVersion;
        } else if (name == "WT") {
            calls_.AddCallReportIds(Entries(element, "WID"));
        } else if (name == "PF") {
            ReadProfile(element);
        } else if (name == "SK") {
            // The session's key for the service's own notices, which travels nowhere else.
            const AnswerFields key = ReadAnswerFields(element);
            if (peer_user_agent_) {
                peer_user_agent_->SetServiceKey(key.Get("K"), Milliseconds(key.Get("T")));
            }
        } else if (name == "GP") {
            contacts_.Write().Store().groups.push_back(
                std::make_unique<ContactGroup>(ReadGroup(element)));
        } else if (name == "CT") {
            ReadSignInContact(element);
        } else if (name == "IR" || name == "RR") {
            auto request = std::make_unique<ContactRequest>(ReadContactRequest(element));
            if (peer_user_agent_) {
                peer_user_agent_->SetPeerKey(request->login_id, request->aid);
            }
            ContactBook::Writer contacts = contacts_.Write();
            (name == "IR" ? contacts.Store().sent_requests : contacts.Store().received_requests)
                .push_back(std::move(request));
        } else if (name == "IAB") {
            ReadShownOffline(element);
        } else if (name == "SURL") {
            std::string link_u = service_.ServiceLinkU();
            std::string link_s = service_.ServiceLinkS();
            element.Walk([&](std::string_view child_name, const AnswerNode& child) {
                if (child_name == "U") {
                    link_u = child.Value();
                } else if (child_name == "S") {
                    link_s = child.Value();
                    ReplaceAll(link_s, "amp;", "");
                }
                return true;
            });
            service_.SetServiceLinks(std::move(link_u), std::move(link_s));
        } else if (name == "PSTN") {
            ReadPstnSettings(element);
        } else if (name == "LNUM") {
            calls_.AddLastNumbers(Entries(element, "N"));
        } else {
            ReadSignInList(name, element, missing_pictures);
        }
    };
    return document.Root().Walk([&](std::string_view name, const AnswerNode& element) {
        if (name == "err") {
            return false;
        }
        if (name == "ForceUpgrade") {
            result_code = kCodeForceUpgrade;
            return false;
        }
        try {
            read_entry(name, element);
        } catch (const std::exception& error) {
            // One entry the program cannot use (an account id too short to key the relay, say)
            // costs that entry, not the whole sign-in. Only a name this reader handles gets here.
            LogLine("sign-in answer: one " + std::string(name) + " entry skipped: " + error.what());
        }
        return true;
    });
}

void AppCore::ReadProfile(const AnswerNode& element) {
    element.Walk([this](std::string_view name, const AnswerNode& child) {
        AccountProfile& profile = own_profile_;
        if (name == "AID") {
            profile.aid = child.Value();
        } else if (name == "SID") {
            profile.sid = child.Value();
        } else if (name == "FirstName") {
            profile.first_name = child.Value();
        } else if (name == "LastName") {
            profile.last_name = child.Value();
        } else if (name == "NumberOfGroups") {
            profile.number_of_groups = child.Number();
        } else if (name == "NumberOfContacts") {
            profile.number_of_contacts = child.Number();
        } else if (name == "LoginID") {
            profile.login_id = child.Value();
        } else if (name == "Email") {
            profile.email = child.Value();
        } else if (name == "DisplayName") {
            profile.display_name = child.Value();
        } else if (name == "Gender") {
            profile.gender = static_cast<int16_t>(child.Number());
        } else if (name == "PictureID") {
            profile.picture_id = child.Number();
        }
        return true;
    });
}

void AppCore::ReadPstnSettings(const AnswerNode& element) {
    // Every field is rewritten: an absent child gives its default.
    SessionBlock read;
    read.port = 5060;
    read.oprt = -1;
    element.Walk([&read](std::string_view name, const AnswerNode& child) {
        if (name == "IP") {
            read.ip = child.Value();
        } else if (name == "PORT") {
            read.port = child.Number();
        } else if (name == "DOMAIN") {
            read.domain = child.Value();
        } else if (name == "USR") {
            read.usr = child.Value();
        } else if (name == "PWD") {
            read.pwd = child.Value();
        } else if (name == "SIPID") {
            read.sip_id = child.Value();
        } else if (name == "OIP") {
            read.oip = child.Value();
        } else if (name == "OPRT") {
            read.oprt = child.Number();
        } else if (name == "AR") {
            read.ar = child.IsWord("true") ? 1 : 0;
        } else if (name == "STUNIP") {
            read.stun_ip = child.Value();
        } else if (name == "STUNPORT") {
            read.stun_port = child.Number();
        } else if (name == "DIALIN") {
            read.dial_in = child.Value();
        }
        return true;
    });
    read.nat_detected = session_.nat_detected;
    read.pstn_account = 1;
    session_ = std::move(read);
    provider_desk_.SetTelephoneAccount(session_.usr);
}

void AppCore::ReadSignInContact(const AnswerNode& element) {
    auto contact = std::make_unique<ContactRecord>(ReadContact(element));
    contact->reachability = (contact->ip == "0.0.0.0" || contact->nat_ip == "0.0.0.0") ? 1 : 0;
    if (contact->presence == kPresenceHidden) {
        contact->presence = 0;
    }
    // An online contact counts as unreachable until it answers the sign-in notification; a
    // hidden user sends none, so its contacts keep what their addresses say.
    if (own_profile_.hidden == 0 && contact->reachability == 0 && contact->blocked == 0 &&
        contact->presence >= 1 && contact->presence <= 3) {
        contact->reachability = 1;
    }
    // Keyed first: a contact whose key cannot be made is not stored.
    if (peer_user_agent_) {
        peer_user_agent_->SetPeerKey(contact->login_id, contact->aid);
        peer_user_agent_->SetPairKey(contact->login_id, contact->aid, contact->pair_key,
                                     contact->seals != 0);
    }
    ContactBook::Writer contacts = contacts_.Write();
    ContactRecord& stored = *contact;
    contacts.Store().contacts.push_back(std::move(contact));
    if (peer_user_agent_) {
        AddRelayRoutes(stored, -1);
    }
}

void AppCore::ReadShownOffline(const AnswerNode& element) {
    std::string aid;
    element.Walk([&aid](std::string_view name, const AnswerNode& child) {
        if (name == "AID") {
            aid = child.Value();
        }
        return true;
    });
    ContactBook::Writer contacts = contacts_.Write();
    ContactRecord* contact = contacts.FindContactByAidExact(aid);
    if (contact == nullptr) {
        return;
    }
    contact->presence = 0;
    contact->reachability = 0;
    RemoveRelayRoutes(contact->login_id);
}

}  // namespace torvex
