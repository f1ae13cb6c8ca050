// The relays' view of the sessions: a session replaced or gone leaves nothing behind at its old
// address, however many others share it; a source behind a symmetric NAT is believed only while it
// is the one such session at its address, also when it signs in again as it was; and changes told
// out of turn take effect in the order they were written.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/local_service/session_directory.h"

namespace torvex::local_service {
namespace {

constexpr char kSessionAid[] = "0123ABCD-0000-0000-0000-00000000EF45";
constexpr char kOpenNat[] = "1";
constexpr char kSymmetricNat[] = "5";

void SignInAt(SessionDirectory& directory, int64_t account, const std::string& address, int port,
              std::string_view nattype = kOpenNat, bool relay_allowed = true) {
    const std::string natport = std::to_string(port);
    directory.Opened(account, directory.NextTurn(),
                     {address, natport, nattype, kSessionAid, relay_allowed});
}

TEST(SessionDirectoryTest, AReplacedSessionLeavesNothingAtItsOldAddress) {
    SessionDirectory directory;
    // Many sessions on one address, as every test and the benchmark sign in.
    for (int account = 1; account <= 300; ++account) {
        SignInAt(directory, account, "127.77.9.11", 40000 + account);
    }
    for (int account = 1; account <= 300; ++account) {
        SignInAt(directory, account, "127.77.9.12", 40000 + account);
    }
    EXPECT_FALSE(directory.IsUsersAddress("127.77.9.11"));
    EXPECT_TRUE(directory.KeysAt({"127.77.9.11", 40001}).empty());
    EXPECT_EQ(directory.KeysAt({"127.77.9.12", 40001}).size(), 1u);
    EXPECT_EQ(directory.SenderAt({"127.77.9.12", 40300}), (UdpEndpoint{"127.77.9.12", 40300}));
    // A port no session registered, behind no symmetric NAT.
    EXPECT_EQ(directory.SenderAt({"127.77.9.12", 39999}), std::nullopt);

    // A sign-in the relays may not forward for ends what the account had registered.
    SignInAt(directory, 7, "127.77.9.12", 40007, kOpenNat, false);
    EXPECT_TRUE(directory.KeysAt({"127.77.9.12", 40007}).empty());
    EXPECT_TRUE(directory.IsUsersAddress("127.77.9.12"));
}

TEST(SessionDirectoryTest, OnlyTheOneSessionBehindASymmetricNatSpeaksForItsAddress) {
    SessionDirectory directory;
    const UdpEndpoint elsewhere{"198.51.100.7", 61000};
    const UdpEndpoint first{"198.51.100.7", 50001};
    SignInAt(directory, 1, first.address, first.port, kSymmetricNat);
    SignInAt(directory, 2, "198.51.100.7", 50002, kOpenNat);
    EXPECT_EQ(directory.SenderAt(elsewhere), first);

    // Two behind one address cannot be told apart.
    SignInAt(directory, 3, "198.51.100.7", 50003, kSymmetricNat);
    EXPECT_EQ(directory.SenderAt(elsewhere), std::nullopt);

    SignInAt(directory, 3, "203.0.113.9", 50003, kSymmetricNat);
    EXPECT_EQ(directory.SenderAt(elsewhere), first);
}

TEST(SessionDirectoryTest, ASessionSignedInAgainWhereItWasIsKeptOnceAndItsNatTypeFollows) {
    SessionDirectory directory;
    const UdpEndpoint at{"198.51.100.7", 50001};
    const UdpEndpoint elsewhere{"198.51.100.7", 61000};
    SignInAt(directory, 1, at.address, at.port, kSymmetricNat);
    SignInAt(directory, 1, at.address, at.port, kSymmetricNat);
    EXPECT_EQ(directory.KeysAt(at).size(), 1u);
    EXPECT_EQ(directory.SenderAt(elsewhere), at);

    // The same endpoint with another NAT type is a change.
    SignInAt(directory, 1, at.address, at.port, kOpenNat);
    EXPECT_EQ(directory.KeysAt(at).size(), 1u);
    EXPECT_EQ(directory.SenderAt(elsewhere), std::nullopt);
}

TEST(SessionDirectoryTest, AChangeToldAfterALaterOneIsIgnored) {
    SessionDirectory directory;
    const uint64_t earlier = directory.NextTurn();
    const uint64_t later = directory.NextTurn();
    const std::string natport = "50001";
    directory.Opened(1, later, {"127.77.9.12", natport, kOpenNat, kSessionAid, true});
    directory.Opened(1, earlier, {"127.77.9.11", natport, kOpenNat, kSessionAid, true});
    EXPECT_FALSE(directory.IsUsersAddress("127.77.9.11"));
    EXPECT_TRUE(directory.IsUsersAddress("127.77.9.12"));
}

}  // namespace
}  // namespace torvex::local_service
