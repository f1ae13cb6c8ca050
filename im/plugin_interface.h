#pragma once

// The interface between the program and the protocol plug-ins of the other IM networks. A
// plug-in is a shared library in the program's plug-in folder, named by its protocol ("qY.so"
// for network 1, "qM.so" for 2, "qG.so" for 3, "qA.so" for 4), that exports two C functions:
//
//   int32_t Load(const torvex::PluginLink* link, intptr_t account);
//   int32_t Unload(void);
//
// Load registers the plug-in's own services, each named by the protocol name in upper case and a
// suffix ("QY/SetStatus"); the program calls them for what the user does on that network. The
// plug-in reports what happens on the network by calling the program's "QCS/" services through
// the link, from any of its threads, with the report's record as wParam and the account handle
// it was given at Load as lParam. Once it has gone offline after the program asked it to, it
// calls "QCS/Terminated"; only then does the program call Unload. The library stays loaded
// for the rest of the process.
//
// This header is the whole contract: it includes nothing of the program, so a plug-in builds
// against it alone. Every record is made of pointer-sized words (a text is the address of a
// zero-terminated byte string, 0 where a text is optional and absent), or of fixed text fields;
// the static_asserts below pin the layouts. Records are read during the call only: the caller
// keeps them.

#include <stdint.h>

namespace torvex {

// --- The link table ---

// A service, an event handler or an event fallback: two arguments and a result.
using PluginServiceFunction = intptr_t (*)(uintptr_t wparam, intptr_t lparam);
// A procedure queued to the host's dispatcher thread.
using PluginRoutine = void (*)(uintptr_t argument);

// The registry's operations, in the order plug-ins find them. Results: event handles count from
// 1 and 0 is failure; unregistering and removing give 0 when done and 1 for a bad handle;
// RaiseEvent gives -1 for a bad handle; CallService gives kPluginServiceNotFound for a name no
// service has. Names are at most 63 bytes. RaiseEvent and CallServiceOnMainThread run on the
// host's dispatcher thread and wait for it within a bound; RunOnMainThread does not wait.
struct PluginLink {
    intptr_t (*RegisterEvent)(const char* name);
    intptr_t (*UnregisterEvent)(intptr_t handle);
    intptr_t (*RaiseEvent)(intptr_t handle, uintptr_t wparam, intptr_t lparam);
    intptr_t (*AddEventHandler)(const char* name, PluginServiceFunction function);
    intptr_t (*AddEventWindow)(const char* name, uintptr_t window, uint32_t message);
    intptr_t (*RemoveEventHandler)(intptr_t hook);
    intptr_t (*RegisterService)(const char* name, PluginServiceFunction function);
    intptr_t (*RegisterServiceAgain)(const char* name, PluginServiceFunction function);  // same
    intptr_t (*UnregisterService)(intptr_t handle);
    intptr_t (*CallService)(const char* name, uintptr_t wparam, intptr_t lparam);
    intptr_t (*HasService)(const char* name);
    intptr_t (*CallServiceOnMainThread)(const char* name, uintptr_t wparam, intptr_t lparam);
    intptr_t (*RunOnMainThread)(PluginRoutine routine, uintptr_t argument);
    intptr_t (*SetEventFallback)(intptr_t handle, PluginServiceFunction function);
};
static_assert(sizeof(PluginLink) == 14 * sizeof(void*));

using PluginLoadFunction = int32_t (*)(const PluginLink* link, intptr_t account);
using PluginUnloadFunction = int32_t (*)();

inline constexpr intptr_t kPluginServiceNotFound = 0x80000000;
// A service name with its terminating zero.
inline constexpr int32_t kPluginServiceNameBytes = 64;
// Fixed text fields (MoveRecord, AttributeRecord) with their terminating zero.
inline constexpr int32_t kPluginTextFieldBytes = 256;

// --- Networks ---

inline constexpr int32_t kImNetworkYahoo = 1;
inline constexpr int32_t kImNetworkMsn = 2;
inline constexpr int32_t kImNetworkGoogle = 3;
inline constexpr int32_t kImNetworkAol = 4;

// Status codes the program signs in and out with, by network 1 to 4.
inline constexpr uint32_t kImSignInStatus[] = {0, 21, 31, 16};
inline constexpr uint32_t kImOfflineStatus[] = {0x5A55AA56, 29, 34, 40};

// --- The plug-in's own services (protocol name in upper case, then one of these) ---
//
// wParam and lParam of each, "text" being the address of a zero-terminated string:
//   /SetStatus          status code, 0
//   /SetAwayMsg         status code, text
//   /SendMsg            0, ContactCallRecord {contact, 0, 0, text}
//   /SendNudge          contact, 0
//   /UserIsTyping       0, ContactCallRecord {contact, 0, 0, 0}
//   /AddToList          0, contact (networks 2 and 4) or ContactCallRecord {contact, 0, group,
//                       message} (network 3)
//   /AuthRequest        0, ContactCallRecord {contact, 0, group, message} (networks 1 and 4)
//   /ContactDeleted     contact, group id (networks 1 and 4, once per group) or 0
//   /GroupAdd           name, 0
//   /Groupdelete        name, 0
//   /GroupRename        old name, new name
//   /MoveContact        MoveRecord, 0
//   /AddContactToGroup  contact, group
//   /DelContactToGroup  contact, group
//   /AuthDeny           contact, 0
//   /Authorize          contact, 0; on network 1 first also 0, ContactCallRecord {contact, 0,
//                       "", ""}
//   /BlockContact       contact, 0
//   /UnBlockContact     contact, 0
//   /SendConfIm         conference, text
//   /ConfExit           conference, 0
//   /ConfAccept         conference, 0
//   /ConfDecline        conference, 0
//   /SearchUsers        0, text (the words to look for); optional: a plug-in that does not
//                       register it offers no search, and the program shows its search grayed.
//                       The plug-in answers through "QCS/Search/Result".

struct ContactCallRecord {
    const char* contact;
    uintptr_t reserved;  // 0
    const char* third;   // 0 or a text, by service
    const char* fourth;  // 0 or a text, by service
};
static_assert(sizeof(ContactCallRecord) == 4 * sizeof(void*));

struct MoveRecord {
    char contact[kPluginTextFieldBytes];
    char from_group[kPluginTextFieldBytes];
    char to_group[kPluginTextFieldBytes];
};
static_assert(sizeof(MoveRecord) == 3 * kPluginTextFieldBytes);

// --- The program's services ("QCS/"), each with lParam = the account handle ---

// "QCS/Get/Attribute": the plug-in names one of "Login", "Password", "ServerName",
// "ServerPort", "AuthServerName", "Host"; the program writes the value, cut to fit, with its
// terminating zero. Result 1 when the name is known, else 0 with the record untouched.
struct AttributeRecord {
    char name[kPluginTextFieldBytes];
    char value[kPluginTextFieldBytes];
};
static_assert(sizeof(AttributeRecord) == 2 * kPluginTextFieldBytes);

// "QCS/Message/Received". An empty text is a typing notice; kind 2 is dropped.
struct MessageReportRecord {
    const char* from;
    const char* text;
    uintptr_t flags;
    uintptr_t kind;
    const char* conference;  // optional: the group conversation's id
};
static_assert(sizeof(MessageReportRecord) == 5 * sizeof(void*));

// "QCS/Nudge/Received" takes the sender's contact id itself as wParam.

// "QCS/New/Group".
struct GroupReportRecord {
    uintptr_t removed;  // 0: the group exists; else it was deleted
    const char* group_id;
    const char* group_name;  // read when the group is added
};
static_assert(sizeof(GroupReportRecord) == 3 * sizeof(void*));

// "QCS/Add/Contact".
struct MembershipReportRecord {
    uintptr_t removed;  // 0: the contact joined the group; else it left it
    const char* contact_id;
    const char* group_id;
};
static_assert(sizeof(MembershipReportRecord) == 3 * sizeof(void*));

// "QCS/Status/Change".
struct ContactReportRecord {
    uintptr_t removed;  // 0: the contact exists; else it was deleted
    const char* contact_id;
    const char* display_name;  // optional
    const char* extra1;        // optional
    const char* extra2;        // optional
    const char* extra3;        // optional
    intptr_t status;           // -1: unchanged
    const char* status_text;   // optional
};
static_assert(sizeof(ContactReportRecord) == 8 * sizeof(void*));

// "QCS/Mail/Notify".
struct MailNoticeRecord {
    uintptr_t values[3];
};
static_assert(sizeof(MailNoticeRecord) == 3 * sizeof(void*));

// "QCS/New/Mail".
struct NewMailRecord {
    const char* first;
    const char* second;
};
static_assert(sizeof(NewMailRecord) == 2 * sizeof(void*));

// "QCS/Signin".
struct SigninReportRecord {
    uintptr_t success;  // 0: failed
    uintptr_t code;
    const char* text;
    const char* info[4];  // about the own account; read on success
};
static_assert(sizeof(SigninReportRecord) == 7 * sizeof(void*));

// "QCS/Signout".
struct SignoutReportRecord {
    uintptr_t code;
    const char* text;
};
static_assert(sizeof(SignoutReportRecord) == 2 * sizeof(void*));

// "QCS/Presence/Change".
struct PresenceReportRecord {
    uintptr_t status;
    const char* status_text;  // optional
};
static_assert(sizeof(PresenceReportRecord) == 2 * sizeof(void*));

// "QCS/Contact/Blocked".
struct BlockReportRecord {
    const char* contact_id;
    uintptr_t blocked;  // 1: blocked
};
static_assert(sizeof(BlockReportRecord) == 2 * sizeof(void*));

// "QCS/Request/Pending".
struct AuthReportRecord {
    const char* contact_id;
    uintptr_t kind;       // 2: a new request; else the contact's authorisation state
    const char* message;  // read for kind 2
};
static_assert(sizeof(AuthReportRecord) == 3 * sizeof(void*));

// "QCS/Rename".
struct RenameReportRecord {
    uintptr_t what;  // 0: a group; else a contact
    const char* old_id;
    const char* new_id;
    const char* new_name;
};
static_assert(sizeof(RenameReportRecord) == 4 * sizeof(void*));

// "QCS/Conf/Event". Result 1 when the event was taken, 0 when it changed nothing.
struct ConfEventRecord {
    uintptr_t kind;  // 0 opened, 1 closed, 2 invited, 3 joined, 4 left
    const char* conference_id;
    const char* participant_id;  // required for kinds 2 to 4
    const char* text;            // optional
};
static_assert(sizeof(ConfEventRecord) == 4 * sizeof(void*));

// "QCS/Conf/Invite". Result 1 when the invitation was taken, else 0.
struct ConfInviteRecord {
    const char* conference_id;
    const char* inviter_id;
    const char* text;  // optional
};
static_assert(sizeof(ConfInviteRecord) == 3 * sizeof(void*));

// "QCS/Search/Result": one user found by "/SearchUsers", or the end of the search. Result 1 when
// the report was taken, else 0.
struct SearchResultRecord {
    const char* contact_id;    // the user found; optional when done is set
    const char* display_name;  // optional
    uintptr_t done;            // 1: the search is over (after its last user)
};
static_assert(sizeof(SearchResultRecord) == 3 * sizeof(void*));

// "QCS/Terminated" reads no record; the plug-in calls it once it has finished going offline.

}  // namespace torvex
