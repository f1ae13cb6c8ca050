/*
 * Builds a TimeZoneRule for one year from a TZ setting, POSIX rule text or a compiled zone file.
 * ZoneRuleFromSetting tries the setting as a file first and, unless a colon forbids it, as rule
 * text afterwards. A version 2 or later file ends in such a text too, so both routes can meet in
 * ZoneRuleFromPosix. Offsets are held in seconds while parsing and become the rule's minutes at
 * the end. Bad input gives no value, which LocalZoneRule turns into a rule with zero bias.
 */
#include "foundation/zone_database.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

namespace torvex {

namespace {

constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerDay = 86400;
// Zone files are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxZoneFileSize = 1 << 20;

// ---- POSIX rule text ----

struct PosixDate {
    enum class Kind { kMonthWeekDay, kJulianNoLeap, kDayOfYear } kind = Kind::kMonthWeekDay;
    // Month, week and weekday serve the M form only: 1 to 12, 1 to 5 with 5 the last, and 0 to 6
    // from Sunday. PosixParser::Date enforces these ranges.
    int32_t month = 0;
    int32_t week = 0;
    int32_t weekday = 0;
    int32_t day = 0;                        // the J and plain day-of-year forms
    int32_t seconds = 2 * kSecondsPerHour;  // local time of the transition
};

struct PosixZone {
    int32_t std_offset = 0;  // seconds west of UTC, the sign of the platform's bias
    bool has_dst = false;
    // The whole offset during daylight-saving time, also west of UTC, not the difference from
    // std_offset.
    int32_t dst_offset = 0;
    PosixDate start;
    PosixDate end;
};

// Reads the text once from left to right. Each step moves pos_ past what it accepts and may leave
// it midway on failure, so a failed step ends the parse instead of trying another reading.
class PosixParser {
public:
    explicit PosixParser(std::string_view text) : text_(text) {}

    // "EST5EDT,M3.2.0,M11.1.0" gives std_offset 18000, dst_offset 14400, a start on the second
    // Sunday of March and an end on the first Sunday of November, both at the default 02:00.
    std::optional<PosixZone> Parse() {
        PosixZone zone;
        if (!Name() || !Offset(24, &zone.std_offset)) {
            return std::nullopt;
        }
        if (AtEnd()) {
            return zone;
        }
        zone.has_dst = true;
        if (!Name()) {
            return std::nullopt;
        }
        // Without an offset of its own, daylight-saving time is one hour ahead, which is one hour
        // less to the west.
        zone.dst_offset = zone.std_offset - kSecondsPerHour;
        if (!AtEnd() && Peek() != ',' && !Offset(24, &zone.dst_offset)) {
            return std::nullopt;
        }
        if (AtEnd()) {
            // No rule given: the C library's customary default, the current US rule.
            zone.start = {PosixDate::Kind::kMonthWeekDay, 3, 2, 0, 0, 2 * kSecondsPerHour};
            zone.end = {PosixDate::Kind::kMonthWeekDay, 11, 1, 0, 0, 2 * kSecondsPerHour};
            return zone;
        }
        // Both dates are required once a rule begins, and text left over after them rejects the
        // whole setting.
        if (!Accept(',') || !Date(&zone.start) || !Accept(',') || !Date(&zone.end) || !AtEnd()) {
            return std::nullopt;
        }
        return zone;
    }

private:
    bool AtEnd() const { return pos_ >= text_.size(); }
    // The NUL given at the end matches no digit, letter or expected separator, so the callers need
    // no end check of their own.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool IsDigit() const { return std::isdigit(static_cast<unsigned char>(Peek())) != 0; }

    bool Accept(char c) {
        if (Peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    // Takes either at least three letters or a bracketed name such as "<+03>", which may hold
    // digits and signs but must not be empty.
    bool Name() {
        size_t begin = pos_;
        if (Accept('<')) {
            while (!AtEnd() && Peek() != '>') {
                ++pos_;
            }
            return pos_ > begin + 1 && Accept('>');
        }
        while (std::isalpha(static_cast<unsigned char>(Peek())) != 0) {
            ++pos_;
        }
        return pos_ - begin >= 3;
    }

    bool Number(int32_t max, int32_t* value) {
        if (!IsDigit()) {
            return false;
        }
        int32_t n = 0;
        while (IsDigit()) {
            n = n * 10 + (Peek() - '0');
            ++pos_;
            // Checked after each digit, so a long run of digits is refused before n can overflow.
            if (n > max) {
                return false;
            }
        }
        *value = n;
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    bool Offset(int32_t max_hours, int32_t* seconds) {
        bool negative = Peek() == '-';
        if (negative || Peek() == '+') {
            ++pos_;
        }
        int32_t hours = 0;
        int32_t minutes = 0;
        int32_t secs = 0;
        if (!Number(max_hours, &hours)) {
            return false;
        }
        // Seconds are looked for only behind minutes. "-3:30" gives -(3 * 3600 + 30 * 60) =
        // -12600, which lies east of UTC.
        if (Accept(':') && (!Number(59, &minutes) || (Accept(':') && !Number(59, &secs)))) {
            return false;
        }
        int32_t total = hours * kSecondsPerHour + minutes * 60 + secs;
        *seconds = negative ? -total : total;
        return true;
    }

    bool Date(PosixDate* date) {
        bool ok = false;
        if (Accept('M')) {
            date->kind = PosixDate::Kind::kMonthWeekDay;
            ok = Number(12, &date->month) && date->month >= 1 && Accept('.') &&
                 Number(5, &date->week) && date->week >= 1 && Accept('.') &&
                 Number(6, &date->weekday);
        } else if (Accept('J')) {
            date->kind = PosixDate::Kind::kJulianNoLeap;
            ok = Number(365, &date->day) && date->day >= 1;
        } else {
            date->kind = PosixDate::Kind::kDayOfYear;
            ok = Number(365, &date->day);
        }
        // Without a "/" the field keeps its default of 02:00. The time may be negative or run up
        // to 167 hours, so the transition can land on another day than the one named.
        if (ok && Accept('/')) {
            ok = Offset(167, &date->seconds);
        }
        return ok;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

bool IsLeapYear(int32_t year) {
    return DaysInMonth(2, year) == 29;
}

// The local moment of a transition in the given year.
DateTime TransitionMoment(const PosixDate& date, int32_t year) {
    int32_t month = 1;
    int32_t day = 1;
    int32_t days_into_year = 0;
    switch (date.kind) {
        case PosixDate::Kind::kMonthWeekDay:
            month = date.month;
            day = RelativeTransitionDay(year, date.month, date.week, date.weekday);
            break;
        // J60 is 1 March in every year: a leap year starts with 60 days, and taking off 31 and 29
        // leaves 0 in March.
        case PosixDate::Kind::kJulianNoLeap:
            // 29 February is never counted.
            days_into_year = date.day - 1 + (IsLeapYear(year) && date.day >= 60 ? 1 : 0);
            break;
        // Counts from 0 and includes 29 February. Day 365 of a common year runs through all twelve
        // months in the loop below and becomes 1 January of the next year.
        case PosixDate::Kind::kDayOfYear:
            days_into_year = date.day;
            break;
    }
    while (days_into_year >= DaysInMonth(month, year)) {
        days_into_year -= DaysInMonth(month, year);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    DateTime midnight;
    midnight.SetDayMonthYear(day + days_into_year, month, year);
    DateTime span;
    // The span is negated because it is then subtracted: a positive transition time moves forward
    // from midnight and a negative one back into the day before.
    span.SetTimeFromHundredths(-date.seconds * 100);
    return midnight.SubtractTime(span);
}

// The relative form carries only an hour, as TransitionIn reads nothing finer from it. Other dates
// become absolute and hold for the given year only: "M3.5.0/-1" in 2024 is 31 March less one hour,
// so 30 March 23:00.
SystemTime ToSystemTime(const PosixDate& date, int32_t year) {
    SystemTime st;
    bool whole_hour =
        date.seconds >= 0 && date.seconds < kSecondsPerDay && date.seconds % kSecondsPerHour == 0;
    if (date.kind == PosixDate::Kind::kMonthWeekDay && whole_hour) {
        // The year is left unset, since TransitionIn treats a date as relative only when its year
        // is 0.
        st.month = static_cast<uint16_t>(date.month);
        st.day = static_cast<uint16_t>(date.week);
        st.day_of_week = static_cast<uint16_t>(date.weekday);
        st.hour = static_cast<uint16_t>(date.seconds / kSecondsPerHour);
        return st;
    }
    DateTime moment = TransitionMoment(date, year);
    st.year = static_cast<uint16_t>(moment.Year());
    st.month = static_cast<uint16_t>(moment.Month());
    st.day = static_cast<uint16_t>(moment.Day());
    st.day_of_week = static_cast<uint16_t>(moment.DayOfWeek());
    // time() packs the clock as decimal digits, HHMMSS and two for hundredths: 23301500 splits
    // into 23, 30 and 15.
    st.hour = static_cast<uint16_t>(moment.time() / 1000000);
    st.minute = static_cast<uint16_t>(moment.time() / 10000 % 100);
    st.second = static_cast<uint16_t>(moment.time() / 100 % 100);
    return st;
}

// The bias holds whole minutes, so odd seconds are dropped towards zero.
TimeZoneRule FixedRule(int32_t seconds_west) {
    TimeZoneRule rule;
    rule.bias = seconds_west / 60;
    return rule;
}

// ---- Zone files ----

class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    size_t Remaining() const { return data_.size() - pos_; }

    // The 64-bit count is compared before pos_ moves, so pos_ never passes the end and Remaining
    // cannot wrap.
    bool Skip(uint64_t n) {
        if (n > Remaining()) {
            return false;
        }
        pos_ += n;
        return true;
    }

    bool ReadU32(uint32_t* value) {
        if (Remaining() < 4) {
            return false;
        }
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            *value = (*value << 8) | static_cast<unsigned char>(data_[pos_++]);
        }
        return true;
    }

    std::string_view Rest() const { return data_.substr(pos_); }
    // The offset counts from the current position, which stays put. A start beyond the data makes
    // substr throw and a long n is cut, so callers check the size first.
    std::string_view At(uint64_t offset, uint64_t n) const {
        return data_.substr(pos_ + offset, n);
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

// Going through unsigned keeps the shifts defined, and the final cast restores the sign: FF FF B9
// B0 is -18000.
int32_t BigEndian32(std::string_view bytes) {
    uint32_t value = 0;
    for (char c : bytes.substr(0, 4)) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return static_cast<int32_t>(value);
}

struct TzifHeader {
    char version = 0;
    uint32_t isutcnt = 0;
    uint32_t isstdcnt = 0;
    uint32_t leapcnt = 0;
    uint32_t timecnt = 0;
    uint32_t typecnt = 0;
    uint32_t charcnt = 0;
};

bool ReadHeader(ByteReader* reader, TzifHeader* header) {
    // Data shorter than four bytes gives a shorter view, which fails the comparison.
    std::string_view magic = reader->At(0, 4);
    if (magic != "TZif" || reader->Remaining() < 20) {
        return false;
    }
    header->version = reader->At(4, 1)[0];
    // Passes the four magic bytes, the version and 15 reserved bytes, to reach the six counts.
    reader->Skip(20);
    // At least one type is required because ReadBlock falls back on type 0 when there are no
    // transitions.
    return reader->ReadU32(&header->isutcnt) && reader->ReadU32(&header->isstdcnt) &&
           reader->ReadU32(&header->leapcnt) && reader->ReadU32(&header->timecnt) &&
           reader->ReadU32(&header->typecnt) && reader->ReadU32(&header->charcnt) &&
           header->typecnt >= 1 && (header->isutcnt == 0 || header->isutcnt == header->typecnt) &&
           (header->isstdcnt == 0 || header->isstdcnt == header->typecnt);
}

// RFC 8536 bounds a local time type's UTC offset to more than -25 and less than 26 hours; the
// zone arithmetic relies on that, so a file with an offset beyond is not read.
constexpr int32_t kMinUtcOffset = -89999;
constexpr int32_t kMaxUtcOffset = 93599;

// The caller must have checked that the type records fit. Each takes six bytes, of which the first
// four are the offset.
bool AllOffsetsInRange(const ByteReader& reader, uint64_t types_at, uint32_t typecnt) {
    for (uint64_t type = 0; type < typecnt; ++type) {
        const int32_t utoff = BigEndian32(reader.At(types_at + type * 6, 4));
        if (utoff < kMinUtcOffset || utoff > kMaxUtcOffset) {
            return false;
        }
    }
    return true;
}

// Reads one data block and gives the UTC offset (seconds east) of the type in force after the
// last transition, or of the first type when there is none.
bool ReadBlock(ByteReader* reader, const TzifHeader& header, int time_size, int32_t* utoff) {
    // 64-bit sums keep large counts from wrapping past the size check. With 4-byte times, two
    // transitions, two types and eight name bytes, the types begin at 10 and the block is 10 + 12
    // + 8 = 30 bytes long.
    uint64_t times = uint64_t{header.timecnt} * time_size;
    uint64_t indexes_at = times;
    uint64_t types_at = indexes_at + header.timecnt;
    uint64_t size = types_at + uint64_t{header.typecnt} * 6 + header.charcnt +
                    uint64_t{header.leapcnt} * (time_size + 4) + header.isstdcnt + header.isutcnt;
    // The size test must stay first, since AllOffsetsInRange reads the records without checking.
    if (size > reader->Remaining() || !AllOffsetsInRange(*reader, types_at, header.typecnt)) {
        return false;
    }
    uint32_t type = 0;
    if (header.timecnt > 0) {
        type = static_cast<unsigned char>(reader->At(indexes_at + header.timecnt - 1, 1)[0]);
        // The index comes from the file; one too large would read an offset out of the bytes
        // behind the type records.
        if (type >= header.typecnt) {
            return false;
        }
    }
    *utoff = BigEndian32(reader->At(types_at + uint64_t{type} * 6, 4));
    // Leaves the reader at what follows the block, either the second header or the footer.
    return reader->Skip(size);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    char chunk[4096];
    // The last, partly filled chunk makes read fail but still has a count; the next round reads
    // nothing and ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.append(chunk, static_cast<size_t>(in.gcount()));
        if (data.size() > kMaxZoneFileSize) {
            return std::nullopt;
        }
    }
    // A file that could not be opened never reaches its end, so it is told apart here from an
    // empty one.
    if (!in.eof()) {
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::optional<TimeZoneRule> ZoneRuleFromPosix(std::string_view rule, int32_t year) {
    std::optional<PosixZone> zone = PosixParser(rule).Parse();
    if (!zone) {
        return std::nullopt;
    }
    TimeZoneRule result = FixedRule(zone->std_offset);
    if (zone->has_dst) {
        // Both offsets are whole ones, so the bias is their difference: (14400 - 18000) / 60 =
        // -60.
        result.daylight_bias = (zone->dst_offset - zone->std_offset) / 60;
        result.daylight_date = ToSystemTime(zone->start, year);
        result.standard_date = ToSystemTime(zone->end, year);
    }
    return result;
}

std::optional<TimeZoneRule> ZoneRuleFromTzif(std::string_view data, int32_t year) {
    ByteReader reader(data);
    TzifHeader header;
    int32_t utoff = 0;
    // The first block always has 4-byte times. It is read in later versions as well, to get past
    // it to the second header.
    if (!ReadHeader(&reader, &header) || !ReadBlock(&reader, header, 4, &utoff)) {
        return std::nullopt;
    }
    if (header.version == '\0') {
        // The file counts seconds east of UTC and the rule counts west, hence the sign: 3600
        // becomes a bias of -60.
        return FixedRule(-utoff);
    }
    // Version 2 and later repeat the data with 64-bit times and end with a rule for the times
    // after the last transition.
    if (!ReadHeader(&reader, &header) || !ReadBlock(&reader, header, 8, &utoff)) {
        return std::nullopt;
    }
    std::string_view footer = reader.Rest();
    // The search starts behind the opening newline to find the closing one. On an empty footer it
    // finds nothing and does not throw.
    size_t end = footer.find('\n', 1);
    if (footer.empty() || footer[0] != '\n' || end == std::string_view::npos) {
        return std::nullopt;
    }
    footer = footer.substr(1, end - 1);
    // No rule text means no further changes, so the offset of the last transition's type stands.
    if (footer.empty()) {
        return FixedRule(-utoff);
    }
    return ZoneRuleFromPosix(footer, year);
}

std::optional<TimeZoneRule> ZoneRuleFromSetting(std::string_view tz, int32_t year) {
    if (tz.empty()) {
        return TimeZoneRule{};
    }
    // A leading colon says that the rest names a file, so it is never tried as rule text.
    bool names_file = tz.front() == ':';
    if (names_file) {
        tz.remove_prefix(1);
    }
    std::string path(tz);
    // "Europe/Berlin" becomes "/usr/share/zoneinfo/Europe/Berlin" unless TZDIR names another
    // directory.
    if (!path.empty() && path.front() != '/') {
        const char* dir = std::getenv("TZDIR");
        path =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + path;
    }
    // A file that can be read settles the matter: if its contents are malformed the answer is no
    // value, even where the setting would parse as rule text.
    if (std::optional<std::string> data = ReadSmallFile(path)) {
        return ZoneRuleFromTzif(*data, year);
    }
    if (names_file) {
        return std::nullopt;
    }
    return ZoneRuleFromPosix(tz, year);
}

TimeZoneRule LocalZoneRule(int32_t year) {
    // An unset TZ means the system's zone file, while a TZ set to the empty text gives the
    // zero-bias rule.
    const char* tz = std::getenv("TZ");
    return ZoneRuleFromSetting(tz != nullptr ? tz : ":/etc/localtime", year)
        .value_or(TimeZoneRule{});
}

}  // namespace torvex
