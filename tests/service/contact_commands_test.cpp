#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/contact_commands.h"

namespace torvex {
namespace {

template <class Command>
void WithIds(Command& command) {
    command.sid = "S 1";
    command.aid = "A1";
}

TEST(ContactCommandsTest, EveryOperationSendsItsFieldsInTheServicesOrder) {
    SetPresenceCommand presence;
    WithIds(presence);
    presence.presence = 3;
    ContactRequestCommand add(CMD_ADD_CONTACT);
    WithIds(add);
    add.id = "carol&x=1";
    ContactRequestCommand by_rid(CMD_ACCEPT_CONTACT);
    WithIds(by_rid);
    by_rid.id = "R7";
    GroupCommand group(CMD_RENAME_GROUP);
    WithIds(group);
    group.name = "Friends";
    group.new_name = "Pals";
    group.gid = "G2";
    ContactCommand contact(CMD_MOVE_CONTACT);
    WithIds(contact);
    contact.cid = "C5";
    contact.gid = "G2";
    UsageReportCommand usage;
    WithIds(usage);
    usage.minutes = -4;
    CallBeginReportCommand begin;
    begin.wid = "W";
    begin.target = "T";
    begin.direction = "1";
    begin.tapped_ip = "1.2.3.4";
    begin.target_ip = "5.6.7.8";
    begin.call_id = "K";
    CallEndReportCommand end;
    end.wid = "W";
    end.call_id = "K";
    SignOutCommand sign_out;
    sign_out.sid = "S1";

    const std::vector<std::pair<std::string, std::string>> rows = {
        {SignOutForm(sign_out), "sid=S1"},
        {SetPresenceForm(presence, 1), "sid=S%201&aid=A1&status=3&old=1"},
        {UnhideForm(presence), "sid=S%201&aid=A1&status=3&login="},
        {AddContactForm(add), "sid=S%201&aid=A1&contact=carol%26x%3d1"},
        {AcceptContactForm(by_rid, "bob"), "sid=S%201&rid=R7&aid=A1&contact=bob"},
        {AcceptContactForm(by_rid, ""), "sid=S%201&rid=R7&aid=A1&contact="},
        {RejectContactForm(by_rid), "sid=S%201&rid=R7&aid=A1"},
        {CancelContactRequestForm(by_rid), "sid=S%201&rid=R7"},
        {AddGroupForm(group), "sid=S%201&aid=A1&name=Friends"},
        {RenameGroupForm(group, "G9"), "sid=S%201&aid=A1&gid=G9&name=Pals"},
        {DeleteGroupForm(group), "sid=S%201&aid=A1&gid=G2"},
        {MoveContactForm(contact), "sid=S%201&aid=A1&cid=C5&gid=G2"},
        {BlockContactForm(contact, true), "sid=S%201&aid=A1&cid=C5&flag=1"},
        {BlockContactForm(contact, false), "sid=S%201&aid=A1&cid=C5&flag=0"},
        {DeleteContactForm(contact, ""), "sid=S%201&aid=A1&cid=C5&contact="},
        {GetContactForm(contact), "sid=S%201&aid=A1&contact=C5"},
        {UsageReportForm(usage), "sid=S%201&aid=A1&usageminutes=-4"},
        {CallBeginReportForm(begin),
         "WID=W&Target=T&Direction=1&TappedIP=1%2e2%2e3%2e4&TargetIP=5%2e6%2e7%2e8&CallID=K"},
        {CallEndReportForm(end), "WID=W&CallID=K"},
    };
    for (const auto& [body, expected] : rows) {
        EXPECT_EQ(body, expected);
    }
}

TEST(ContactCommandsTest, ProfileAndPasswordBodiesEndWithTheSeparator) {
    UpdateProfileCommand profile;
    WithIds(profile);
    EXPECT_EQ(UpdateProfileForm(profile), "sid=S%201&aid=A1&");
    profile.fields = {{"lname", "Lee"}, {"dname", "Ann"}, {"gender", "1"}};
    EXPECT_EQ(UpdateProfileForm(profile), "sid=S%201&aid=A1&dname=Ann&gender=1&lname=Lee&");

    for (const std::string& typed : {std::string(), std::string("x"), std::string(200, 'p')}) {
        ChangePasswordCommand password;
        WithIds(password);
        password.old_password = typed;
        password.new_password = typed + "!";
        const std::string body = ChangePasswordForm(password);
        const size_t oldp = body.find("&oldp=");
        const size_t newp = body.find("&newp=");
        ASSERT_NE(oldp, std::string::npos);
        ASSERT_NE(newp, std::string::npos);
        EXPECT_EQ(newp - oldp - 6, 32u) << typed.size();
        EXPECT_EQ(body.size() - newp - 6, 33u) << typed.size();
        EXPECT_EQ(body.back(), '&');
    }
    ChangePasswordCommand known;
    WithIds(known);
    known.old_password = "abc";
    EXPECT_NE(ChangePasswordForm(known).find("oldp=900150983cd24fb0d6963f7d28e17f72&"),
              std::string::npos);
}

}  // namespace
}  // namespace torvex
