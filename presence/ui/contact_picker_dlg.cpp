/*
 * Builds the two HTML pages of a contact picker and reacts to their links. The purpose selects a
 * table row that fixes the help text, single or multiple choice, the limits and which contacts may
 * be picked. BuildPage fills the templates from that row, the contact book and the current
 * selection; OnLink changes the selection or share mode and calls BuildPage again, because links,
 * selected list and OK state depend on them. Placeholders are filled one after another, so contact
 * text must go through Text first.
 */
#include "presence/ui/contact_picker_dlg.h"

#include <algorithm>
#include <utility>

#include "foundation/html_escape.h"
#include "foundation/text_helpers.h"
#include "presence/ui/contact_state.h"

namespace torvex {
namespace {

// Present means the state word ONLINE, AWAY or BUSY; absent is any other word.
enum class Eligible { kPresent, kAbsent, kAll };

// The rules of one purpose. A row's position in the table below is its purpose value, so a row
// inserted in the middle shifts the meaning of those after it.
struct PurposeRow {
    const char* help;
    bool multiple;
    size_t limit;        // 0: none
    size_t ok_at_least;  // chosen contacts that enable OK
    Eligible eligible;
};

// By purpose.
constexpr PurposeRow kPurposes[] = {
    {"MYCONTACTSTOPCALL.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPIM.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPOFFLINEMSG.HTM", false, 0, 0, Eligible::kAbsent},
    {"MYCONTACTSTOPVM.HTM", false, 0, 0, Eligible::kAll},
    {"MYCONTACTSTOPCONFCALL.HTM", true, 3, 2, Eligible::kPresent},
    {"MYCONTACTSTOPCONFIM.HTM", true, 16, 2, Eligible::kPresent},
    {"MYCONTACTSTOPSMS.HTM", false, 0, 0, Eligible::kAll},
    {"MYCONTACTSTOPEMAIL.HTM", true, 0, 1, Eligible::kAll},
    {"MYCONTACTSTOPVIDEO.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPFORWARDVM.HTM", false, 0, 0, Eligible::kAll},
    {"MYCONTACTSTOPSENDFILE.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPSENDFILEMULTIPLE.HTM", true, 3, 2, Eligible::kPresent},
    {"MYCONTACTSTOPDESKTOPSHARE.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPDESKTOPSHARE.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPCONFVIDEO.HTM", true, 3, 1, Eligible::kPresent},
    {"MYCONTACTSTOPVIDEOMAIL.HTM", true, 0, 1, Eligible::kAll},
    {"MYCONTACTSTOPWB.HTM", false, 0, 0, Eligible::kPresent},
    {"MYCONTACTSTOPCONFWB.HTM", true, 10, 2, Eligible::kPresent},
};
constexpr PurposeRow kOtherPurpose = {"", false, 0, 0, Eligible::kAll};

// Purpose 4 gives the conference call row, with at most 3 contacts and OK from 2. The table has 18
// rows, so 18 and above get the fallback: single choice, everyone eligible, no help.
const PurposeRow& RowOf(uint32_t purpose) {
    return purpose < std::size(kPurposes) ? kPurposes[purpose] : kOtherPurpose;
}

// Escaped for the page and its attributes; the colon too, so that no inserted value can read as
// a placeholder that a later step fills.
std::string Text(std::string_view text) {
    // HtmlEscape has to run first, or it would escape the "&" of the two entities added after it.
    // "a:b" becomes "a&#58;b", which the browser turns back into "a:b", so a cid in a link reaches
    // OnLink unchanged.
    std::string escaped = HtmlEscape(text, true);
    ReplaceAll(escaped, "'", "&#39;");
    ReplaceAll(escaped, ":", "&#58;");
    return escaped;
}

bool IsPresent(const std::string& word) {
    return word == "ONLINE" || word == "AWAY" || word == "BUSY";
}

}  // namespace

ContactPickerDlg::ContactPickerDlg(PickerContacts& contacts, TemplateSource templates,
                                   uint32_t purpose_in)
    : purpose(purpose_in), contacts_(contacts), templates_(std::move(templates)) {}

std::string ContactPickerDlg::Template(std::string_view name) const {
    std::string text;
    // With no template source or an empty name the text stays empty, and the placeholder it is
    // meant for simply vanishes.
    if (templates_ && !name.empty()) {
        templates_(name, text);
    }
    return text;
}

bool ContactPickerDlg::IsEligible(const std::string& state) const {
    const PurposeRow& row = RowOf(purpose);
    // Once the limit is reached nobody is eligible, whatever their state, so the remaining names
    // lose their links until a chosen contact is removed.
    if (row.multiple && row.limit != 0 && selected_cids.size() == row.limit) {
        return false;
    }
    switch (row.eligible) {
        case Eligible::kPresent:
            return IsPresent(state);
        case Eligible::kAbsent:
            return !IsPresent(state);
        case Eligible::kAll:
            break;
    }
    return true;
}

void ContactPickerDlg::BuildPage() {
    const PurposeRow& row = RowOf(purpose);
    upper_page_ = Template("MYCONTACTSTOP.HTM");
    ReplaceAll(upper_page_, ":HELP:", Template(row.help));
    if (row.multiple) {
        multi_select_ = 1;
    }
    // With single choice the link itself makes the choice, so OK stays off while multi_select_ is
    // 0. A conference call enables it from the second contact.
    ok_enabled_ = multi_select_ != 0 && selected_cids.size() >= row.ok_at_least;

    lower_page_ = Template("MYCONTACTSBOTTOM.HTM");
    std::string share_block;
    if (purpose == PICK_SHARE_DESKTOP) {
        share_block = Template("MYCONTACTSDS.HTM");
        // Mode 0 lights the first button and mode 1 the second, matching the VIEWONLY and
        // SHAREMODE links in OnLink.
        if (share_mode == 0 || share_mode == 1) {
            ReplaceAll(share_block, ":RADIO1:",
                       share_mode == 0 ? "radio_button_on.png" : "radio_button_off.png");
            ReplaceAll(share_block, ":RADIO2:",
                       share_mode == 0 ? "radio_button_off.png" : "radio_button_on.png");
        }
    }
    // For other purposes the block is empty, which takes the placeholder out of the page.
    ReplaceAll(lower_page_, ":DS:", share_block);

    std::string selection;
    {
        // Held while the rows and the selected list are built, because both read records straight
        // from the book; the enclosing block then releases it.
        const ContactBook::Reader contacts = contacts_.ReadContacts();
        const ContactStore& store = contacts.Store();
        // A call may also go to a phone contact, through the provider.
        const bool phone_contacts = purpose == PICK_CALL && !store.provider_contacts.empty();
        // With nobody to list, the remaining placeholders must be filled here, since the early
        // return skips the code that does it below.
        if (store.contacts.empty() && !phone_contacts) {
            ReplaceAll(lower_page_, ":WIDTH:", "100");
            ReplaceAll(lower_page_, ":ROWS:", "&nbsp;");
            ReplaceAll(lower_page_, ":SELECTED:", "");
            return;
        }
        ReplaceAll(lower_page_, ":WIDTH:", multi_select_ != 0 ? "75" : "100");
        const bool hidden = contacts_.IsHidden();
        const std::string cell_template = Template("MYCONTACTSROWS.HTM");
        std::string rows;
        size_t cells = 0;
        // Adds one cell to the table. Both loops below share its rows and cells, so phone contacts
        // continue the grid where the ordinary contacts stop. An eligible name becomes a "C:" link
        // that OnLink understands, another one plain grey text.
        const auto add_cell = [&](const std::string& cid, const std::string& state,
                                  const std::string& shown, const std::string& tooltip,
                                  bool phone) {
            std::string name;
            if (IsEligible(state)) {
                name = "<strong><a href=\"C:" + Text(cid) + "\" title=\"" + Text(tooltip) + "\">" +
                       Text(shown) + "</a></strong>";
            } else {
                name = "<font color=\"#6E6E6E\">" + Text(shown) + "</font>";
            }
            std::string cell = cell_template;
            ReplaceAll(cell, ":NAME:", name);
            // A telephone has no presence: its mark only says whether it can be called.
            ReplaceAll(cell, ":MARK:",
                       phone
                           ? std::string("<span class=\"phone") +
                                 (IsEligible(state) ? " callable" : "") + "\">&#9742;</span>"
                           : "<img class=\"state\" src=\"RES:STATE_" + state + ".BMP\" alt=\"\">");
            // Four cells make a row: it opens before cells 0, 4, 8 and closes after cells 3, 7,
            // 11.
            if (cells % 4 == 0) {
                rows += "<tr>";
            }
            rows += cell;
            if ((cells + 1) % 4 == 0) {
                rows += "</tr>";
            }
            ++cells;
        };
        for (const auto& contact : store.contacts) {
            // Chosen contacts leave the grid and show in the selected list instead, so the page
            // offers no link to choose the same one twice.
            if (std::find(selected_cids.begin(), selected_cids.end(), contact->cid) !=
                selected_cids.end()) {
                continue;
            }
            add_cell(
                contact->cid, ContactStateWord(*contact, hidden), contact->display_name,
                contact->login_id + " (" + contact->first_name + " " + contact->last_name + ")",
                false);
        }
        if (phone_contacts) {
            for (const auto& sip : store.provider_contacts) {
                add_cell(sip->cid,
                         SipContactStateWord(contacts.FindProviderByText(sip->pid), hidden),
                         sip->address, sip->address, true);
            }
        }
        // Fills up an unfinished last row: 6 cells get 2 blanks and the closing tag. A full row
        // was already closed by add_cell.
        if (cells % 4 != 0) {
            for (; cells % 4 != 0; ++cells) {
                rows += "<td width=\"25%\">&nbsp;</td>";
            }
            rows += "</tr>";
        }
        ReplaceAll(lower_page_, ":ROWS:",
                   "<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">" +
                       rows + "</table>");

        if (multi_select_ != 0 && !selected_cids.empty()) {
            const std::string row_template = Template("MYCONTACTSSELECTEDROW.HTM");
            std::string selected_rows;
            for (const std::string& cid : selected_cids) {
                // A chosen contact may have left the book since; its entry stays, with an empty
                // name, because its cid is still part of the selection.
                const ContactRecord* contact = contacts.FindContactByCid(cid);
                std::string entry = row_template;
                ReplaceAll(entry, ":CID:", Text(cid));
                ReplaceAll(entry, ":NAME:", contact != nullptr ? Text(contact->display_name) : "");
                selected_rows += entry;
            }
            selection = Template("MYCONTACTSSELECTED.HTM");
            ReplaceAll(selection, ":SELROWS:", selected_rows);
        }
    }
    ReplaceAll(lower_page_, ":SELECTED:", selection);
}

// Returns true only when a single choice has been made, with the result in selected_cid. In the
// other cases it returns false and the picker goes on.
bool ContactPickerDlg::OnLink(const std::string& target) {
    if (target.starts_with("C:")) {
        if (RowOf(purpose).multiple) {
            // The page is rebuilt at once, since one more contact can reach the limit, enable OK
            // and move a name to the selected list.
            selected_cids.push_back(target.substr(2));
            BuildPage();
            return false;
        }
        selected_cid = target.substr(2);
        return true;
    }
    if (target.starts_with("D:")) {
        // A cid that is not in the selection is ignored, though the page is still rebuilt.
        const auto found = std::find(selected_cids.begin(), selected_cids.end(), target.substr(2));
        if (found != selected_cids.end()) {
            selected_cids.erase(found);
        }
    } else if (target.starts_with("VIEWONLY")) {
        share_mode = 0;
    } else if (target.starts_with("SHAREMODE")) {
        share_mode = 1;
    } else {
        // Other links change nothing, so the page is not rebuilt.
        return false;
    }
    BuildPage();
    return false;
}

}  // namespace torvex
