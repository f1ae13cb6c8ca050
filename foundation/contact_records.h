#pragma once

#include <cstdint>
#include <string>

// The records of the user's contact network as the service's answers describe them. Comments name
// the answer's element that fills a field.
namespace torvex {

// One contact of the user's own network (element CT).
struct ContactRecord {
    std::string login_id;       // "LoginID"
    std::string first_name;     // "FirstName"
    std::string last_name;      // "LastName"
    std::string display_name;   // "DisplayName"
    std::string cid;            // "CID": the service's id of this entry, the key of most look-ups
    std::string gid;            // "GID": the ContactGroup the contact is in
    std::string ip;             // "IP": private address
    int32_t port = 0;           // "Port": private SIP port
    std::string time_zone;      // "TimeZone"
    int32_t presence = 0;       // "Presence": 0 offline, 1 online, 2 busy, 3 away
    std::string dns;            // "DNS"
    std::string gateway;        // "Gateway"
    std::string domain_name;    // "DomainName"
    std::string nat_ip;         // "NatIP": public address
    int32_t nat_type = 0;       // "NATType": NAT_* classification
    int32_t nat_port = 0;       // "NATPort": public port
    int32_t machine_type = 0;   // "MachineType"
    uint8_t hairpin = 0;        // "Hairpin"
    uint8_t preserve_port = 0;  // "PreservePort"
    int32_t picture_id = 0;     // "PictureID": custom picture number
    uint8_t blocked = 0;        // "Blocked": 1 when the user has blocked the contact
    std::string aid;            // "AID": account id
    std::string pair_key;       // "PK": the key the service gives the user and the contact
    uint8_t seals = 0;          // "Seals": 1 when the contact's copy seals what it sends
    uint8_t reachability = 0;   // 0 reachable, 1 unreachable
    std::string picture_path;   // local file of the custom picture; empty when there is none
};

// A contact request the user sent (element IR) or received (element RR).
struct ContactRequest {
    std::string rid;  // "RID"
    std::string first_name;
    std::string last_name;
    std::string login_id;
    std::string display_name;
    std::string ip;
    int32_t port = 0;
    std::string time_zone;
    std::string dns;
    std::string gateway;
    std::string domain_name;
    std::string nat_ip;
    int32_t nat_type = 0;
    int32_t nat_port = 0;
    int32_t machine_type = 0;
    uint8_t hairpin = 0;
    uint8_t preserve_port = 0;
    std::string aid;
};

// The login and network facts of a contact or a request, all it takes to address a peer: a
// record of only these serves to send to someone who is not (yet) a contact.
template <typename Facts>
ContactRecord PeerAddressOf(const Facts& facts) {
    ContactRecord record;
    record.login_id = facts.login_id;
    record.ip = facts.ip;
    record.port = facts.port;
    record.time_zone = facts.time_zone;
    record.dns = facts.dns;
    record.gateway = facts.gateway;
    record.domain_name = facts.domain_name;
    record.nat_ip = facts.nat_ip;
    record.nat_type = facts.nat_type;
    record.nat_port = facts.nat_port;
    record.machine_type = facts.machine_type;
    record.hairpin = facts.hairpin;
    record.preserve_port = facts.preserve_port;
    return record;
}

// Element GP.
struct ContactGroup {
    std::string gid;         // "GID"
    std::string group_name;  // "GroupName"
};

// A provider account's registration state once the provider has accepted its registration.
inline constexpr int32_t kProviderRegistered = 2;

// One account of the user with a SIP provider (element PRV).
struct ProviderAccount {
    std::string apid;                // "APID": the ProviderEntry of the provider
    std::string user_name;           // "UN"
    std::string password;            // "PW"
    std::string pid;                 // "PID": the account's own id, its key
    int32_t state = 0;               // registration state, kept by the provider code
    uint8_t connect_at_sign_in = 0;  // "COS": 1 when the text is "1"
};

// A contact reached through a provider account (element OCTS).
struct SipContact {
    std::string address;  // "CT": number or SIP address at the provider
    std::string cid;      // "CID"
    std::string pid;      // "PID": the ProviderAccount it is reached through
    std::string gid;      // "GID"
};

// One provider that accounts can be held with, named by an account's APID.
struct ProviderEntry {
    std::string id;
    std::string server_host;
    int32_t server_port = 0;
    std::string domain;
    std::string spare;
};

}  // namespace torvex
