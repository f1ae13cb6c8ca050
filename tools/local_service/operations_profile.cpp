#include <algorithm>
#include <cctype>
#include <set>

#include "foundation/text_helpers.h"
#include "presence/peer_pictures.h"
#include "service/service_answer.h"
#include "tools/local_service/operations.h"

namespace torvex::local_service {
namespace {

bool IsMd5Hex(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The account itself or one of its contacts that it does not block: whose pictures it may fetch.
bool MayFetchPictureOf(Database& db, int64_t self, int64_t other) {
    if (self == other) {
        return true;
    }
    Statement query = db.Prepare("SELECT blocked FROM contacts WHERE owner = ? AND other = ?");
    query.BindAll(self, other);
    return query.Step() && query.Int(0) == 0;
}

// Whether a picture's text (base64 with its line breaks) decodes to no more than the client keeps
// of a picture. The owner's sign-in answer repeats it, and stays far within the client's bound
// for an answer, so that the owner can always sign in.
bool PictureFits(const std::string& text) {
    constexpr std::size_t kMostCharacters = (kMaxPictureBytes + 2) / 3 * 4;
    // A break of two characters after every 76.
    constexpr std::size_t kMostText = kMostCharacters + kMostCharacters / 76 * 2 + 2;
    static_assert(kMostText < ServiceAnswer::kMaxAnswerSize / 4);
    if (text.size() > kMostText) {
        return false;
    }
    // Three bytes for every four characters; breaks and padding carry none.
    const auto characters = std::count_if(
        text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) == 0 && c != '='; });
    return static_cast<std::size_t>(characters) * 3 / 4 <= kMaxPictureBytes;
}

}  // namespace

std::optional<std::string> UpdateProfile(Call& call) {
    const std::string& gender = call.Field("gender");
    const std::string& picture = call.Field("pictureid");
    if ((gender != "0" && gender != "1" && gender != "2") || !IsDecimal(picture, 9)) {
        return std::nullopt;
    }
    call.db
        .Prepare(
            "UPDATE accounts SET display_name = ?, email = ?, first_name = ?, gender = ?, "
            "last_name = ?, picture_id = ? WHERE id = ?")
        .BindAll(call.Field("dname"), call.Field("email"), call.Field("fname"), std::stoll(gender),
                 call.Field("lname"), picture, call.self->id)
        .Run();
    return call.Answer().Text();
}

std::optional<std::string> ChangePassword(Call& call) {
    const std::string& new_digest = call.Field("newp");
    if (!IsMd5Hex(new_digest)) {
        return std::nullopt;
    }
    if (!PasswordMatches(call.Field("oldp"), call.self->password_md5)) {
        return call.Answer().Raw("<OldPwdError/>").Add("err", "x").Text();
    }
    call.db.Prepare("UPDATE accounts SET password_md5 = ? WHERE id = ?")
        .BindAll(ToLower(new_digest), call.self->id)
        .Run();
    return call.Answer().Text();
}

std::optional<std::string> UploadPicture(Call& call) {
    const std::string& data = call.Field("picdata");
    if (data.empty() || !PictureFits(data)) {
        return std::nullopt;
    }
    // A new number for every picture, so that clients holding the old file fetch the new one.
    call.db.Prepare("DELETE FROM pictures WHERE owner = ?").Bind(1, call.self->id).Run();
    call.db.Prepare("INSERT INTO pictures (owner, data) VALUES (?, ?)")
        .BindAll(call.self->id, data)
        .Run();
    return call.Answer().Open("CP").Add("PID", call.db.LastInsertId()).Close("CP").Text();
}

std::optional<std::string> DeletePicture(Call& call) {
    call.db.Prepare("DELETE FROM pictures WHERE owner = ?").Bind(1, call.self->id).Run();
    return call.Answer().Text();
}

std::optional<std::string> GetPictures(Call& call) {
    std::vector<std::string> aids;
    SplitString(aids, call.Field("aids").c_str(), ',');
    // Every id is followed by a comma, the last one too.
    if (!aids.empty() && aids.back().empty()) {
        aids.pop_back();
    }
    constexpr std::size_t kMaxPictures = 1000;
    if (aids.size() > kMaxPictures) {
        return std::nullopt;
    }
    AnswerDocument doc = call.Answer();
    // Each account's picture once, however often it is named: ids match in any letter case.
    std::set<std::string> named;
    for (const std::string& aid : aids) {
        if (aid.empty() || !named.insert(ToUpper(aid)).second) {
            continue;
        }
        const auto account = AccountByAid(call.db, aid);
        if (!account || !MayFetchPictureOf(call.db, call.self->id, account->id)) {
            continue;
        }
        Statement picture = call.db.Prepare("SELECT pid, data FROM pictures WHERE owner = ?");
        picture.Bind(1, account->id);
        if (!picture.Step()) {
            continue;
        }
        doc.Open("CCP")
            .Add("PID", picture.Int(0))
            .Add("D", picture.View(1))
            .Add("AID", account->aid)
            .Close("CCP");
        // An answer the client would not read whole is refused, never cut.
        if (doc.Size() > ServiceAnswer::kMaxAnswerSize) {
            return std::nullopt;
        }
    }
    return doc.Text();
}

}  // namespace torvex::local_service
