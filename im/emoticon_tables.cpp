/*
 * Holds the fixed tables of emoticon codes and sounds and hands them out as spans without their
 * closing row. The chat's own emoticons and sounds also come as maps, by code and by id, each
 * built from its table on first use. The four emoticon tables all number from 12000, so an id
 * means something only together with its table: ":-)" is 12000 for MSN but 12007 for AOL.
 * Everything lives as long as the program and is not changed after it is built.
 */
#include "im/emoticon_tables.h"

#include <cstddef>

namespace torvex {
namespace {

// The chat's own emoticons, with ids running without a gap from 12000 to 12051. Each row but the
// last needs both a code and a name, because GetEmoticonMap makes strings of them. Codes may lie
// inside others: "-)" (12041) is the tail of "(-)" (12007), so the order of rows matters to a
// search that goes through them one by one.
constexpr EmoticonRow kEmoticons[] = {
    {":@", 12000, "Angry"},      {"[H]", 12001, "Broken Heart"}, {"(T)", 12002, "Clock"},
    {"[?", 12003, "Clown"},      {";?", 12004, "Clueless"},      {"(C)", 12005, "Coffee Cup"},
    {":C", 12006, "Confused"},   {"(-)", 12007, "Cool"},         {":R", 12008, "Crying"},
    {">)", 12009, "Devil"},      {"#?", 12010, "Duh!"},          {"(E)", 12011, "Email"},
    {":$", 12012, "Embarrased"}, {":G", 12013, "Grin"},          {"(G)", 12014, "Grrr"},
    {"(H)", 12015, "Heart"},     {"<)", 12016, "Hilarious"},     {">(", 12017, "Hmmm"},
    {"!)", 12018, "Hush Hush"},  {":I", 12019, "I Dont Know"},   {"(K)", 12020, "Kiss"},
    {":L", 12021, "Laugh"},      {"^^", 12022, "Lets Party"},    {"(B)", 12023, "Light Bulb"},
    {"(V)", 12024, "Love"},      {"(M)", 12025, "Mellow"},       {"($)", 12026, "Money"},
    {"(N)", 12027, "Nerd"},      {"(P)", 12028, "Puppy"},        {"^)", 12029, "Raised Eyebrow"},
    {"(8)", 12030, "Roll Eyes"}, {"(R)", 12031, "Rose"},         {":(", 12032, "Sad"},
    {"^:", 12033, "Sarcastic"},  {"(6)", 12034, "Scared"},       {":O", 12035, "Shocked"},
    {":T", 12036, "Show Teeth"}, {":P", 12037, "Show Tongue"},   {":&", 12038, "Sick"},
    {"(^", 12039, "Sighing"},    {":Y", 12040, "Silly"},         {"-)", 12041, "Sleep"},
    {":)", 12042, "Smiling"},    {"(S)", 12043, "Star"},         {":|", 12044, "Straight Face"},
    {":S", 12045, "Surprised"},  {"?)", 12046, "Thinking"},      {"(:", 12047, "Tired"},
    {"?#", 12048, "Unsure"},     {":W", 12049, "Whatever"},      {";)", 12050, "Wink"},
    {");", 12051, "Worried"},    {nullptr, -1, nullptr},
};

// Sounds have no code to type, so they are found by id alone. Their ids, 13000 to 13019, stay
// clear of those of the emoticons.
constexpr EmoticonRow kSounds[] = {
    {nullptr, 13000, "Clear Throat"},
    {nullptr, 13001, "Creaking"},
    {nullptr, 13002, "Cuckoo Clock"},
    {nullptr, 13003, "Drum Roll"},
    {nullptr, 13004, "Explosion"},
    {nullptr, 13005, "Fast Talking"},
    {nullptr, 13006, "Gong"},
    {nullptr, 13007, "Laughing Man"},
    {nullptr, 13008, "Lion Growling"},
    {nullptr, 13009, "Monkey Noise"},
    {nullptr, 13010, "Music"},
    {nullptr, 13011, "Have A Nice Day"},
    {nullptr, 13012, "Ohhhhhh"},
    {nullptr, 13013, "Pouring Soda"},
    {nullptr, 13014, "Screaming"},
    {nullptr, 13015, "Shutup"},
    {nullptr, 13016, "Sirens"},
    {nullptr, 13017, "Thunder"},
    {nullptr, 13018, "Wolf Howling"},
    {nullptr, 13019, "Yeeeaaaah"},
    {nullptr, -1, nullptr},
};

// The ids jump from 12053 to 12058, so from there on an id is no longer 12000 plus the row's
// index: row 54 has id 12058. Rows are not sorted by length, and short codes begin longer ones:
// ":)" (12000) also starts ":))" (12020), ":)]" (12028) and ":)>-" (12079). Taking the first row
// that fits would read ":))" as ":)" with a stray ")" behind it.
constexpr EmoticonRow kYahoo[] = {
    {":)", 12000, nullptr},   {":(", 12001, nullptr},   {";)", 12002, nullptr},
    {":D", 12003, nullptr},   {";;)", 12004, nullptr},  {">:D<", 12005, nullptr},
    {":-/", 12006, nullptr},  {":x", 12007, nullptr},   {":\">", 12008, nullptr},
    {":P", 12009, nullptr},   {":-*", 12010, nullptr},  {"=((", 12011, nullptr},
    {":-O", 12012, nullptr},  {"X(", 12013, nullptr},   {":>", 12014, nullptr},
    {"B-)", 12015, nullptr},  {":-S", 12016, nullptr},  {"#:-S", 12017, nullptr},
    {">:)", 12018, nullptr},  {":((", 12019, nullptr},  {":))", 12020, nullptr},
    {":|", 12021, nullptr},   {"/:)", 12022, nullptr},  {"=))", 12023, nullptr},
    {"O:)", 12024, nullptr},  {":-B", 12025, nullptr},  {"=;", 12026, nullptr},
    {":-c", 12027, nullptr},  {":)]", 12028, nullptr},  {"~X(", 12029, nullptr},
    {":-h", 12030, nullptr},  {":-t", 12031, nullptr},  {"8->", 12032, nullptr},
    {"I-)", 12033, nullptr},  {"8-|", 12034, nullptr},  {"L-)", 12035, nullptr},
    {":-&", 12036, nullptr},  {":-$", 12037, nullptr},  {"[-(", 12038, nullptr},
    {":O)", 12039, nullptr},  {"8-}", 12040, nullptr},  {"<:-P", 12041, nullptr},
    {"(:|", 12042, nullptr},  {"=P~", 12043, nullptr},  {":-?", 12044, nullptr},
    {"#-o", 12045, nullptr},  {"=D>", 12046, nullptr},  {":-SS", 12047, nullptr},
    {"@-)", 12048, nullptr},  {":^o", 12049, nullptr},  {":-w", 12050, nullptr},
    {":-<", 12051, nullptr},  {">:P", 12052, nullptr},  {"<):)", 12053, nullptr},
    {":o3", 12058, nullptr},  {":-??", 12059, nullptr}, {"%-(", 12060, nullptr},
    {":@)", 12061, nullptr},  {"3:-O", 12062, nullptr}, {":(|)", 12063, nullptr},
    {"~:>", 12064, nullptr},  {"@};-", 12065, nullptr}, {"%%-", 12066, nullptr},
    {"**==", 12067, nullptr}, {"(~~)", 12068, nullptr}, {"~O)", 12069, nullptr},
    {"*-:)", 12070, nullptr}, {"8-X", 12071, nullptr},  {"=:)", 12072, nullptr},
    {">-)", 12073, nullptr},  {":-L", 12074, nullptr},  {"[-O<", 12075, nullptr},
    {"$-)", 12076, nullptr},  {":-\"", 12077, nullptr}, {"b-(", 12078, nullptr},
    {":)>-", 12079, nullptr}, {"[-X", 12080, nullptr},  {"\\:D/", 12081, nullptr},
    {">:/", 12082, nullptr},  {";))", 12083, nullptr},  {":-@", 12084, nullptr},
    {"^:)^", 12085, nullptr}, {":-j", 12086, nullptr},  {"(*)", 12087, nullptr},
    {"o->", 12088, nullptr},  {"o=>", 12089, nullptr},  {"o-+", 12090, nullptr},
    {"(%)", 12091, nullptr},  {nullptr, -1, nullptr},
};

// Ids run without a gap from 12000 to 12067, so here the id is 12000 plus the row's index. A new
// row belongs before the closing one, which RowsOf cuts off by position and not by its content.
constexpr EmoticonRow kMsn[] = {
    {":-)", 12000, nullptr},  {":-O", 12001, nullptr},  {";-)", 12002, nullptr},
    {":-S", 12003, nullptr},  {":'(", 12004, nullptr},  {"(H)", 12005, nullptr},
    {"(A)", 12006, nullptr},  {":-#", 12007, nullptr},  {"8-|", 12008, nullptr},
    {":-*", 12009, nullptr},  {":^)", 12010, nullptr},  {"<:o)", 12011, nullptr},
    {"|-)", 12012, nullptr},  {"(Y)", 12013, nullptr},  {"(B)", 12014, nullptr},
    {"(X)", 12015, nullptr},  {"({)", 12016, nullptr},  {":-[", 12017, nullptr},
    {"(L)", 12018, nullptr},  {"(K)", 12019, nullptr},  {"(F)", 12020, nullptr},
    {"(P)", 12021, nullptr},  {"(@)", 12022, nullptr},  {"(T)", 12023, nullptr},
    {"(8)", 12024, nullptr},  {"(*)", 12025, nullptr},  {"(O)", 12026, nullptr},
    {"(sn)", 12027, nullptr}, {"(pl)", 12028, nullptr}, {"(pi)", 12029, nullptr},
    {"(au)", 12030, nullptr}, {"(um)", 12031, nullptr}, {"(co)", 12032, nullptr},
    {"(st)", 12033, nullptr}, {"(mo)", 12034, nullptr}, {":-D", 12035, nullptr},
    {":-P", 12036, nullptr},  {":-(", 12037, nullptr},  {":-|", 12038, nullptr},
    {":-$", 12039, nullptr},  {":-@", 12040, nullptr},  {"(6)", 12041, nullptr},
    {"8o|", 12042, nullptr},  {"^o)", 12043, nullptr},  {"+o(", 12044, nullptr},
    {"*-)", 12045, nullptr},  {"8-)", 12046, nullptr},  {"(C)", 12047, nullptr},
    {"(N)", 12048, nullptr},  {"(D)", 12049, nullptr},  {"(Z)", 12050, nullptr},
    {"(})", 12051, nullptr},  {"(^)", 12052, nullptr},  {"(U)", 12053, nullptr},
    {"(G)", 12054, nullptr},  {"(W)", 12055, nullptr},  {"(~)", 12056, nullptr},
    {"(&)", 12057, nullptr},  {"(I)", 12058, nullptr},  {"(S)", 12059, nullptr},
    {"(E)", 12060, nullptr},  {"(M)", 12061, nullptr},  {"(bah)", 12062, nullptr},
    {"(||)", 12063, nullptr}, {"(so)", 12064, nullptr}, {"(ap)", 12065, nullptr},
    {"(ip)", 12066, nullptr}, {"(mp)", 12067, nullptr}, {nullptr, -1, nullptr},
};

// The code ":-)" (12007) is the tail of "O:-)" (12002). The longer one stands first, which a pass
// that replaces codes row by row depends on; keep that order when adding rows.
constexpr EmoticonRow kAol[] = {
    {":-!", 12000, nullptr},  {":-[", 12001, nullptr}, {"O:-)", 12002, nullptr},
    {":-\\", 12003, nullptr}, {":'(", 12004, nullptr}, {":-X", 12005, nullptr},
    {"8-)", 12006, nullptr},  {":-)", 12007, nullptr}, {";-)", 12008, nullptr},
    {":-(", 12009, nullptr},  {":-P", 12010, nullptr}, {"=-O", 12011, nullptr},
    {":-*", 12012, nullptr},  {">:o", 12013, nullptr}, {":-D", 12014, nullptr},
    {":-$", 12015, nullptr},  {nullptr, -1, nullptr},
};

// A table's rows without the row that ends it.
template <std::size_t N>
std::span<const EmoticonRow> RowsOf(const EmoticonRow (&table)[N]) {
    // N counts the closing row too: the AOL table has 17 entries and gives 16 rows. A table
    // without a closing row would lose its last real one. The parameter is a reference to the
    // array because a plain pointer would not carry N. The tables have static storage, so the span
    // stays valid after the call.
    return std::span<const EmoticonRow>(table, N - 1);
}

}  // namespace

std::span<const EmoticonRow> EmoticonTable() {
    return RowsOf(kEmoticons);
}

std::span<const EmoticonRow> SoundTable() {
    return RowsOf(kSounds);
}

// The rows of the three network tables have a null name, so a caller must not build a string from
// it; only code and id are filled.
std::span<const EmoticonRow> YahooEmoticonTable() {
    return RowsOf(kYahoo);
}

std::span<const EmoticonRow> MsnEmoticonTable() {
    return RowsOf(kMsn);
}

std::span<const EmoticonRow> AolEmoticonTable() {
    return RowsOf(kAol);
}

const std::map<std::string, EmoticonInfo>& GetEmoticonMap() {
    // The static is initialised once, on the first call, and the language makes other threads wait
    // until that is done. Callers may keep the returned reference.
    static const std::map<std::string, EmoticonInfo> map = [] {
        std::map<std::string, EmoticonInfo> built;
        // The span leaves out the closing row, whose null code and name must not reach
        // std::string.
        for (const EmoticonRow& row : EmoticonTable()) {
            // The first row of ":@" becomes id 12000 with the text "Angry  :@", the name and the
            // code set apart by two blanks. If a code occurred twice, emplace would keep the
            // earlier row. The map is ordered by the bytes of the code, not by the table, so
            // walking it starts at "!)"; use EmoticonTable where the order of the rows counts.
            built.emplace(row.code,
                          EmoticonInfo{row.code, row.id, std::string(row.name) + "  " + row.code});
        }
        return built;
    }();
    return map;
}

const std::map<int32_t, EmoticonInfo>& GetSoundMap() {
    static const std::map<int32_t, EmoticonInfo> map = [] {
        std::map<int32_t, EmoticonInfo> built;
        for (const EmoticonRow& row : SoundTable()) {
            // Keyed by id because the code is null in every sound row; an empty text takes its
            // place. The ids ascend in the table, so walking this map gives the sounds in table
            // order.
            built.emplace(row.id, EmoticonInfo{"", row.id, row.name});
        }
        return built;
    }();
    return map;
}

}  // namespace torvex
