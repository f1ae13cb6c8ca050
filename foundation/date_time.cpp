#include "foundation/date_time.h"

#include <chrono>

namespace torvex {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

// Gregorian day number with months counted from March, so that the leap day ends a year. Only
// differences of day numbers mean anything.
int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
    if (month > 2) {
        month -= 3;
    } else {
        month += 9;
        year -= 1;
    }
    int64_t century = FloorDiv(year, 100);
    int64_t year_of_century = year - 100 * century;
    return FloorDiv(146097 * century, 4) + FloorDiv(1461 * year_of_century, 4) +
           FloorDiv(153 * month + 2, 5) + day;
}

int32_t DateFromDayNumber(int64_t number) {
    int64_t j = 4 * number - 1;
    int64_t century = FloorDiv(j, 146097);
    j -= 146097 * century;
    int64_t d = FloorDiv(j, 4);
    j = FloorDiv(4 * d + 3, 1461);
    d = 4 * d + 3 - 1461 * j;
    d = FloorDiv(d + 4, 4);
    int64_t month = FloorDiv(5 * d - 3, 153);
    d = 5 * d - 3 - 153 * month;
    int64_t day = FloorDiv(d + 5, 5);
    int64_t year = 100 * century + j;
    if (month < 10) {
        month += 3;
    } else {
        month -= 9;
        year += 1;
    }
    return static_cast<int32_t>(year * 10000 + month * 100 + day);
}

int64_t ToHundredths(int32_t time) {
    // Truncating division keeps the groups of a negative span negative together.
    int64_t t = time;
    return t / 1000000 * 360000 + t / 10000 % 100 * 6000 + t / 100 % 100 * 100 + t % 100;
}

int32_t PackTime(int64_t hundredths) {
    int64_t hours = hundredths / 360000;
    int64_t rest = hundredths % 360000;
    return static_cast<int32_t>(hours * 1000000 + rest / 6000 * 10000 + rest % 6000 / 100 * 100 +
                                rest % 100);
}

}  // namespace

SystemTime GetLocalTime() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    SystemTime st;
    st.year = static_cast<uint16_t>(local.tm_year + 1900);
    st.month = static_cast<uint16_t>(local.tm_mon + 1);
    st.day_of_week = static_cast<uint16_t>(local.tm_wday);
    st.day = static_cast<uint16_t>(local.tm_mday);
    st.hour = static_cast<uint16_t>(local.tm_hour);
    st.minute = static_cast<uint16_t>(local.tm_min);
    st.second = static_cast<uint16_t>(local.tm_sec);
    st.milliseconds = static_cast<uint16_t>(millis.count());
    return st;
}

int32_t DaysInMonth(int32_t month, int32_t year) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

void DateTime::SetDate(const SystemTime& st) {
    SetDayMonthYear(st.day, st.month, st.year);
}

void DateTime::SetDayMonthYear(int32_t day, int32_t month, int32_t year) {
    date_ = year * 10000 + month * 100 + day;
}

void DateTime::SetYear(int32_t year) {
    date_ = date_ - Year() * 10000 + year * 10000;
}

int32_t DateTime::DayOfWeek() const {
    int64_t year = Year();
    int64_t month = Month();
    if (month < 3) {
        month += 10;
        year -= 1;
    } else {
        month -= 2;
    }
    int64_t century = year / 100;
    int64_t y = year % 100;
    return static_cast<int32_t>(
        FloorMod(Day() + (13 * month - 1) / 5 + y + y / 4 + century / 4 - 2 * century + 77, 7));
}

void DateTime::GetFields(std::tm* tm) const {
    tm->tm_year = Year() - 1900;
    tm->tm_mon = Month() - 1;
    tm->tm_mday = Day();
    tm->tm_wday = DayOfWeek();
    tm->tm_yday = static_cast<int>(DayNumber(Year(), Month(), Day()) - DayNumber(Year(), 1, 1));
    tm->tm_isdst = -1;
}

void DateTime::SetTimeOfDay(const SystemTime& st) {
    SetTime(st.hour, st.minute, st.second, st.milliseconds / 10);
}

void DateTime::SetTime(int32_t hour, int32_t minute, int32_t second, int32_t hundredths) {
    time_ = hour * 1000000 + minute * 10000 + second * 100 + hundredths;
}

void DateTime::SetTimeFromHundredths(int32_t total, int32_t* day_carry) {
    if (day_carry == nullptr) {
        time_ = PackTime(total);
        return;
    }
    int64_t days = FloorDiv(total, kHundredthsPerDay);
    *day_carry = static_cast<int32_t>(days);
    time_ = PackTime(total - days * kHundredthsPerDay);
}

bool DateTime::IsBefore(const DateTime& other) const {
    return date_ < other.date_ || (date_ == other.date_ && time_ < other.time_);
}

bool DateTime::IsAfter(const DateTime& other) const {
    return date_ > other.date_ || (date_ == other.date_ && time_ > other.time_);
}

DateTime DateTime::SubtractTime(const DateTime& span) const {
    int64_t difference = ToHundredths(time_) - ToHundredths(span.time_);
    int64_t days = FloorDiv(difference, kHundredthsPerDay);
    int64_t time_of_day = difference - days * kHundredthsPerDay;
    int32_t date = DateFromDayNumber(DayNumber(Year(), Month(), Day()) + days);
    return DateTime(date, PackTime(time_of_day));
}

}  // namespace torvex
