#include "transfer/file_transfer_desk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "net/port_table.h"
#include "presence/peer_document.h"
#include "tests/presence/book_contacts.h"
#include "tests/support/fake_contact_book_host.h"
#include "tests/support/posted_commands.h"
#include "tests/support/recording_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_signatures.h"
#include "tests/transfer/xfer_test_support.h"
#include "transfer/file_peer_messages.h"
#include "transfer/transfer_commands.h"
#include "transfer/virus_scan_manager.h"

namespace torvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One document the desk sent, read back.
struct Sent {
    std::string cid;
    std::string family;
    PeerElement element;
};

// The core as the desk sees it: what it sends, posts and reports is kept, and the STUN answer is
// the test's.
class JournalHost : public FileTransferDesk::Host, public test::RecordingHost {
public:
    JournalHost() : ports(net.Host(1)) {
        address.local_ip = net.Host(1);
        address.nat_ip = "198.51.100.1";
        address.preserve_port = 1;
        profile.login_id = "alice";
        folder = temp.Path().string() + "/received/";
    }

    CommandWorker* Worker() const override { return nullptr; }
    PortTable* Ports() override { return &ports; }
    std::string ConnectionSpeed() const override { return connection_speed; }
    std::optional<PublicMapping> MapPublicPort(const std::string& /*local_ip*/,
                                               int32_t local_port) override {
        stun_asked_for.push_back(local_port);
        return PublicMapping{stun_address, stun_port};
    }
    void SendPeerMessageTo(const ContactRecord& contact, const std::string& body) override {
        std::vector<PeerElement> families;
        ASSERT_TRUE(ReadPeerDocument(body, families));
        sent.push_back({contact.cid, families.at(0).name, families.at(0)});
    }
    std::string ReceivedFilesFolder() const override { return folder; }
    VirusScanManager* VirusScanner() override { return scanner.get(); }

    std::vector<std::string> Families() const {
        std::vector<std::string> families;
        for (const Sent& s : sent) {
            families.push_back(s.cid + " " + s.family);
        }
        return families;
    }

    test::TestNet net;
    testing::TempFolder temp;
    PortTable ports;
    std::string connection_speed = "0";
    int stun_port = 61234;
    std::string stun_address = "203.0.113.9";
    std::string folder;
    std::unique_ptr<VirusScanManager> scanner;
    std::vector<int> stun_asked_for;
    std::vector<Sent> sent;
};

class FileTransferDeskTest : public ::testing::Test {
protected:
    FileTransferDeskTest() {
        for (const char* name : {"bob", "cy", "dee", "eve"}) {
            ContactRecord& contact = test::AddOnlineContact(book, name, std::string("c-") + name,
                                                            std::string("A-") + name);
            contact.ip = "10.0.0.2";
            contact.nat_ip = "192.0.2.7";
        }
        desk.Start(std::make_unique<FileTransferTable>());
    }

    ContactRecord& Contact(const std::string& login) {
        return *book.Write().FindContactByLogin(login);
    }

    void Offer(std::vector<std::string> cids) {
        desk.OfferFile(OfferFileCommand("/home/alice/My Files/a b.txt", std::move(cids)));
    }

    std::unique_ptr<FileOfferedCommand> OfferFrom(const std::string& login,
                                                  const std::string& fid) {
        auto offer = std::make_unique<FileOfferedCommand>();
        offer->login_id = login;
        offer->sender_cid = "c-" + login;
        offer->file = "a.txt";
        offer->bytes = 10;
        offer->fid = fid;
        offer->ip = "192.0.2.7";
        offer->port = 47000;
        offer->speed = 4;
        offer->key = "0a1b2c3d4e5f6789";
        return offer;
    }

    template <class Command>
    std::unique_ptr<Command> FromPeer(const std::string& cid, const std::string& fid) {
        auto command = std::make_unique<Command>();
        command->sender_cid = cid;
        command->fid = fid;
        return command;
    }

    int32_t StateOf(const std::string& fid) {
        for (const FileTransferEntry& entry : desk.GetFileTransferEntries()) {
            if (entry.fid == fid) {
                return entry.state;
            }
        }
        return 0;
    }

    ContactBook book{std::make_unique<test::FakeContactBookHost>()};
    std::unique_ptr<JournalHost> made_host = std::make_unique<JournalHost>();
    JournalHost& host = *made_host;
    FileTransferDesk desk{std::move(made_host), book};
};

// Where the offering side's engine is announced, by the path to the contact and the NAT.
TEST_F(FileTransferDeskTest, TheAnnouncedAddressFollowsThePathAndTheNat) {
    const struct {
        const char* what;
        bool same_public_address;
        uint8_t preserve_port;
        const char* stun_address;
        const char* expect_ip;  // null: no offer
        bool mapped_port;
        int32_t speed;
        bool stun_asked;
    } cases[] = {
        {"private path", true, 0, "203.0.113.9", "LOCAL", false, 4, false},
        {"public, ports preserved", false, 1, "203.0.113.9", "198.51.100.1", false, 3, false},
        {"public, ports not preserved", false, 0, "203.0.113.9", "198.51.100.1", true, 3, true},
        {"no STUN answer", false, 0, "0.0.0.0", nullptr, false, 0, true},
        {"STUN answers loopback", false, 0, "127.0.0.1", nullptr, false, 0, true},
        {"STUN server unknown", false, 0, "", nullptr, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        host.stun_asked_for.clear();
        Contact("bob").nat_ip = c.same_public_address ? host.address.nat_ip : "192.0.2.7";
        host.address.preserve_port = c.preserve_port;
        host.stun_address = c.stun_address;
        Offer({"c-bob"});
        EXPECT_EQ(host.stun_asked_for.size(), c.stun_asked ? 1u : 0u);
        if (c.expect_ip == nullptr) {
            EXPECT_THAT(host.sent, IsEmpty());
            continue;
        }
        ASSERT_EQ(host.sent.size(), 1u);
        const PeerElement& offer = host.sent[0].element;
        EXPECT_EQ(offer.Field("IP"),
                  std::string(c.expect_ip) == "LOCAL" ? host.address.local_ip : c.expect_ip);
        const int32_t port = offer.Number("Port", -1);
        if (c.mapped_port) {
            EXPECT_EQ(port, 61234);
        } else {
            EXPECT_GE(port, 45000);
            EXPECT_LE(port, 61000);
        }
        EXPECT_EQ(offer.Number("Speed", -1), c.speed);
        EXPECT_EQ(offer.Field("LoginID"), "ALICE");
        EXPECT_EQ(offer.Field("File"), "a b.txt");
        desk.RemoveFinishedFileTransfers();
        desk.EndFileTransfersWith(EndFileTransfersCommand(""));
    }
}

// Three contacts fill the table; the fourth and an offline one get nothing; one report.
TEST_F(FileTransferDeskTest, AnOfferFillsTheTableAndSkipsTheRest) {
    Contact("cy").presence = 0;
    Offer({"c-bob", "c-cy", "c-dee", "c-eve", "c-nobody"});
    EXPECT_THAT(host.Families(), ElementsAre("c-bob FILETREQ", "c-dee FILETREQ", "c-eve FILETREQ"));
    Offer({"c-bob"});
    EXPECT_EQ(host.sent.size(), 3u);
    std::set<std::string> fids;
    std::set<std::string> keys;
    for (const Sent& s : host.sent) {
        fids.insert(s.element.Field("FID"));
        keys.insert(s.element.Field("KEY"));
        EXPECT_EQ(s.element.Field("FID").size(), 36u);
        EXPECT_EQ(s.element.Field("KEY").size(), 16u);
        EXPECT_EQ(s.element.Field("KEY"), ToUpper(s.element.Field("KEY")));
    }
    EXPECT_EQ(fids.size(), 3u);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, 0, kReportFileTransfer),
                                          ElementsAre(1, 0, kReportFileTransfer)));
    EXPECT_FALSE(desk.CanStartFileTransfer());
}

// The answer carries the smaller of the two speed classes.
TEST_F(FileTransferDeskTest, TheAnswerCarriesTheSmallerSpeedClass) {
    const struct {
        int32_t offered;
        const char* connection_speed;
        int32_t answered;
    } cases[] = {{1, "0", 1}, {4, "1", 2}, {0, "7", 0}};
    int n = 0;
    for (const auto& c : cases) {
        host.connection_speed = c.connection_speed;
        auto offer = OfferFrom("bob", "fid-" + std::to_string(n++));
        offer->speed = c.offered;
        desk.PrepareFileReceive(*offer);
        ASSERT_EQ(host.sent.back().family, "FILETUPDATE");
        EXPECT_EQ(host.sent.back().element.Number("Speed", -1), c.answered) << c.offered;
        EXPECT_EQ(host.sent.back().element.Field("IP"), "198.51.100.1");
    }
}

// A full table refuses with FILETREJECT and reports nothing; once a slot frees, the same offer is
// stored.
TEST_F(FileTransferDeskTest, AFullTableRefusesTheOffer) {
    Offer({"c-bob", "c-cy", "c-dee"});
    host.sent.clear();
    host.reports.clear();
    desk.PrepareFileReceive(*OfferFrom("eve", "fid-late"));
    EXPECT_THAT(host.Families(), ElementsAre("c-eve FILETREJECT"));
    EXPECT_EQ(host.sent[0].element.Field("FID"), "fid-late");
    EXPECT_THAT(host.reports, IsEmpty());
    EXPECT_EQ(StateOf("fid-late"), 0);

    desk.EndFileTransfersWith(EndFileTransfersCommand("A-bob"));
    desk.PrepareFileReceive(*OfferFrom("eve", "fid-late"));
    EXPECT_EQ(host.sent.back().family, "FILETUPDATE");
    EXPECT_EQ(StateOf("fid-late"), FTS_WAITING);
    std::string path;
    ASSERT_TRUE(desk.GetFileTransferPath("fid-late", path));
    EXPECT_EQ(path, host.folder + "a.txt");
}

// Offers that are answered with nothing, and one whose name is refused.
TEST_F(FileTransferDeskTest, OffersFromWhoCannotSendAreDropped) {
    Contact("cy").presence = 0;
    Contact("dee").blocked = 1;
    desk.PrepareFileReceive(*OfferFrom("cy", "f1"));
    desk.PrepareFileReceive(*OfferFrom("dee", "f2"));
    desk.PrepareFileReceive(*OfferFrom("stranger", "f3"));
    auto forged = OfferFrom("bob", "f4");
    forged->sender_cid = "c-eve";
    desk.PrepareFileReceive(*forged);
    auto elsewhere = OfferFrom("bob", "f5");
    elsewhere->ip = "203.0.113.66";
    desk.PrepareFileReceive(*elsewhere);
    auto bad_fid = OfferFrom("bob", "<b>");
    desk.PrepareFileReceive(*bad_fid);
    EXPECT_THAT(host.sent, IsEmpty());
    EXPECT_THAT(desk.GetFileTransferEntries(), IsEmpty());

    auto nameless = OfferFrom("bob", "f6");
    nameless->file = "../";
    desk.PrepareFileReceive(*nameless);
    EXPECT_THAT(host.Families(), ElementsAre("c-bob FILETREJECT"));
    EXPECT_THAT(desk.GetFileTransferEntries(), IsEmpty());
}

// Documents about a transfer act only when its contact sends them, and only in their direction.
TEST_F(FileTransferDeskTest, OnlyTheTransfersPeerActsOnIt) {
    Offer({"c-bob"});
    const std::string sending = host.sent.back().element.Field("FID");
    desk.PrepareFileReceive(*OfferFrom("cy", "incoming"));

    desk.OnFileTransferAccepted(*FromPeer<FileAcceptedCommand>("c-cy", sending));
    desk.OnFileTransferRejected(*FromPeer<FileRejectedCommand>("c-cy", sending));
    desk.OnFileTransferComplete(*FromPeer<FileCompleteCommand>("c-cy", sending));
    // The offering contact cannot accept or complete its own offer for the user.
    desk.OnFileTransferAccepted(*FromPeer<FileAcceptedCommand>("c-cy", "incoming"));
    desk.OnFileTransferComplete(*FromPeer<FileCompleteCommand>("c-cy", "incoming"));
    EXPECT_EQ(StateOf(sending), FTS_WAITING);
    EXPECT_EQ(StateOf("incoming"), FTS_WAITING);

    desk.OnFileTransferComplete(*FromPeer<FileCompleteCommand>("c-bob", sending));
    EXPECT_EQ(StateOf(sending), FTS_DONE);
    desk.OnFileTransferRejected(*FromPeer<FileRejectedCommand>("c-cy", "incoming"));
    EXPECT_EQ(StateOf("incoming"), FTS_REJECTED);
}

// The user's answers reach the peer first; an answer for a contact who went away does nothing.
TEST_F(FileTransferDeskTest, TheUsersAnswersAreToldToThePeer) {
    desk.PrepareFileReceive(*OfferFrom("bob", "in-1"));
    desk.PrepareFileReceive(*OfferFrom("cy", "in-2"));
    host.sent.clear();
    desk.RejectFileTransfer(FileTransferIdCommand(CMD_REJECT_FILE, "in-1"));
    EXPECT_EQ(StateOf("in-1"), FTS_REJECTED);
    Contact("cy").reachability = 1;
    desk.AcceptFileTransfer(FileTransferIdCommand(CMD_ACCEPT_FILE, "in-2"));
    EXPECT_EQ(StateOf("in-2"), FTS_WAITING);
    Contact("cy").reachability = 0;
    desk.AcceptFileTransfer(FileTransferIdCommand(CMD_ACCEPT_FILE, "in-2"));
    EXPECT_EQ(StateOf("in-2"), FTS_RUNNING);
    EXPECT_THAT(host.Families(), ElementsAre("c-bob FILETREJECT", "c-cy FILETACCEPT"));

    // The posters refuse an id the table does not hold.
    desk.PostAcceptFile("in-1");
    desk.PostCancelFile("in-2");
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0]->GetType(), CMD_CANCEL_FILE);

    host.reports.clear();
    desk.EndFileTransfersWith(EndFileTransfersCommand(""));
    EXPECT_EQ(StateOf("in-2"), FTS_ENDED);
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, 1, kReportFileTransfer)));
}

// Without a table nothing is stored, the queries answer empty and the end handlers still report.
TEST_F(FileTransferDeskTest, WithoutATableNothingIsHeld) {
    desk.Reset();
    EXPECT_FALSE(desk.CanStartFileTransfer());
    desk.PrepareFileReceive(*OfferFrom("bob", "f"));
    desk.OnFileTransferComplete(*FromPeer<FileCompleteCommand>("c-bob", "f"));
    desk.EndFileTransfersWith(EndFileTransfersCommand(""));
    EXPECT_THAT(host.sent, IsEmpty());
    EXPECT_THAT(host.reports, ElementsAre(ElementsAre(1, 0, kReportFileTransfer)));
    EXPECT_FALSE(desk.HasActiveFileTransfer());
    EXPECT_EQ(desk.GetFileTransferProgress("f").size, 0u);
}

// A file for two online contacts and an offline one, by what the signatures make of it: the
// scans' lines, their verdicts, and what follows: the offers, each to one contact, or the lines
// left standing.
TEST_F(FileTransferDeskTest, AFileIsScannedForEachContactBeforeItIsOffered) {
    const struct {
        const char* what;
        bool signatures;  // in the program's own folder; the system's has none
        std::string content;
        int32_t verdict;
        int32_t line_after;  // 0: the line goes and the file is offered
    } cases[] = {
        {"marked file", true, test::EicarText(), kScanVirusFound, FTS_VIRUS},
        {"clean file", true, "holiday notes\n", kScanClean, 0},
        // The signatures are being loaded as the file comes, and none load.
        {"no signatures", false, test::EicarText(), kScanUnavailable, 0},
    };
    Contact("cy").presence = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder files;
        if (c.signatures) {
            test::WriteEicarSignature(files.Path() / "db");
        }
        const std::string path = (files.Path() / "notes.txt").string();
        std::ofstream(path) << c.content;
        test::PostedCommands verdicts;
        host.scanner = std::make_unique<VirusScanManager>(
            verdicts.Worker(), (files.Path() / "db").string(), (files.Path() / "none").string());
        host.posted.clear();

        desk.ScanAndOfferFile(SendFileCommand(path, {"c-bob", "c-cy", "c-dee"}));
        const std::vector<FileTransferEntry> scanning = desk.GetFileTransferEntries();
        ASSERT_EQ(scanning.size(), 2u);
        EXPECT_EQ(scanning[0].cid, "c-bob");
        EXPECT_EQ(scanning[1].cid, "c-dee");
        EXPECT_NE(scanning[0].fid, scanning[1].fid);
        for (const FileTransferEntry& entry : scanning) {
            EXPECT_EQ(entry.state, FTS_SCANNING);
            EXPECT_EQ(entry.path, path);
        }
        EXPECT_THAT(host.posted, IsEmpty());

        for (int i = 0; i < 2; ++i) {
            auto verdict = verdicts.NextOf<ScanResultCommand>(CMD_SCAN_RESULT, 30'000);
            ASSERT_TRUE(verdict);
            EXPECT_EQ(verdict->result, c.verdict);
            desk.OnFileScanResult(*verdict);
        }
        if (c.line_after != 0) {
            EXPECT_EQ(StateOf(scanning[0].fid), c.line_after);
            EXPECT_EQ(StateOf(scanning[1].fid), c.line_after);
            EXPECT_THAT(host.posted, IsEmpty());
        } else {
            EXPECT_THAT(desk.GetFileTransferEntries(), IsEmpty());
            ASSERT_EQ(host.posted.size(), 2u);
            std::set<std::string> offered;
            for (auto& posted : host.posted) {
                offered.insert(static_cast<SendFileCommand&>(*posted).cids.at(0));
                desk.OfferFile(static_cast<SendFileCommand&>(*posted));
            }
            EXPECT_EQ(offered, (std::set<std::string>{"c-bob", "c-dee"}));
            EXPECT_EQ(host.Families().size(), 2u);
        }
        if (c.verdict == kScanUnavailable) {
            // The user is told once, with the first file that goes unscanned.
            const size_t told =
                std::count(host.reports.begin(), host.reports.end(),
                           std::vector<int32_t>{1, kReportOfferedUnscanned, kReportFileTransfer});
            EXPECT_EQ(told, 1u);
            // Known to have failed, the signatures are not waited for again: the file goes at once.
            host.posted.clear();
            desk.ScanAndOfferFile(SendFileCommand(path, {"c-bob"}));
            EXPECT_EQ(host.posted.size(), 1u);
            EXPECT_EQ(host.reports.back(), (std::vector<int32_t>{1, 0, kReportFileTransfer}));
        } else {
            EXPECT_EQ(host.reports.back(), (std::vector<int32_t>{1, 0, kReportFileTransfer}));
        }
        desk.EndFileTransfersWith(EndFileTransfersCommand(""));
        desk.RemoveFinishedFileTransfers();
        host.sent.clear();
        host.scanner.reset();
    }
}

// A scan that failed or could not look at all of the file leaves its line "not scanned": the file
// goes only when the user says so, to that line's contact alone, and only from such a line.
TEST_F(FileTransferDeskTest, AFileNotScannedWholeGoesOnlyWhenTheUserSaysSo) {
    testing::TempFolder files;
    test::WriteEicarSignature(files.Path() / "db");
    // Its own verdicts go nowhere: the test gives them.
    host.scanner = std::make_unique<VirusScanManager>(nullptr, (files.Path() / "db").string(),
                                                      (files.Path() / "none").string());
    for (const int32_t result : {kScanError, kScanBeyondLimits}) {
        SCOPED_TRACE(result);
        host.posted.clear();
        desk.ScanAndOfferFile(SendFileCommand("/tmp/big.zip", {"c-bob"}));
        const std::string fid = desk.GetFileTransferEntries().at(0).fid;
        desk.OnFileScanResult(ScanResultCommand(fid, result, "c-bob", "/tmp/big.zip"));
        EXPECT_EQ(StateOf(fid), FTS_NOT_SCANNED);
        EXPECT_THAT(host.posted, IsEmpty());

        desk.SendUnscannedFile("another");
        EXPECT_THAT(host.posted, IsEmpty());
        desk.SendUnscannedFile(fid);
        EXPECT_THAT(desk.GetFileTransferEntries(), IsEmpty());
        ASSERT_EQ(host.posted.size(), 1u);
        const auto& offer = static_cast<SendFileCommand&>(*host.posted[0]);
        EXPECT_EQ(offer.GetType(), CMD_OFFER_FILE);
        EXPECT_EQ(offer.path, "/tmp/big.zip");
        EXPECT_THAT(offer.cids, ElementsAre("c-bob"));
        desk.SendUnscannedFile(fid);
        EXPECT_EQ(host.posted.size(), 1u);
    }
}

// The user clears the finished lines while a scan runs: a clean verdict still offers the file,
// and a virus changes no line.
TEST_F(FileTransferDeskTest, AVerdictOnAClearedLineStillOffersOrChangesNothing) {
    for (const int32_t result : {kScanClean, kScanVirusFound}) {
        host.posted.clear();
        desk.OnFileScanResult(ScanResultCommand("gone", result, "c-bob", "/tmp/a.txt"));
        EXPECT_THAT(desk.GetFileTransferEntries(), IsEmpty());
        EXPECT_EQ(host.posted.size(), result == kScanClean ? 1u : 0u);
    }
}

}  // namespace
}  // namespace torvex
