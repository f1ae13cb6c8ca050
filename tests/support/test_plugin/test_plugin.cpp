// A protocol plug-in for the tests, built once per network (TEST_PLUGIN_NETWORK 1 to 4) as
// "qY.so", "qM.so", "qG.so" and "qA.so". It registers its services under its protocol name,
// records every call the program makes into it, and plays a small network from its own thread:
// asked to sign in, it reads the login, reports the sign-in, a group "Friends" and the contacts
// "ann" and "bob" in it; asked to go offline, it reports the sign-out and "QCS/Terminated". A
// refused sign-in is followed by "QCS/Terminated" too. Asked to look for users, it finds its
// contacts whose id holds the words; Google Talk's plug-in offers no search.
// The tests drive it further through the Test* functions below, whose reports are made on the
// plug-in's own thread too; it also reaches an echo server through the host's "Netlib/" services,
// as a plug-in reaches its network's servers.

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "im/net_library_records.h"
#include "im/plugin_interface.h"
#include "tests/support/test_plugin_control.h"

using namespace torvex;

namespace {

constexpr int32_t kNetwork = TEST_PLUGIN_NETWORK;
constexpr const char* kProtocols[] = {"QY", "QM", "QG", "QA"};
const std::string kProtocol = kProtocols[kNetwork - 1];

enum Mode : int32_t { kAnswers = 0, kSilent = 1, kRefuses = 2, kBlocks = 3 };

// What the plug-in keeps; never freed, since its thread lives as long as the process.
struct State {
    std::mutex lock;
    std::condition_variable queued;
    std::condition_variable mode_changed;
    std::deque<std::function<void()>> tasks;
    bool thread_started = false;
    const PluginLink* link = nullptr;
    intptr_t account = 0;
    int32_t mode = kAnswers;
    int32_t loads = 0;
    int32_t unloads = 0;
    std::vector<std::string> calls;
};

State& Plugin() {
    static State* state = new State;
    return *state;
}

void RunTasks() {
    State& state = Plugin();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state.lock);
            state.queued.wait(lock, [&] { return !state.tasks.empty(); });
            task = std::move(state.tasks.front());
            state.tasks.pop_front();
        }
        task();
    }
}

void OnOwnThread(std::function<void()> task) {
    State& state = Plugin();
    {
        std::lock_guard lock(state.lock);
        if (!state.thread_started) {
            std::thread(RunTasks).detach();
            state.thread_started = true;
        }
        state.tasks.push_back(std::move(task));
    }
    state.queued.notify_one();
}

intptr_t Report(const char* service, const void* record) {
    State& state = Plugin();
    return state.link->CallService(service, reinterpret_cast<uintptr_t>(record), state.account);
}

// How an argument of a service is shown in the record of calls.
enum Kind { kNumber, kText, kCallRecord, kMoveRecord };

std::string Show(const char* text) {
    return text == nullptr ? "-" : text;
}

std::string Show(Kind kind, uintptr_t value) {
    if (kind == kNumber || value == 0) {
        return std::to_string(static_cast<intptr_t>(value));
    }
    if (kind == kText) {
        return reinterpret_cast<const char*>(value);
    }
    if (kind == kCallRecord) {
        const auto* record = reinterpret_cast<const ContactCallRecord*>(value);
        return "{" + Show(record->contact) + "," + std::to_string(record->reserved) + "," +
               Show(record->third) + "," + Show(record->fourth) + "}";
    }
    const auto* move = reinterpret_cast<const MoveRecord*>(value);
    return "{" + std::string(move->contact) + "," + move->from_group + "," + move->to_group + "}";
}

void Record(const std::string& line) {
    State& state = Plugin();
    std::lock_guard lock(state.lock);
    state.calls.push_back(line);
}

// In the blocking mode a call into the plug-in returns only once the mode changes.
void WaitWhileBlocking() {
    State& state = Plugin();
    std::unique_lock lock(state.lock);
    state.mode_changed.wait(lock, [&] { return state.mode != kBlocks; });
}

void PlaySignIn() {
    State& state = Plugin();
    int32_t mode;
    {
        std::lock_guard lock(state.lock);
        mode = state.mode;
    }
    if (mode == kSilent) {
        return;
    }
    if (mode == kRefuses) {
        SigninReportRecord refused{0, 7, "refused", {}};
        Report("QCS/Signin", &refused);
        state.link->CallService("QCS/Terminated", 0, state.account);  // nothing left to close
        return;
    }
    AttributeRecord login{};
    std::strcpy(login.name, "Login");
    Report("QCS/Get/Attribute", &login);
    SigninReportRecord signed_in{1, 0, "welcome", {login.value, "", "", ""}};
    Report("QCS/Signin", &signed_in);
    GroupReportRecord group{0, "g1", "Friends"};
    Report("QCS/New/Group", &group);
    for (const char* id : {"ann", "bob"}) {
        ContactReportRecord contact{0, id, id, nullptr, nullptr, nullptr, 0, nullptr};
        Report("QCS/Status/Change", &contact);
        MembershipReportRecord member{0, id, "g1"};
        Report("QCS/Add/Contact", &member);
    }
}

void PlaySignOut() {
    State& state = Plugin();
    {
        std::lock_guard lock(state.lock);
        if (state.mode == kSilent) {
            return;
        }
    }
    SignoutReportRecord report{0, "offline"};
    Report("QCS/Signout", &report);
    state.link->CallService("QCS/Terminated", 0, state.account);
}

intptr_t SetStatus(uintptr_t status, intptr_t) {
    if (status == kImOfflineStatus[kNetwork - 1]) {
        OnOwnThread(PlaySignOut);
    } else {
        OnOwnThread(PlaySignIn);
    }
    return 0;
}

// Looking for users finds the network's contacts whose id holds the words, the display name
// being the id with " (found)", and then ends.
intptr_t Search(intptr_t words) {
    if (words == 0) {
        return 0;
    }
    OnOwnThread([words = std::string(reinterpret_cast<const char*>(words))] {
        for (const char* id : {"ann", "bob"}) {
            if (std::string(id).find(words) != std::string::npos) {
                const std::string name = std::string(id) + " (found)";
                SearchResultRecord found{id, name.c_str(), 0};
                Report("QCS/Search/Result", &found);
            }
        }
        SearchResultRecord done{nullptr, nullptr, 1};
        Report("QCS/Search/Result", &done);
    });
    return 0;
}

struct Service {
    const char* suffix;
    Kind wparam;
    Kind lparam;
};

constexpr Kind kAddToListArgument = kNetwork == 3 ? kCallRecord : kText;

constexpr Service kServices[] = {
    {"/SetStatus", kNumber, kNumber},        {"/SetAwayMsg", kNumber, kText},
    {"/SendMsg", kNumber, kCallRecord},      {"/SendNudge", kText, kNumber},
    {"/UserIsTyping", kNumber, kCallRecord}, {"/AddToList", kNumber, kAddToListArgument},
    {"/AuthRequest", kNumber, kCallRecord},  {"/ContactDeleted", kText, kText},
    {"/GroupAdd", kText, kNumber},           {"/Groupdelete", kText, kNumber},
    {"/GroupRename", kText, kText},          {"/MoveContact", kMoveRecord, kNumber},
    {"/AddContactToGroup", kText, kText},    {"/DelContactToGroup", kText, kText},
    {"/AuthDeny", kText, kNumber},           {"/Authorize", kText, kCallRecord},
    {"/BlockContact", kText, kNumber},       {"/UnBlockContact", kText, kNumber},
    {"/SendConfIm", kText, kText},           {"/ConfExit", kText, kNumber},
    {"/ConfAccept", kText, kNumber},         {"/ConfDecline", kText, kNumber},
    {"/SearchUsers", kNumber, kText},
};
constexpr size_t kSearchService = std::size(kServices) - 1;

// Google Talk's plug-in looks for nobody, as a network's plug-in may not.
constexpr bool Offers(size_t service) {
    return service != kSearchService || kNetwork != 3;
}

// One recording function per service, told apart by their index.
template <size_t I>
intptr_t Recorded(uintptr_t wparam, intptr_t lparam) {
    const Service& service = kServices[I];
    Record(std::string(service.suffix) + " " + Show(service.wparam, wparam) + " " +
           Show(service.lparam, static_cast<uintptr_t>(lparam)));
    WaitWhileBlocking();
    if (I == 0) {
        return SetStatus(wparam, lparam);
    }
    if (I == kSearchService) {
        return Search(lparam);
    }
    return 0;
}

template <size_t... I>
void RegisterAll(const PluginLink* link, std::index_sequence<I...>) {
    ((Offers(I) ? link->RegisterService((kProtocol + kServices[I].suffix).c_str(), &Recorded<I>)
                : 0),
     ...);
}

// A "Netlib/" service with the handle and the record as the plug-in passes them.
intptr_t Netlib(const char* service, const void* wparam, const void* lparam) {
    return Plugin().link->CallService(service, reinterpret_cast<uintptr_t>(wparam),
                                      reinterpret_cast<intptr_t>(lparam));
}

std::string NetlibError() {
    return "error " + std::to_string(Netlib("Netlib/GetLastError", nullptr, nullptr));
}

// Sends the text on the connection and reads until as many bytes came back.
std::string EchoOn(NetHandle connection, const std::string& text) {
    std::string out = text;
    NetBufferRecord sent{out.data(), static_cast<int32_t>(out.size()), 0};
    if (Netlib("Netlib/Send", connection, &sent) != static_cast<intptr_t>(text.size())) {
        return NetlibError();
    }
    std::string echoed;
    char buffer[256];
    while (echoed.size() < text.size()) {
        NetBufferRecord received{buffer, sizeof(buffer), 0};
        const intptr_t count = Netlib("Netlib/Recv", connection, &received);
        if (count <= 0) {
            return count == 0 ? echoed : NetlibError();
        }
        echoed.append(buffer, static_cast<size_t>(count));
    }
    return echoed;
}

std::string EchoThroughProxy(const test::PluginEchoRequest& request) {
    const std::string module = kProtocol + "echo";
    NetUserRegistration registration{};
    registration.size = sizeof(registration);
    registration.settings_module = module.c_str();
    registration.descriptive_name = "Test network";
    registration.flags = NL_USER_OUTGOING;
    auto* user = reinterpret_cast<NetHandle>(Netlib("Netlib/RegisterUser", nullptr, &registration));
    if (user == nullptr) {
        return NetlibError();
    }
    NetUserSettings settings{};
    settings.size = sizeof(settings);
    Netlib("Netlib/GetUserSettings", user, &settings);
    settings.use_proxy = 1;
    settings.proxy_type = NL_PROXY_SOCKS5;
    settings.proxy_server = request.proxy_host;
    settings.proxy_port = request.proxy_port;
    settings.use_proxy_auth = request.proxy_user != nullptr;
    settings.proxy_auth_user = request.proxy_user;
    settings.proxy_auth_password = request.proxy_password;
    Netlib("Netlib/SetUserSettings", user, &settings);

    NetOpenRecord open{};
    open.size = sizeof(open);
    open.host = request.host;
    open.port = request.port;
    open.flags = kNetOpenTimeout;
    open.timeout = 10;
    std::string result;
    if (auto* connection =
            reinterpret_cast<NetHandle>(Netlib("Netlib/OpenConnection", user, &open))) {
        result = EchoOn(connection, request.text);
        Netlib("Netlib/CloseHandle", connection, nullptr);
    } else {
        result = NetlibError();
    }
    Netlib("Netlib/CloseHandle", user, nullptr);
    return result;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t Load(const PluginLink* link, intptr_t account) {
    State& state = Plugin();
    {
        std::lock_guard lock(state.lock);
        state.link = link;
        state.account = account;
        ++state.loads;
    }
    RegisterAll(link, std::make_index_sequence<std::size(kServices)>());
    return 0;
}

__attribute__((visibility("default"))) int32_t Unload() {
    State& state = Plugin();
    std::lock_guard lock(state.lock);
    ++state.unloads;
    return 0;
}

// 0 answers, 1 never answers (no sign-in, no sign-out, no "QCS/Terminated"), 2 refuses the
// sign-in, 3 blocks in every call into its services until the mode changes.
__attribute__((visibility("default"))) void TestPluginSetMode(int32_t mode) {
    State& state = Plugin();
    {
        std::lock_guard lock(state.lock);
        state.mode = mode;
    }
    state.mode_changed.notify_all();
}

// Calls the "QCS/" service with the record on the plug-in's own thread and gives its result.
__attribute__((visibility("default"))) intptr_t TestPluginReport(const char* service,
                                                                 uintptr_t record) {
    auto done = std::make_shared<std::promise<intptr_t>>();
    std::future<intptr_t> result = done->get_future();
    const std::string name = service;
    OnOwnThread([done, name, record] {
        State& state = Plugin();
        done->set_value(state.link == nullptr
                            ? 0
                            : state.link->CallService(name.c_str(), record, state.account));
    });
    return result.get();
}

// Writes the calls made into the plug-in since the last time, one a line, and forgets them.
// Gives the number of bytes the text has, which may exceed the size.
__attribute__((visibility("default"))) int32_t TestPluginTakeCalls(char* buffer, int32_t size) {
    State& state = Plugin();
    std::string text;
    {
        std::lock_guard lock(state.lock);
        for (const std::string& call : state.calls) {
            text += call + "\n";
        }
        state.calls.clear();
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    return static_cast<int32_t>(text.size());
}

// Reaches an echo server through a SOCKS 5 proxy on the plug-in's own thread; writes the bytes
// that came back, or "error N", and gives their number.
__attribute__((visibility("default"))) int32_t TestPluginEcho(
    const test::PluginEchoRequest* request, char* answer, int32_t size) {
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = done->get_future();
    OnOwnThread([done, request] {
        done->set_value(Plugin().link == nullptr ? "not loaded" : EchoThroughProxy(*request));
    });
    const std::string text = result.get();
    std::snprintf(answer, static_cast<size_t>(size), "%s", text.c_str());
    return static_cast<int32_t>(text.size());
}

__attribute__((visibility("default"))) int32_t TestPluginLoads() {
    State& state = Plugin();
    std::lock_guard lock(state.lock);
    return state.loads;
}

__attribute__((visibility("default"))) int32_t TestPluginUnloads() {
    State& state = Plugin();
    std::lock_guard lock(state.lock);
    return state.unloads;
}

}  // extern "C"
