// An answer of the web service: its envelope stripped, then read by every shared reading rule
// (the walk of every node, values, numbers, family fields, contacts and requests) and by the small
// account readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/account_answers.h"
#include "service/contact_answer.h"
#include "service/http_request.h"
#include "service/service_answer.h"

namespace {

void ReadAll(const torvex::AnswerNode& node, int depth) {
    node.Walk([depth](std::string_view, const torvex::AnswerNode& child) {
        child.Value();
        child.Number();
        torvex::ReadAnswerFields(child).Number("T");
        torvex::ReadContact(child);
        torvex::ReadContactRequest(child);
        if (depth < 64) {
            ReadAll(child, depth + 1);
        }
        return true;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string answer(reinterpret_cast<const char*>(data), size);
    torvex::UnwrapServiceAnswer(answer);
    torvex::ServiceAnswer document;
    if (document.Parse(answer)) {
        ReadAll(document.Root(), 0);
        torvex::HasRefusal(document.Root());
    }
    torvex::ReadAnswerFamilies(answer, "CLOG", [](const torvex::AnswerFields& fields) {
        fields.Get("ID");
        fields.Number("D");
    });
    std::string nat_ip;
    torvex::ParsePublicIpResponse(answer, nat_ip);
    int32_t code = 99;
    torvex::ParseUpdateProfileResponse(answer, code);
    uint8_t flag = 0;
    torvex::ParseChangePasswordResponse(answer, flag);
    return 0;
}
