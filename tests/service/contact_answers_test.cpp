// The contact answers' effects on a core that holds a small contact list: the store, the picture
// files, the events and the calls into the neighbours, in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/core_event.h"
#include "core/app_core.h"
#include "core/subsystem_refs.h"
#include "core/web_answer_table.h"
#include "service/contact_commands.h"
#include "service/contact_events.h"
#include "service/service_client.h"
#include "tests/support/app_core_probe.h"
#include "tests/support/fake_core_environment.h"

namespace torvex {
namespace {

using test::AppCoreProbe;
using Log = std::vector<std::string>;

// A core whose neighbours write down what they were asked, and whose event sink does too.
class RecordingCore : public AppCore {
public:
    explicit RecordingCore(CoreEnvironment& environment) : AppCore(environment) {
        SetEventSink(this, &RecordingCore::Take);
    }
    // log is destroyed before the AppCore base, so the sink is taken off first. An event raised
    // while the base is torn down would otherwise be written to a dead list.
    ~RecordingCore() override { SetEventSink(nullptr, nullptr); }

    void NotifyPeersPresence() override { log.push_back("broadcast presence"); }
    void NotifyPeersOfSignIn(int32_t presence) override {
        log.push_back("broadcast sign-in " + std::to_string(presence));
    }
    void RequestCustomPictures(const std::vector<std::string>& aids) override {
        // A request with no accounts would still log the bare word "pictures", so an unneeded call
        // can't pass unnoticed.
        std::string line = "pictures";
        for (const std::string& aid : aids) {
            line += " " + aid;
        }
        log.push_back(line);
    }
    void NotifyPeerSignIn(const std::string& cid, uint8_t blocked) override {
        log.push_back("tell " + cid + (blocked ? " offline" : " signed in"));
    }
    // Takes over the removed record, which ends here once its login is logged. The login comes
    // from the record handed in, since the store may no longer hold the contact.
    void NotifyPeerContactDeleted(std::unique_ptr<ContactRecord> former) override {
        log.push_back("deleted " + former->login_id);
    }
    void NotifyContactOfSelf(const std::string& cid) override { log.push_back("self to " + cid); }
    void CancelFileTransfersWith(const std::string& aid) override {
        log.push_back("transfers " + aid);
    }
    void AbortDesktopShare() override { log.push_back("share aborted"); }
    void QueuePeerMessage(const std::string& cid, std::string body) override {
        log.push_back("to " + cid + " " + body);
    }
    void StopDesktopShareWithPeer(const std::string& cid) override {
        log.push_back("share " + cid);
    }
    bool UnlinkAddressEntries(const std::string& cid) override {
        log.push_back("unlink " + cid);
        // Only C2 counts as linked to the address book. The deletion rows rest on this: C2 gets
        // the address book event 22 after the unlink, C1 does not.
        return cid == "C2";
    }
    bool SetRingTone(const std::string& login, const std::string& file) override {
        log.push_back("ring tone " + login + "=" + file);
        return true;
    }

    Log log;

private:
    static void Take(void* context, std::unique_ptr<CoreEvent> event) {
        auto* self = static_cast<RecordingCore*>(context);
        // The number comes first, so an event without a branch below is still logged and still
        // breaks a comparison that doesn't expect it.
        std::string line = "event " + std::to_string(event->GetType());
        // For a block, b is the blocked flag, p the presence and u the unreachable flag: blocking
        // C1 while it is online logs "event 12 C1 b1 p1 u0".
        if (auto* blocked = dynamic_cast<ContactBlockedEvent*>(event.get())) {
            line += " " + blocked->cid + " b" + std::to_string(blocked->blocked) + " p" +
                    std::to_string(blocked->presence) + " u" + std::to_string(blocked->unreachable);
        } else if (auto* moved = dynamic_cast<ContactMovedEvent*>(event.get())) {
            line += " " + moved->cid + " " + moved->gid;
        } else if (auto* received = dynamic_cast<ContactReceivedEvent*>(event.get())) {
            line += " " + received->cid;
        } else if (auto* deleted = dynamic_cast<ContactDeletedEvent*>(event.get())) {
            line += " " + deleted->cid;
        } else if (auto* updated = dynamic_cast<ContactUpdatedEvent*>(event.get())) {
            line += " " + updated->cid;
        } else if (auto* book = dynamic_cast<AddressBookChangedEvent*>(event.get())) {
            line += " " + book->cid;
        } else if (auto* groups = dynamic_cast<GroupsChangedEvent*>(event.get())) {
            line += " " + groups->gid + " ok" + std::to_string(groups->ok);
        }
        self->log.push_back(line);
    }
};

constexpr char kAid1[] = "A0000001-0000-0000-0000-000000000001";
constexpr char kAid2[] = "A0000002-0000-0000-0000-000000000002";

std::string Ct(const std::string& tag, const std::string& cid, int presence,
               const std::string& ip = "198.51.100.7", const std::string& more = "") {
    return "<" + tag + "><LoginID>user" + cid + "</LoginID><CID>" + cid +
           "</CID><GID>G1</GID><IP>" + ip + "</IP><NatIP>" + ip + "</NatIP><Presence>" +
           std::to_string(presence) + "</Presence>" + more + "</" + tag + ">";
}

// Derives the login from the RID, so R2 comes with the login loginR2 and doesn't collide with the
// stored carol.
std::string Request(const std::string& tag, const std::string& rid, const std::string& more) {
    return "<" + tag + "><RID>" + rid + "</RID><LoginID>login" + rid + "</LoginID>" + more + "</" +
           tag + ">";
}

// A core with contacts C1 (online) and C2 (offline), groups G1 "Friends" and G2 "Work", a sent
// request R1 and a received request Q1; the user is hidden.
struct Fixture {
    Fixture() {
        AppCoreProbe::SetDataFolder(core, (env.folder() / "data").string());
        // The picture folder has to exist before a test writes files into it, because opening an
        // output stream doesn't create folders.
        std::filesystem::create_directories(core.ContactPicturesFolder());
        ContactStore& store = AppCoreProbe::Store(core);
        for (const auto& [cid, aid, presence] :
             {std::tuple{"C1", kAid1, 1}, std::tuple{"C2", kAid2, 0}}) {
            auto contact = std::make_unique<ContactRecord>();
            contact->cid = cid;
            contact->login_id = std::string("user") + cid;
            contact->aid = aid;
            contact->gid = "G1";
            contact->presence = presence;
            store.contacts.push_back(std::move(contact));
        }
        // The order counts: when G1 is deleted, its contacts move to the first group left, which
        // is G2.
        for (const auto& [gid, name] : {std::pair{"G1", "Friends"}, std::pair{"G2", "Work"}}) {
            auto group = std::make_unique<ContactGroup>();
            group->gid = gid;
            group->group_name = name;
            store.groups.push_back(std::move(group));
        }
        auto sent = std::make_unique<ContactRequest>();
        sent->rid = "R1";
        store.sent_requests.push_back(std::move(sent));
        auto received = std::make_unique<ContactRequest>();
        received->rid = "Q1";
        received->login_id = "carol";
        store.received_requests.push_back(std::move(received));
        // Hidden with presence 4 is the state that StillHidden looks for. A refused answer that
        // applied its presence of 1 or 3 after all would show as a change from it.
        AppCoreProbe::Profile(core).hidden = 1;
        AppCoreProbe::Profile(core).login_id = "me";
        AppCoreProbe::OwnPresence(core) = 4;
        // An open whiteboard with C1 in state 2. An answer of presence 4 must end it, which moves
        // it to state 4 and sends C1 a rejection, while presence 2 must leave it alone.
        AppCoreProbe::Whiteboards(core)["K1"] = std::make_unique<WBSession>(WBSession{"C1", 2});
    }

    ContactStore& Store() { return AppCoreProbe::Store(core); }
    ContactAnswers& Answers() { return AppCoreProbe::ContactAnswers(core); }
    // Gives null for an unknown CID, which rows use to show that a contact is gone or was not
    // added. The comparison is exact, and the pointer is good until the contact is removed or
    // replaced.
    ContactRecord* Contact(const std::string& cid) {
        for (auto& contact : Store().contacts) {
            if (contact->cid == cid) {
                return contact.get();
            }
        }
        return nullptr;
    }
    // Flattens the list in stored order, so that one comparison checks content, count and order
    // together.
    std::vector<std::string> Rids(const RecordList<ContactRequest>& list) {
        std::vector<std::string> rids;
        for (const auto& request : list) {
            rids.push_back(request->rid);
        }
        return rids;
    }
    // Writes each group as its ID and name, such as "G1=Friends". A group with no name gives
    // "G5=", so it still shows in the comparison.
    std::vector<std::string> Groups() {
        std::vector<std::string> groups;
        for (const auto& group : Store().groups) {
            groups.push_back(group->gid + "=" + group->group_name);
        }
        return groups;
    }
    std::string Picture(const std::string& pid) { return core.ContactPicturesFolder() + "/" + pid; }

    // Declared before core, which is built from it and has to be destroyed before it.
    test::FakeCoreEnvironment env;
    RecordingCore core{env};
};

// Reads in binary mode, so the bytes are compared as stored. A file that can't be opened gives an
// empty text, which fails a comparison with expected content rather than stopping the test.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One case of a table. read feeds an answer to a parser and returns its verdict, which must equal
// ok; log is the exact list of calls and events it may cause; check looks at the store afterwards
// and can be left out.
struct Row {
    const char* what;
    std::function<bool(Fixture&)> read;
    bool ok;
    Log log;
    std::function<void(Fixture&)> check = nullptr;
};

// Each row gets a fresh Fixture, so rows don't depend on one another and can be moved or removed.
// The log is compared whole and in order: an empty one demands that no recorded neighbour was
// called and no event was raised. A failed expectation doesn't keep the later rows from running.
void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Fixture fixture;
        EXPECT_EQ(row.read(fixture), row.ok);
        EXPECT_EQ(fixture.core.log, row.log);
        if (row.check) {
            row.check(fixture);
        }
    }
}

std::function<bool(Fixture&)> Presence(std::string answer, int32_t expected) {
    return [answer, expected](Fixture& f) {
        int32_t presence = 0;
        const bool ok = f.core.ParsePresenceResponse(answer, presence);
        // Checked for refused answers too. The number may be set even when the answer fails: the
        // row with an err after ST expects 3 together with false, while answers without a usable
        // presence leave the 0 it started with.
        EXPECT_EQ(presence, expected);
        return ok;
    };
}

// Does for the contact list what Presence does for a presence answer. The expected number is the
// user's own presence, not that of a contact in the list.
std::function<bool(Fixture&)> Refresh(std::string answer, int32_t expected) {
    return [answer, expected](Fixture& f) {
        int32_t presence = 0;
        const bool ok = f.core.ParseContactListResponse(answer, presence);
        EXPECT_EQ(presence, expected);
        return ok;
    };
}

// Takes the parser as a pointer to member, so one helper serves the ContactAnswers parsers that
// need nothing but the answer. Parsers that also hand back a code or a presence are called through
// a lambda or a helper of their own.
std::function<bool(Fixture&)> Read(bool (ContactAnswers::*parse)(const std::string&),
                                   std::string answer) {
    return [parse, answer](Fixture& f) { return (f.Answers().*parse)(answer); };
}

// Checks that a refused answer left the user and both request lists as the fixture set them. It
// leaves the contacts out on purpose, since a refresh that fails halfway may already have changed
// some of them.
void StillHidden(Fixture& f) {
    EXPECT_EQ(f.core.OwnProfile().hidden, 1);
    EXPECT_EQ(f.core.OwnPresence(), 4u);
    EXPECT_EQ(f.Rids(f.Store().sent_requests), std::vector<std::string>{"R1"});
    EXPECT_EQ(f.Rids(f.Store().received_requests), std::vector<std::string>{"Q1"});
}

// A hidden user must not become visible through an answer that failed. So the rows that expect
// false also expect an empty log, whether the presence is missing, empty, out of range like 7, a
// text like "on", or followed by an err.
TEST(ContactAnswersTest, PresenceAndRefreshAnswers) {
    // In the pictures row the request goes out as one call after the sign-in broadcast and names
    // each account once, though C2's account stands in two CCP elements. The ID "../77" is refused
    // because picture IDs become file names, and C2 gets no path as long as its picture is not
    // there.
    RunRows({
        {"presence 2 leaves hidden",
         Presence("<torvex><ST><P>2</P></ST></torvex>", 2),
         true,
         {"broadcast presence"},
         [](Fixture& f) {
             // Presence 2 clears the hidden flag and ends nothing, so the whiteboard keeps its
             // state 2 and the broadcast is the only entry in the log.
             EXPECT_EQ(f.core.OwnProfile().hidden, 0);
             EXPECT_EQ(f.core.OwnPresence(), 2u);
             EXPECT_EQ(f.core.GetWBSessionState("K1"), 2);
         }},
        {"presence 4 ends the sessions first",
         Presence("<torvex><ST><X/><P>4</P><P>1</P></ST></torvex>", 4),
         true,
         {"transfers ", "share aborted",
          "to C1 <torvex><WBREJECT><KEY>K1</KEY><WHO>ME</WHO></WBREJECT></torvex>",
          "broadcast presence"},
         [](Fixture& f) {
             // The first P decides, so the 1 after the 4 is ignored. The transfers, the desktop
             // share and the whiteboard are ended before the broadcast, and transfers are ended
             // with an empty account instead of one contact's.
             EXPECT_EQ(f.core.OwnProfile().hidden, 1);
             EXPECT_EQ(f.core.GetWBSessionState("K1"), 4);
         }},
        // An answer that names no presence confirms nothing.
        {"no ST", Presence("<torvex/>", 0), false, {}, StillHidden},
        {"ST without P", Presence("<torvex><ST><X>1</X></ST></torvex>", 0), false, {}, StillHidden},
        {"empty P", Presence("<torvex><ST><P></P></ST></torvex>", 0), false, {}, StillHidden},
        {"P of no presence",
         Presence("<torvex><ST><P>7</P></ST></torvex>", 0),
         false,
         {},
         StillHidden},
        {"P of text", Presence("<torvex><ST><P>on</P></ST></torvex>", 0), false, {}, StillHidden},
        {"err after ST",
         Presence("<torvex><ST><P>3</P></ST><err/></torvex>", 3),
         false,
         {},
         StillHidden},
        {"broken presence", Presence("<torvex><ST>", 0), false, {}, StillHidden},
        {"refresh without </P>", Refresh("<torvex><P>1</torvex>", 0), false, {}, StillHidden},
        {"refresh broken", Refresh("<P>1</P><torvex>", 0), false, {}, StillHidden},
        {"refresh without a P of its own",
         Refresh("<torvex><ST><P>1</P></ST>" + Ct("CT", "C2", 2) + "</torvex>", 0),
         false,
         {},
         StillHidden},
        {"refresh with an empty P", Refresh("<torvex><P></P></torvex>", 0), false, {}, StillHidden},
        {"refresh reads its own P, not one inside another element",
         Refresh("<torvex><X><P>4</P></X><!-- <P>3</P> --><P>1</P></torvex>", 1),
         true,
         {"broadcast sign-in 1"},
         [](Fixture& f) {
             // The 4 inside X and the 3 inside a comment both stand before the right value. A
             // plain text search for the first P would take one of them and leave the user hidden
             // or with the wrong presence.
             EXPECT_EQ(f.core.OwnProfile().hidden, 0);
             EXPECT_EQ(f.core.OwnPresence(), 1u);
         }},
        {"refresh updates by CID only and replaces the requests",
         Refresh("<torvex><P>1</P>" + Ct("CT", "C2", 4) + Ct("CT", "C9", 1) +
                     Request("RR", "Q5", "") + "</torvex>",
                 1),
         true,
         {"broadcast sign-in 1"},
         [](Fixture& f) {
             // C9 is not in the store and a refresh doesn't add it, so the count stays at two.
             ASSERT_EQ(f.Store().contacts.size(), 2u);
             // The answer gives C2 presence 4, and a refresh stores that as 0. An accept answer
             // differs: a row in the next test keeps the 4 for the new contact C7.
             EXPECT_EQ(f.Contact("C2")->presence, 0);
             EXPECT_EQ(f.Contact("C2")->reachability, 0);
             EXPECT_EQ(f.Contact("C1")->presence, 1);  // not named: kept
             // The request lists are replaced, not merged. The answer holds one received request
             // and no sent one, so R1 and Q1 both go although it never mentions them.
             EXPECT_TRUE(f.Store().sent_requests.empty());
             EXPECT_EQ(f.Rids(f.Store().received_requests), std::vector<std::string>{"Q5"});
             EXPECT_EQ(f.core.OwnProfile().hidden, 0);
             EXPECT_EQ(f.core.OwnPresence(), 1u);
         }},
        {"reachability rules",
         Refresh("<torvex><P>2</P>" + Ct("CT", "C1", 1, "0.0.0.0") +
                     Ct("CT", "C2", 3, "198.51.100.7", "<Blocked>true</Blocked>") + "</torvex>",
                 2),
         true,
         {"broadcast sign-in 2"},
         [](Fixture& f) {
             // A reachability of 1 means unreachable. C1 is online but has no usable address,
             // which gives 1; C2 is online with a real address but blocked, which gives 0. The
             // next row has the same kind of address without the block and gets 1.
             EXPECT_EQ(f.Contact("C1")->reachability, 1);
             EXPECT_EQ(f.Contact("C2")->reachability, 0);
         }},
        {"online with real addresses is unreachable until it answers",
         Refresh("<torvex><P>1</P>" + Ct("CT", "C2", 2) + "</torvex>", 1),
         true,
         {"broadcast sign-in 1"},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C2")->reachability, 1); }},
        {"err after two contacts keeps them and the user hidden",
         Refresh("<torvex><P>1</P>" + Ct("CT", "C1", 3) + Ct("CT", "C2", 2) +
                     Request("IR", "R9", "") + "<err/>" + Ct("CT", "C1", 0) + "</torvex>",
                 1),
         false,
         {},
         [](Fixture& f) {
             // Contacts are applied as they are read, so the 3 and the 2 before the err stay, and
             // the second entry for C1 with 0 comes too late. The requests and the user's own
             // presence wait for a good end, so R9 is dropped and StillHidden holds.
             EXPECT_EQ(f.Contact("C1")->presence, 3);
             EXPECT_EQ(f.Contact("C2")->presence, 2);
             StillHidden(f);
         }},
        {"IAB then CT: the CT's presence",
         Refresh(std::string("<torvex><P>1</P><IAB><AID>") + kAid2 + "</AID></IAB>" +
                     Ct("CT", "C2", 3) + "<IAB><AID>" + kAid1 + "</AID></IAB></torvex>",
                 1),
         true,
         {"broadcast sign-in 1"},
         [](Fixture& f) {
             // The last element to name a contact wins. C2's IAB is followed by a CT with 3, which
             // stands; C1 is online at the start and is named by an IAB at the end, so it goes to
             // 0.
             EXPECT_EQ(f.Contact("C2")->presence, 3);
             EXPECT_EQ(f.Contact("C1")->presence, 0);
             EXPECT_EQ(f.Contact("C1")->reachability, 0);
         }},
        {"pictures: missing ones fetched, odd ids refused",
         Refresh(std::string("<torvex><P>1</P><CCP><PID>77</PID><AID>") + kAid1 +
                     "</AID></CCP><CCP><PID>78</PID><AID>" + kAid2 +
                     "</AID></CCP><CCP><PID>../77</PID><AID>" + kAid2 + "</AID></CCP></torvex>",
                 1),
         true,
         {"broadcast sign-in 1", std::string("pictures ") + kAid1 + " " + kAid2},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C2")->picture_path, ""); }},
        {"messages and voice mail: new ones first, known ones once; counters it names",
         Refresh("<torvex><P>1</P><OM><MID>1</MID><LGN>bob</LGN></OM><OM><MID>2</MID></OM>"
                 "<VM><VID>v1</VID></VM><VM><VID>v2</VID><VS>true</VS></VM>"
                 "<CA><MISS>3</MISS></CA></torvex>",
                 1),
         true,
         {"broadcast sign-in 1"},
         [](Fixture& f) {
             std::vector<std::string> mids;
             for (const auto& stored : f.Store().offline_messages) {
                 mids.push_back(stored->mid + ":" + stored->sender);
             }
             // New messages go to the front, so 1 and 2 in the answer are stored as 2 and 1.
             // Message 2 came without LGN and has an empty sender.
             EXPECT_EQ(mids, (std::vector<std::string>{"2:", "1:bob"}));
             std::vector<std::string> vids;
             for (const auto& stored : AppCoreProbe::Voicemails(f.core)) {
                 vids.push_back(stored->id + ":" + std::to_string(stored->heard));
             }
             // Voice mail is put in front in the same way. v2 carries a VS of true and counts as
             // heard, v1 has no VS and doesn't, which leaves the one unheard message checked
             // below.
             EXPECT_EQ(vids, (std::vector<std::string>{"v2:1", "v1:0"}));
             // The answer names the missed calls alone, so the third counter becomes 3 and the
             // other two remain 0.
             EXPECT_EQ(AppCoreProbe::CallCounts(f.core), "0 0 3");
             EXPECT_EQ(f.core.MissedCallCount(), 3);
             EXPECT_EQ(f.core.CountUnheardVoicemails(), 1);
         }},
        {"a refresh does not add a message or voice mail already stored",
         [](Fixture& f) {
             int32_t presence = 0;
             // The same answer is read twice on one core. Both readings succeed and broadcast the
             // sign-in, but the second adds nothing, because MID 1 and VID v1 are already known.
             const std::string answer =
                 "<torvex><P>1</P><OM><MID>1</MID></OM><VM><VID>v1</VID></VM></torvex>";
             return f.core.ParseContactListResponse(answer, presence) &&
                    f.core.ParseContactListResponse(answer, presence);
         },
         true,
         {"broadcast sign-in 1", "broadcast sign-in 1"},
         [](Fixture& f) {
             EXPECT_EQ(f.Store().offline_messages.size(), 1u);
             EXPECT_EQ(AppCoreProbe::Voicemails(f.core).size(), 1u);
         }},
    });
}

// These rows hold the line between the store and the outside: adding, cancelling and rejecting
// change the request lists without any logged call or event, even if the answer names an address.
// Accepting raises the event for the screens and nothing more.
TEST(ContactAnswersTest, ContactRequestAnswers) {
    const std::string picture_data = "aGVsbG8+Pz4/IHBpY3R1cmU=";  // "hello>?>? picture"
    RunRows({
        {"add stores the request and, whatever address it names, tells no one",
         [](Fixture& f) {
             // Starts at a value other than 0, so the check below shows that the parser sets the
             // code itself.
             int32_t code = 5;
             const bool ok = f.core.ParseAddContactResponse(
                 "<torvex>" + Request("IR", "R2", "<IP>1.2.3.4</IP>") + "</torvex>", code);
             EXPECT_EQ(code, 0);
             return ok;
         },
         true,
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.Rids(f.Store().sent_requests), (std::vector<std::string>{"R1", "R2"}));
         }},
        {"add without IR stores nothing",
         [](Fixture& f) {
             // Set to 5 for the same reason: an answer without a request is still a success and
             // must reset the code.
             int32_t code = 5;
             const bool ok = f.core.ParseAddContactResponse("<torvex/>", code);
             EXPECT_EQ(code, 0);
             return ok;
         },
         true,
         {},
         [](Fixture& f) { EXPECT_EQ(f.Store().sent_requests.size(), 1u); }},
        {"add refused after an IR keeps it and tells no one",
         [](Fixture& f) {
             // The request is stored as soon as it is read, so the err behind it fails the answer
             // without taking R2 back. The refresh, by contrast, holds its requests until it has
             // succeeded.
             int32_t code = 0;
             return f.core.ParseAddContactResponse(
                 "<torvex>" + Request("IR", "R2", "") + "<err/></torvex>", code);
         },
         false,
         {},
         [](Fixture& f) { EXPECT_EQ(f.Store().sent_requests.size(), 2u); }},
        {"cancel removes the request in any case and, with an address or not, tells no one",
         Read(&ContactAnswers::ParseCancelContactResponse,
              "<torvex>" + Request("IR", "r1", "") + Request("IR", "Q7", "<IP/>") + "</torvex>"),
         true,
         {},
         [](Fixture& f) {
             // The answer says r1 where the store has R1, so request IDs are matched without
             // regard to case. Q7 is not among the sent requests and is passed over.
             EXPECT_EQ(f.Rids(f.Store().sent_requests), std::vector<std::string>{});
         }},
        {"accept adds the contact, drops the request and tells the screens, nobody else",
         Read(&ContactAnswers::ParseAcceptContactResponse,
              "<torvex><RID>Q1</RID><CT/>" +
                  Ct("CTT", "C7", 4, "198.51.100.9", std::string("<AID>") + kAid1 + "X</AID>") +
                  "</torvex>"),
         true,
         {"event 3 C7"},
         [](Fixture& f) {
             // An ASSERT here leaves the check before the next lines follow a null pointer. It
             // returns from this lambda alone, so later rows still run.
             ASSERT_NE(f.Contact("C7"), nullptr);
             EXPECT_EQ(f.Contact("C7")->presence, 4);
             EXPECT_EQ(f.Contact("C7")->reachability, 0);
             EXPECT_TRUE(f.Store().received_requests.empty());
         }},
        {"accept with no NatIP: unreachable",
         Read(&ContactAnswers::ParseAcceptContactResponse,
              "<torvex><err/><RID>Q1</RID>" + Ct("CTT", "C7", 1, "0.0.0.0") + "</torvex>"),
         true,
         {"event 3 C7"},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C7")->reachability, 1); }},
        {"accept without a CID tells no one but drops the request",
         Read(&ContactAnswers::ParseAcceptContactResponse,
              "<torvex><RID>Q1</RID><CT/><CTT><LoginID>x</LoginID></CTT></torvex>"),
         true,
         {},
         [](Fixture& f) { EXPECT_TRUE(f.Store().received_requests.empty()); }},
        {"accept without the markers is refused",
         Read(&ContactAnswers::ParseAcceptContactResponse,
              "<torvex><RID>Q1" + Ct("CTT", "C7", 1) + "</torvex>"),
         false,
         {},
         [](Fixture& f) {
             // The RID is never closed, and the answer is refused before anything is applied: C7
             // is not added although its element is complete, and Q1 stays.
             EXPECT_EQ(f.Contact("C7"), nullptr);
             EXPECT_EQ(f.Store().received_requests.size(), 1u);
         }},
        {"accepted picture: '_' and blanks read as '+' and line feeds",
         Read(&ContactAnswers::ParseAcceptContactResponse,
              std::string("<torvex><RID>Q9</RID><CCP><PID>55</PID><D>aGVsbG8_Pz4 /IHBpY3R1cmU=</D>"
                          "<AID>") +
                  kAid2 + "</AID></CCP><CCP><PID>56</PID><D>aGVsbG8=</D><AID>nobody</AID></CCP>" +
                  "</torvex>"),
         true,
         {},
         [picture_data](Fixture& f) {
             // The underscore in the data becomes a plus sign and the blank a line feed, which the
             // Base64 decoder passes over. Without the first step the sixth character, ">", would
             // be lost.
             EXPECT_EQ(FileText(f.Picture("55")), "hello>?>? picture");
             // Nothing may be left under the temporary name once the picture is in place.
             EXPECT_FALSE(std::filesystem::exists(f.Picture("55") + ".tmp"));
             // No contact has the account "nobody", so its picture is not written at all, though
             // its data is good.
             EXPECT_FALSE(std::filesystem::exists(f.Picture("56")));
             EXPECT_EQ(f.Contact("C2")->picture_path, f.Picture("55"));
         }},
        {"reject without </RID> changes nothing",
         Read(&ContactAnswers::ParseRejectContactResponse, "<torvex><RID>Q1<CT/></torvex>"),
         false,
         {},
         [](Fixture& f) { EXPECT_EQ(f.Store().received_requests.size(), 1u); }},
        {"reject with err, an unknown RID and the requester's address tells no one",
         Read(&ContactAnswers::ParseRejectContactResponse,
              "<torvex><err/><RID>Q8</RID><CT><LoginID>carol</LoginID><NatIP>203.0.113.4</NatIP>"
              "<CID>C4</CID></CT></torvex>"),
         true,
         {},
         [](Fixture& f) { EXPECT_EQ(f.Store().received_requests.size(), 1u); }},
        {"reject removes the request",
         Read(&ContactAnswers::ParseRejectContactResponse, "<torvex><RID>Q1</RID></torvex>"),
         true,
         {},
         [](Fixture& f) { EXPECT_TRUE(f.Store().received_requests.empty()); }},
    });
}

TEST(ContactAnswersTest, GroupAndMoveAnswers) {
    RunRows({
        {"add group before err",
         Read(&ContactAnswers::ParseAddGroupResponse,
              "<torvex><GP><GID>G3</GID><GN>New</GN></GP><err/><GP><GID>G4</GID></GP></torvex>"),
         false,
         {},
         [](Fixture& f) {
             // G3 stands before the err and is kept, G4 stands behind it and is not read. A false
             // result therefore doesn't mean that the groups are unchanged.
             EXPECT_EQ(f.Groups(), (std::vector<std::string>{"G1=Friends", "G2=Work", "G3=New"}));
         }},
        {"add group twice the same id",
         Read(&ContactAnswers::ParseAddGroupResponse,
              "<torvex><GP><GID>G2</GID><GN>W</GN></GP><GP><GID>G5</GID></GP></torvex>"),
         true,
         {},
         [](Fixture& f) {
             // An ID that is already there is not merged: G2 appears a second time at the end with
             // its new name. G5 came without a name and gets an empty one.
             EXPECT_EQ(f.Groups(),
                       (std::vector<std::string>{"G1=Friends", "G2=Work", "G2=W", "G5="}));
         }},
        {"rename of an unknown group stops there",
         Read(&ContactAnswers::ParseRenameGroupResponse,
              "<torvex><GP><GID>g1</GID><GN>x</GN></GP><GP><GID>G2</GID><GN>y</GN></GP></torvex>"),
         false,
         {},
         [](Fixture& f) {
             // Group IDs are compared with case, so g1 does not find G1, unlike the request IDs
             // above. Reading stops at the first unknown group, which is why G2 keeps its name
             // although a valid entry follows.
             EXPECT_EQ(f.Groups(), (std::vector<std::string>{"G1=Friends", "G2=Work"}));
         }},
        {"rename",
         Read(&ContactAnswers::ParseRenameGroupResponse,
              "<torvex><GP><GID>G2</GID><GN>Job</GN></GP></torvex>"),
         true,
         {},
         [](Fixture& f) {
             EXPECT_EQ(f.Groups(), (std::vector<std::string>{"G1=Friends", "G2=Job"}));
         }},
        {"delete group: its contacts go to the first group",
         Read(&ContactAnswers::ParseDeleteGroupResponse,
              "<torvex><GP><GID>G1</GID><GN>Work</GN></GP><GP><GID>G9</GID></GP></torvex>"),
         true,
         {},
         [](Fixture& f) {
             // The ID decides and not the name: the answer pairs G1 with "Work", which is the name
             // of G2, yet G1 is the one removed. The unknown G9 is skipped and doesn't fail the
             // answer.
             EXPECT_EQ(f.Groups(), (std::vector<std::string>{"G2=Work"}));
             // With G1 gone, G2 is the first group left and takes both contacts, so none points at
             // a group that no longer exists.
             EXPECT_EQ(f.Contact("C1")->gid, "G2");
             EXPECT_EQ(f.Contact("C2")->gid, "G2");
         }},
        {"move a known and an unknown contact, never into an unknown group",
         Read(&ContactAnswers::ParseMoveContactResponse,
              "<torvex><CP><GID>G2</GID><CID>C1</CID></CP><CP><CID>C9</CID><GID>G2</GID></CP>"
              "<CP><CID>C2</CID><GID>G7</GID></CP></torvex>"),
         true,
         {"event 9 C1 G2", "event 9 C9 G2"},
         [](Fixture& f) {
             // GID and CID may come in either order. A CID that is not stored still raises its
             // move event, as C9 shows, but an unknown group stops the move: C2 stays in G1 and no
             // event names it.
             EXPECT_EQ(f.Contact("C1")->gid, "G2");
             EXPECT_EQ(f.Contact("C2")->gid, "G1");
         }},
    });
}

// The deletion rows show that the steps use the answer's values and not the stored ones. C2 is
// offline in the store, but the answer gives it presence 1 and the account "other", so transfers
// end for "other" and the former contact is told. C1 is online in the store, but its answer names
// no presence or address, so nobody is told.
TEST(ContactAnswersTest, BlockDeleteAndFetchedContactAnswers) {
    // In the block rows an F that is empty or 1 blocks, and a CT without F unblocks. The CTT is
    // applied before the CT that follows it, so the unblocked C1 is reported with the new presence
    // 2. In both directions event 12 comes before the notice to the contact.
    RunRows({
        {"blocking ends everything, then the event, then the offline notice",
         Read(&ContactAnswers::ParseBlockContactResponse,
              "<torvex><CT><CID>C1</CID><F></F></CT><CT><CID>C9</CID></CT></torvex>"),
         true,
         {std::string("transfers ") + kAid1, "share C1", "event 12 C1 b1 p1 u0", "tell C1 offline"},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C1")->blocked, 1); }},
        {"unblocking an online contact",
         Read(&ContactAnswers::ParseBlockContactResponse,
              "<torvex>" + Ct("CTT", "C1", 2, "198.51.100.7", "<Blocked>false</Blocked>") +
                  "<CT><CID>C1</CID></CT></torvex>"),
         true,
         {"event 12 C1 b0 p2 u1", "tell C1 signed in", "event 14 C1"},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C1")->blocked, 0); }},
        {"IAB matches the CTT's account only",
         Read(&ContactAnswers::ParseBlockContactResponse,
              std::string("<torvex><IAB><AID></AID></IAB>") +
                  Ct("CTT", "C1", 2, "0.0.0.0", std::string("<AID>") + kAid1 + "</AID>") +
                  "<IAB><AID>" + kAid2 + "</AID><AID>" + kAid1 + "</AID></IAB></torvex>"),
         true,
         {},
         [](Fixture& f) {
             // The CTT sets presence 2 and the last IAB takes it back to 0, because its second AID
             // is the account of that CTT. The empty AID and the one of C2 match nothing here.
             EXPECT_EQ(f.Contact("C1")->presence, 0);
             // Stays 1 although the presence ends at 0. After the refresh row with an IAB, the
             // same contact ends with 0 here.
             EXPECT_EQ(f.Contact("C1")->reachability, 1);
         }},
        {"block answer refused after its CT",
         Read(&ContactAnswers::ParseBlockContactResponse,
              std::string("<torvex><CT><CID>C2</CID><F>1</F></CT><err/><CCP><PID>9</PID><AID>") +
                  kAid1 + "</AID></CCP></torvex>"),
         false,
         {std::string("transfers ") + kAid2, "share C2", "event 12 C2 b1 p0 u0",
          "tell C2 offline"}},
        {"delete: each step from the answer's values",
         Read(&ContactAnswers::ParseDeleteContactResponse,
              "<torvex>" + Ct("CTT", "C2", 1, "198.51.100.7", "<AID>other</AID>") + "</torvex>"),
         true,
         {"unlink C2", "event 22 C2", "transfers other", "share C2",
          "ring tone userC2=", "event 13 C2", "deleted userC2"},
         [](Fixture& f) { EXPECT_EQ(f.Contact("C2"), nullptr); }},
        {"delete of an offline contact tells no one",
         Read(&ContactAnswers::ParseDeleteContactResponse,
              "<torvex><CTT><CID>C1</CID><LoginID>userC1</LoginID></CTT></torvex>"),
         true,
         {"unlink C1", "transfers ", "share C1", "ring tone userC1=", "event 13 C1"},
         [](Fixture& f) { EXPECT_EQ(f.Store().contacts.size(), 1u); }},
        {"fetched contact takes its picture",
         Read(&ContactAnswers::ParseGetContactResponse,
              "<torvex>" + Ct("CT", "C5", 1, "0.0.0.0", "<AID>A5</AID>") +
                  "<CCP><PID>12</PID><D>aGk=</D><AID>A5</AID></CCP></torvex>"),
         true,
         {"self to C5", "event 3 C5"},
         [](Fixture& f) {
             EXPECT_EQ(f.Contact("C5")->reachability, 1);
             EXPECT_EQ(FileText(f.Picture("12")), "hi");
             // The CCP finds C5 by the account A5, which came in the same answer, so the contact
             // must already be known when its picture is handled.
             EXPECT_EQ(f.Contact("C5")->picture_path, f.Picture("12"));
         }},
        {"a contact fetched or accepted again takes its entry's place, by CID or login",
         [](Fixture& f) {
             // Two answers run on one core, and neither adds an entry. The first finds C2 by its
             // CID. The second brings the unknown CID C9, but its later LoginID, USERC1, matches
             // userC1 without regard to case, so C9 takes the place of C1. Both raise the update
             // event 14 and not event 3, which stands for a new contact.
             return f.Answers().ParseGetContactResponse(
                        "<torvex>" + Ct("CT", "C2", 1, "198.51.100.8", "<AID>A2</AID>") +
                        "</torvex>") &&
                    f.Answers().ParseAcceptContactResponse(
                        "<torvex><RID>Q1</RID>" +
                        Ct("CTT", "C9", 2, "198.51.100.9", "<LoginID>USERC1</LoginID>") +
                        "</torvex>");
         },
         true,
         {"event 14 C2", "event 14 C9"},
         [](Fixture& f) {
             EXPECT_EQ(f.Store().contacts.size(), 2u);
             EXPECT_EQ(f.Contact("C2")->nat_ip, "198.51.100.8");
             EXPECT_EQ(f.Contact("C9")->presence, 2);
             EXPECT_EQ(f.Contact("C1"), nullptr);
         }},
        {"fetched answer without CT hands over nothing",
         Read(&ContactAnswers::ParseGetContactResponse, "<torvex><X/></torvex>"),
         true,
         {}},
    });
}

TEST(ContactAnswersTest, WithoutAnEventSinkABlockTellsNoOne) {
    Fixture f;
    // Takes off the sink that the constructor of RecordingCore set. The log also holds the calls
    // into the neighbours, so the empty log below shows that the notice to the contact is missing
    // along with the event.
    f.core.SetEventSink(nullptr, nullptr);
    EXPECT_TRUE(
        f.Answers().ParseBlockContactResponse("<torvex><CT><CID>C1</CID><F>0</F></CT></torvex>"));
    EXPECT_EQ(f.core.log, Log{});
    EXPECT_EQ(f.Contact("C1")->reachability, 1);
}

TEST(ContactAnswersTest, AStoredPictureIsKeptAndAReplacedOneDeleted) {
    Fixture f;
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before the core looks for them.
        std::ofstream(f.Picture("77")) << "x";
        std::ofstream(f.Picture("40")) << "old";
    }
    // Gives C2 a picture whose file exists, so that the second answer has something to replace.
    f.Contact("C2")->picture_path = f.Picture("40");
    int32_t presence = 0;
    ASSERT_TRUE(f.core.ParseContactListResponse(
        std::string("<torvex><P>1</P><CCP><PID>77</PID><AID>") + kAid1 + "</AID></CCP></torvex>",
        presence));
    // The answer carries no data for 77, but the file is already in the folder. The path is set
    // from it and no "pictures" line follows in the log, as it would for a missing file.
    EXPECT_EQ(f.Contact("C1")->picture_path, f.Picture("77"));
    EXPECT_EQ(f.core.log, Log{"broadcast sign-in 1"});

    // There is no CT in this answer; the CCP finds C2 in the store by its account. The new picture
    // 41 takes over the path, and the file of picture 40 is deleted so that it doesn't stay behind
    // unused.
    ASSERT_TRUE(
        f.Answers().ParseGetContactResponse(std::string("<torvex><CCP><PID>41</PID><D>aGk=</D>"
                                                        "<AID>") +
                                            kAid2 + "</AID></CCP></torvex>"));
    EXPECT_FALSE(std::filesystem::exists(f.Picture("40")));
    EXPECT_EQ(f.Contact("C2")->picture_path, f.Picture("41"));
}

// Writes to the same log as the events and neighbour calls, so their order relative to the reports
// is checked too. "report 0 999 3" reads as not ok, code 999, operation type 3.
void WriteReport(void* context, uint8_t ok, int32_t code, int32_t type) {
    static_cast<Log*>(context)->push_back("report " + std::to_string(ok) + " " +
                                          std::to_string(code) + " " + std::to_string(type));
}

// Without a session nothing can start: each operation fails as its own way says.
TEST(ContactAnswersTest, EachOperationThatCannotStartSaysSoItsOwnWay) {
    Fixture f;
    f.core.SetResultCallback(&f.core.log, &WriteReport);
    SetPresenceCommand presence;
    f.core.SendPresenceRequest(presence);
    ContactRequestCommand add(CMD_ADD_CONTACT);
    f.core.SendAddContactRequest(add);
    ContactRequestCommand cancel(CMD_CANCEL_CONTACT_REQUEST);
    f.core.SendCancelContactRequest(cancel);
    GroupCommand rename(CMD_RENAME_GROUP);
    rename.name = "nosuch";
    f.core.SendRenameGroupRequest(rename);
    GroupCommand remove(CMD_DELETE_GROUP);
    // The failure event for a group deletion carries this ID, which is how G2 gets into the
    // expected log.
    remove.gid = "G2";
    f.core.SendDeleteGroupRequest(remove);
    ContactCommand block(CMD_BLOCK_CONTACT);
    f.core.SendBlockContactRequest(block);
    ContactCommand remove_contact(CMD_DELETE_CONTACT);
    f.core.SendDeleteContactRequest(remove_contact);
    SignOutCommand sign_out;
    f.core.SendSignOutRequest(sign_out);
    // Eight requests leave six lines, so two of them fail without a report or an event. The group
    // deletion answers with an event that says not ok; the other five lines are reports with the
    // code 999.
    EXPECT_EQ(f.core.log, (Log{"report 0 999 3", "report 0 999 5", "report 0 999 14",
                               "event 8 G2 ok0", "report 0 999 19", "report 0 999 2"}));
    // The callback's context is the log, which is destroyed before the AppCore base, so the
    // callback is removed while both are still whole.
    f.core.SetResultCallback(nullptr, nullptr);
}

TEST(ContactAnswersTest, TheBalanceLosesItsBlanksAndLineBreaksAndAFailedFetchKeepsTheLastOne) {
    test::FakeCoreEnvironment env;
    AppCore core(env);
    // Hides the Row of the other tests within this one. After blanks and line breaks are taken
    // out, a balance must be digits with an optional minus sign, and a point needs digits on both
    // sides: "1 2\r3\n" gives 123, while "12." and ".5" are refused. Twenty characters pass and
    // twenty-one don't.
    struct Row {
        // A std::string, because one row has a zero byte inside the text. Its length of 3 is given
        // there so that the byte is kept and the parser sees it.
        std::string answer;
        bool ok;
        const char* kept;   // CopyBalance
        // Equals the kept amount after a success. After a failure it is the last good amount with
        // a note, or a question mark while none has arrived.
        const char* shown;  // BalanceText
    };
    // In order, on one core: each row starts from what the rows before it left.
    const std::vector<Row> rows = {
        {"\n", false, "", "? (update failed)"},
        {" 12.50\r\n", true, "12.50", "12.50"},
        {"", false, "12.50", "12.50 (update failed)"},  // what a failed transfer leaves
        {"<html>Internal Server Error</html>", false, "12.50", "12.50 (update failed)"},
        {"1 2\r3\n", true, "123", "123"},
        {"-3.75", true, "-3.75", "-3.75"},
        {"12.", false, "-3.75", "-3.75 (update failed)"},
        {".5", false, "-3.75", "-3.75 (update failed)"},
        {"1.2.3", false, "-3.75", "-3.75 (update failed)"},
        {std::string("12\0", 3), false, "-3.75", "-3.75 (update failed)"},
        {std::string(21, '9'), false, "-3.75", "-3.75 (update failed)"},
        {std::string(20, '9'), true, "99999999999999999999", "99999999999999999999"},
    };
    // Before the first fetch the text is a plain zero amount; the first row then shows that a
    // failed fetch replaces it with the question mark.
    EXPECT_EQ(core.BalanceText(), "0.00");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(core.Subsystems().service.ParseBalanceResponse(row.answer), row.ok);
        // Compared separately from the shown text, because a failed fetch changes the text but
        // must not touch the amount itself.
        EXPECT_EQ(core.CopyBalance(), row.kept);
        EXPECT_EQ(core.BalanceText(), row.shown);
    }
}

}  // namespace
}  // namespace torvex
