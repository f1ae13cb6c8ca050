#include "service/offline_message_commands.h"

#include "service/form_body.h"

namespace torvex {

bool TakesOfflineMessage(const ContactRecord& contact) {
    return contact.blocked != 1 && (contact.presence == 0 || contact.reachability == 1);
}

std::string OfflineMessageForm(const OfflineMessageCommand& command) {
    return FormBody()
        .Add("sid", command.sid)
        .Add("aid", command.aid)
        .Add("caid", command.contact_aid)
        .Add("msgdata", command.data)
        .Text();
}

std::string DeleteOfflineMessageForm(const DeleteOfflineMessageCommand& command) {
    FormBody form;
    form.Add("sid", command.sid);
    if (command.mid.empty()) {
        form.Add("aid", command.aid);
    } else {
        form.Add("msgid", command.mid);
    }
    return form.Text();
}

}  // namespace torvex
