#include <gtest/gtest.h>

#include <string>

#include "presence/notify_documents.h"

namespace torvex {
namespace {

AddressProfile Facts() {
    AddressProfile own;
    own.local_ip = "10.0.0.2";
    own.local_port = 5070;
    own.time_zone = "-60.-60";
    own.dns = "10.0.0.1";
    own.gateway = "10.0.0.254";
    own.domain = "a&b";
    own.nat_ip = "198.51.100.7";
    own.nat_type = 5;
    own.nat_port = 40002;
    own.hairpin = 1;
    own.preserve_port = 0;
    return own;
}

const char kFacts[] =
    "<IP>10.0.0.2</IP><Port>5070</Port><TimeZone>-60.-60</TimeZone><DNS>10.0.0.1</DNS>"
    "<Gateway>10.0.0.254</Gateway><DomainName>a&amp;b</DomainName><NatIP>198.51.100.7</NatIP>"
    "<NATType>5</NATType><NATPort>40002</NATPort><MachineType>0</MachineType>"
    "<Hairpin>1</Hairpin><PreservePort>0</PreservePort>";

TEST(NotifyDocumentsTest, EveryDocumentHasItsChildrenInOrderOnOneLine) {
    const OwnNames names{"Bob", "<Stone>", "bobby"};
    struct Case {
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {WriteNotifySignIn("bob", 1, Facts(), false),
         "<torvex><NotifySignIn><LoginID>bob</LoginID><Presence>1</Presence>" +
             std::string(kFacts) + "</NotifySignIn></torvex>"},
        {WriteNotifySignIn("bob", 3, Facts(), true),
         "<torvex><NotifySignIn><LoginID>bob</LoginID><Presence>3</Presence>" +
             std::string(kFacts) + "<XPort>XXXXX</XPort></NotifySignIn></torvex>"},
        {WriteNotifyChangePresence("bob", 0, "carol"),
         "<torvex><NotifyChangePresence><Id>bob</Id><P>0</P><Who>carol</Who>"
         "</NotifyChangePresence></torvex>"},
        {WriteNotifyAddContact("r-1", "bob", names, Facts(), "b0b0"),
         "<torvex><NotifyAddContact><RID>r-1</RID><LoginID>bob</LoginID><FirstName>Bob"
         "</FirstName><LastName>&lt;Stone&gt;</LastName><DisplayName>bobby</DisplayName>" +
             std::string(kFacts) + "<AID>b0b0</AID></NotifyAddContact></torvex>"},
        {WriteNotifyAllow("r-1", "bob"),
         "<torvex><NotifyAllow><RID>r-1</RID><Contact>bob</Contact></NotifyAllow></torvex>"},
        {WriteNotifyAllow("r-1", "bob", AcceptanceHelp{"c-7", "198.51.100.7", 40002, true}),
         "<torvex><NotifyAllow><RID>r-1</RID><Contact>bob</Contact><CID>c-7</CID>"
         "<IP>198.51.100.7</IP><Port>40002</Port><YPort>XXXXX</YPort></NotifyAllow></torvex>"},
        {WriteNotifyAllow("r-1", "bob", AcceptanceHelp{"", "198.51.100.7", 40002, false}),
         "<torvex><NotifyAllow><RID>r-1</RID><Contact>bob</Contact><IP>198.51.100.7</IP>"
         "<Port>40002</Port></NotifyAllow></torvex>"},
        {WriteNotifyDeny("r-1"), "<torvex><NotifyDeny><RID>r-1</RID></NotifyDeny></torvex>"},
        {WriteNotifyDeleteContact("bob", "b0b0"),
         "<torvex><NotifyDeleteContact><ID>bob</ID><AID>b0b0</AID></NotifyDeleteContact>"
         "</torvex>"},
        {WriteNotifyUpdateProfile("bob", names, 7),
         "<torvex><NotifyUpdateProfile><LoginID>bob</LoginID><FirstName>Bob</FirstName>"
         "<LastName>&lt;Stone&gt;</LastName><DisplayName>bobby</DisplayName><PicId>7</PicId>"
         "</NotifyUpdateProfile></torvex>"},
        {WriteNotifyMWI("bob", "vm-3", "12/14/2026 10:00:00", "hi & bye"),
         "<torvex><NotifyMWI><LoginID>bob</LoginID><VMID>vm-3</VMID>"
         "<TIME>12/14/2026 10:00:00</TIME><SUBJECT>hi &amp; bye</SUBJECT></NotifyMWI></torvex>"},
        {WriteNotifySilent(), "<torvex><NotifySilent /></torvex>"},
        {WriteNotifyPC("bob"),
         "<torvex><NotifyPC><LoginID>bob</LoginID><YPort>XXXXX</YPort></NotifyPC></torvex>"},
        {WriteNotifyHF("198.51.100.7", 40002),
         "<torvex><NotifyHF><IP>198.51.100.7</IP><Port>40002</Port><Spread>1</Spread>"
         "</NotifyHF></torvex>"},
        {WriteNotifyCancelPendingContact("r-1"),
         "<torvex><NotifyCancelPendingContact><RID>r-1</RID></NotifyCancelPendingContact>"
         "</torvex>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(NotifyDocumentsTest, OnlyTheSenderItselfIsBelieved) {
    EXPECT_TRUE(ClaimsSender("alice", "ALICE"));
    EXPECT_FALSE(ClaimsSender("alice", "ALICE2"));
    EXPECT_FALSE(ClaimsSender("", ""));
}

}  // namespace
}  // namespace torvex
