#include "service/contact_answer.h"

#include <string_view>

#include "net/socket_address.h"

namespace torvex {
namespace {

// The children a contact and a request share, with their conversions. Flags differ: Hairpin and
// PreservePort are numbers compared with 1, Blocked is the word "true".
template <class Record>
bool ReadNetworkFact(Record& record, std::string_view name, const AnswerNode& child) {
    if (name == "LoginID") {
        record.login_id = child.Value();
    } else if (name == "FirstName") {
        record.first_name = child.Value();
    } else if (name == "LastName") {
        record.last_name = child.Value();
    } else if (name == "DisplayName") {
        record.display_name = child.Value();
    } else if (name == "IP") {
        record.ip = child.Value();
    } else if (name == "Port") {
        record.port = child.Number();
    } else if (name == "TimeZone") {
        record.time_zone = child.Value();
    } else if (name == "DNS") {
        record.dns = child.Value();
    } else if (name == "Gateway") {
        record.gateway = child.Value();
    } else if (name == "DomainName") {
        record.domain_name = child.Value();
    } else if (name == "NatIP") {
        record.nat_ip = child.Value();
    } else if (name == "NATType") {
        record.nat_type = child.Number();
    } else if (name == "NATPort") {
        record.nat_port = child.Number();
    } else if (name == "MachineType") {
        record.machine_type = child.Number();
    } else if (name == "Hairpin") {
        record.hairpin = child.IsOne() ? 1 : 0;
    } else if (name == "PreservePort") {
        record.preserve_port = child.IsOne() ? 1 : 0;
    } else if (name == "AID") {
        record.aid = child.Value();
    } else {
        return false;
    }
    return true;
}

// An address is kept only as a numeric IPv4 address: anything else (a name, an IPv6 text, an empty
// text or none, markup or line breaks) is "0.0.0.0", no address, so the entry is unreachable and
// is sent nothing.
template <class Record>
void KeepOnlyAddresses(Record& record) {
    record.ip = NumericIpv4OrNone(record.ip);
    record.nat_ip = NumericIpv4OrNone(record.nat_ip);
}

}  // namespace

ContactRecord ReadContact(const AnswerNode& element) {
    ContactRecord record;
    element.Walk([&record](std::string_view name, const AnswerNode& child) {
        if (ReadNetworkFact(record, name, child)) {
            return true;
        }
        if (name == "CID") {
            record.cid = child.Value();
        } else if (name == "GID") {
            record.gid = child.Value();
        } else if (name == "Presence") {
            record.presence = child.Number();
        } else if (name == "PictureID") {
            record.picture_id = child.Number();
        } else if (name == "Blocked") {
            record.blocked = child.IsWord("true") ? 1 : 0;
        } else if (name == "PK") {
            record.pair_key = child.Value();
        }
        return true;
    });
    KeepOnlyAddresses(record);
    return record;
}

ContactRequest ReadContactRequest(const AnswerNode& element) {
    ContactRequest request;
    element.Walk([&request](std::string_view name, const AnswerNode& child) {
        if (!ReadNetworkFact(request, name, child) && name == "RID") {
            request.rid = child.Value();
        }
        return true;
    });
    KeepOnlyAddresses(request);
    return request;
}

ContactGroup ReadGroup(const AnswerNode& element) {
    ContactGroup group;
    element.Walk([&group](std::string_view name, const AnswerNode& child) {
        if (name == "GID") {
            group.gid = child.Value();
        } else if (name == "GroupName") {
            group.group_name = child.Value();
        }
        return true;
    });
    return group;
}

}  // namespace torvex
