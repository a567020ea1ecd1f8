// Date and time values and the format-driven parser; see datetime.h for the contract.
#include "store/datetime.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <string>

#include "logging/log.h"
#include "platform/clock.h"
#include "util/c_boundary.h"
#include "util/strings.h"

namespace {

// Indexed like tm_wday (0 is Sunday) and tm_mon (0 is January), so the index ReadName returns goes
// straight into the calendar field.
const char *const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char *const kDayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char *const kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Formats into a stack buffer and returns a malloc'd copy, or whatever AllocCopyString leaves in
// copy (which starts null) when copying fails.
char *NewString(const char *format, ...) {
    char buffer[64];  // the longest form, with 16-bit year and 8-bit fields, needs 20
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    char *copy = nullptr;
    AllocCopyString(&copy, buffer);
    return copy;
}

// The C locale's blank set: space plus tab, newline, vertical tab, form feed and carriage return.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// ASCII-only lowercasing, so names match in any case without locale state.
char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Whether name is a case-insensitive prefix of text.
bool MatchesPrefix(const char *text, const char *name) {
    // Fails as soon as text ends before name does, so a short text is never read past its
    // terminator.
    for (; *name != '\0'; ++name, ++text) {
        if (*text == '\0' || Fold(*text) != Fold(*name)) return false;
    }
    return true;
}

// Index of the first name (full before abbreviated) that prefixes *text; consumes it.
int ReadName(const char **text, const char *const *full, const char *const *abbreviated,
             int count) {
    // Lower indices are tried first, and at each index the full name before the abbreviation: with
    // "Tuesday," the full name matches at index 2 and all seven letters are consumed, where "Tue"
    // first would leave "sday,".
    for (int i = 0; i < count; ++i) {
        for (const char *name : {full[i], abbreviated[i]}) {
            if (MatchesPrefix(*text, name)) {
                *text += strlen(name);
                return i;
            }
        }
    }
    return -1;
}

// Reads a number in [low, high]: a digit first, then digits while the value times ten
// stays within high and no more digits than high has. Never overflows.
bool ReadNumber(const char **text, int *out, int low, int high) {
    // Nothing is consumed unless the whole read succeeds: p advances locally and *text moves only
    // after the range check.
    const char *p = *text;
    if (!IsDigit(*p)) return false;
    int value = 0;
    // digitsLeft loses one decimal digit per digit read, capping the count at the digits of high;
    // with high 9999 it goes 999, 99, 9, 0, stopping after four digits.
    int digitsLeft = high;
    do {
        value = value * 10 + (*p++ - '0');
        digitsLeft /= 10;
    } while (value * 10 <= high && digitsLeft > 0 && IsDigit(*p));
    if (value < low || value > high) return false;
    *out = value;
    *text = p;
    return true;
}

// The century and the two-digit year combine whichever comes first.
struct YearParts {
    // -1 means not seen yet; one record is shared through a whole parse, nested expansions
    // included, so %C and %y combine whatever their order.
    int century = -1;
    int twoDigitYear = -1;
};

// Walks format once, consuming text as it goes, and returns the first unconsumed text character or
// null at the first mismatch; composite directives recurse with the same calendar and year, so
// fields they set stay set even when the outer parse later fails.
const char *Parse(const char *text, const char *format, struct tm *calendar, YearParts *year) {
    while (*format != '\0') {
        char c = *format++;
        // A blank in the format matches any run of blanks in the text, including none.
        if (IsSpace(c)) {
            while (IsSpace(*text)) ++text;
            continue;
        }
        if (c != '%') {
            // Any other format character must match the text exactly, case included.
            if (*text != c) return nullptr;
            ++text;
            continue;
        }
        char modifier = 0;
        // An E or O modifier is taken here and checked per directive below.
        if (*format == 'E' || *format == 'O') modifier = *format++;
        c = *format;
        // A format ending in '%' or in a modifier fails instead of reading past its terminator.
        if (c == '\0') return nullptr;
        ++format;
        // Which modifiers each directive accepts; any other pairing is an error.
        auto allows = [modifier](const char *accepted) {
            return modifier == 0 || strchr(accepted, modifier) != nullptr;
        };
        int value = 0;
        switch (c) {
            case '%':
                if (modifier != 0 || *text != '%') return nullptr;
                ++text;
                break;
            case 'A':
            case 'a':
                if (modifier != 0) return nullptr;
                value = ReadName(&text, kDayNames, kDayAbbreviations, 7);
                if (value < 0) return nullptr;
                calendar->tm_wday = value;
                break;
            case 'B':
            case 'b':
            case 'h':
                if (modifier != 0) return nullptr;
                value = ReadName(&text, kMonthNames, kMonthAbbreviations, 12);
                if (value < 0) return nullptr;
                calendar->tm_mon = value;
                break;
            case 'C':
                if (!allows("E") || !ReadNumber(&text, &value, 0, 99)) return nullptr;
                year->century = value;
                // Century 20 after a %y that gave 24 makes 2024, tm_year 124; without a two-digit
                // year yet it makes 2000, and a later %y adds its years to this century.
                calendar->tm_year =
                    value * 100 + (year->twoDigitYear >= 0 ? year->twoDigitYear : 0) - 1900;
                break;
            case 'c':
                // Composite directives parse their expansion in place and carry on from where it
                // stopped.
                if (!allows("E") || (text = Parse(text, "%x %X", calendar, year)) == nullptr) {
                    return nullptr;
                }
                break;
            case 'D':
            case 'x':
                if (!allows(c == 'x' ? "E" : "") ||
                    (text = Parse(text, "%m/%d/%y", calendar, year)) == nullptr) {
                    return nullptr;
                }
                break;
            case 'd':
            case 'e':
                if (!allows("O") || !ReadNumber(&text, &value, 1, 31)) return nullptr;
                calendar->tm_mday = value;
                break;
            case 'H':
            case 'k':
                if (!allows(c == 'H' ? "O" : "") || !ReadNumber(&text, &value, 0, 23)) {
                    return nullptr;
                }
                calendar->tm_hour = value;
                break;
            case 'I':
            case 'l':
                if (!allows(c == 'I' ? "O" : "") || !ReadNumber(&text, &value, 1, 12)) {
                    return nullptr;
                }
                // An hour of 12 on the 12-hour clock is stored as 0, so %p can add 12 for PM: 12
                // AM becomes hour 0 and 12 PM hour 12.
                calendar->tm_hour = value == 12 ? 0 : value;
                break;
            case 'j':
                if (modifier != 0 || !ReadNumber(&text, &value, 1, 366)) return nullptr;
                calendar->tm_yday = value - 1;
                break;
            case 'M':
                if (!allows("O") || !ReadNumber(&text, &value, 0, 59)) return nullptr;
                calendar->tm_min = value;
                break;
            case 'm':
                if (!allows("O") || !ReadNumber(&text, &value, 1, 12)) return nullptr;
                calendar->tm_mon = value - 1;
                break;
            case 'n':
            case 't':
                if (modifier != 0) return nullptr;
                while (IsSpace(*text)) ++text;
                break;
            case 'p':
                // The meridian word must be all that is left of the text.
                if (modifier != 0 || calendar->tm_hour > 11) return nullptr;
                if (StrCompareNoCase(text, "PM") == 0) {
                    calendar->tm_hour += 12;
                } else if (StrCompareNoCase(text, "AM") != 0) {
                    return nullptr;
                }
                // Both meridian words are two letters long.
                text += 2;
                break;
            case 'R':
            case 'r':
            case 'T':
            case 'X': {
                // %R is hour and minute, %r the 12-hour form with seconds and meridian, %T and %X
                // the 24-hour form with seconds.
                const char *expansion = c == 'R' ? "%H:%M" : c == 'r' ? "%I:%M:%S %p" : "%H:%M:%S";
                if (!allows(c == 'X' ? "E" : "") ||
                    (text = Parse(text, expansion, calendar, year)) == nullptr) {
                    return nullptr;
                }
                break;
            }
            case 'S':
                // The upper bound of 61 leaves room for leap seconds.
                if (!allows("O") || !ReadNumber(&text, &value, 0, 61)) return nullptr;
                calendar->tm_sec = value;
                break;
            case 'U':
            case 'W':
                // Week numbers are read and range-checked but stored nowhere.
                if (!allows("O") || !ReadNumber(&text, &value, 0, 53)) return nullptr;
                break;
            case 'w':
                if (!allows("O") || !ReadNumber(&text, &value, 0, 6)) return nullptr;
                calendar->tm_wday = value;
                break;
            case 'Y':
                if (!allows("E") || !ReadNumber(&text, &value, 0, 9999)) return nullptr;
                calendar->tm_year = value - 1900;
                break;
            case 'y':
                if (!allows("EO") || !ReadNumber(&text, &value, 0, 99)) return nullptr;
                year->twoDigitYear = value;
                if (year->century >= 0) {
                    value += year->century * 100;
                } else {
                    // Without a century, 0 to 68 fall in the 2000s and 69 to 99 in the 1900s: "24"
                    // gives 2024 and "85" gives 1985; after %C read 19, "24" gives 1924.
                    value += value <= 68 ? 2000 : 1900;
                }
                calendar->tm_year = value - 1900;
                break;
            default:
                return nullptr;
        }
    }
    return text;
}

// Scans text into six numbers the way the conversions read it; 0 for text with neither
// "-" nor ":". Returns 1 for date and time, 2 for a date only, 3 for a time only.
int ScanDateTime(const char *text, int fields[6]) {
    // The kind depends only on whether '-' or ':' occurs anywhere in text, not on where.
    bool hasDate = strchr(text, '-') != nullptr;
    bool hasTime = strchr(text, ':') != nullptr;
    if (hasDate && hasTime) {
        ScanText(text, "%d-%d-%d %d:%d:%d", &fields[0], &fields[1], &fields[2], &fields[3],
                 &fields[4], &fields[5]);
        return 1;
    }
    if (hasDate) {
        ScanText(text, "%d-%d-%d", &fields[0], &fields[1], &fields[2]);
        return 2;
    }
    if (hasTime) {
        ScanText(text, "%d:%d:%d", &fields[3], &fields[4], &fields[5]);
        return 3;
    }
    return 0;
}

VelDateTime *NewDateTime(VelDate *date, VelTime *time) {
    // Takes ownership of both parts: on allocation failure it frees them, so callers must not free
    // them again.
    VelDateTime *dateTime = static_cast<VelDateTime *>(calloc(1, sizeof(VelDateTime)));
    if (dateTime == nullptr) {
        free(date);
        free(time);
        return nullptr;
    }
    dateTime->date = date;
    dateTime->time = time;
    return dateTime;
}

bool HasBothParts(const VelDateTime *value) {
    return value != nullptr && value->date != nullptr && value->time != nullptr;
}

// Adds (or subtracts) amount units through the calendar: render, parse, move the fields,
// let mktime carry them into a proper date, write back.
VelDateTime *Shift(VelDateTime *dateTime, unsigned int amount, int unit, bool add) {
    // Both parts are needed because the value is round-tripped through the full date and time
    // text.
    if (!HasBothParts(dateTime)) {
        LogError("Date arithmetic needs a value with a date and a time\n");
        return nullptr;
    }
    // Rendering then parsing back with the same layout yields a struct tm; a field that will not
    // parse back, such as month 0 (rendered "00", below the minimum of 1 for %m), makes the call
    // fail with the value unchanged.
    char *text = VelDateTimeToString(dateTime);
    if (text == nullptr) return nullptr;
    struct tm calendar {};
    bool parsed = ParseDateTimeText(text, "%Y-%m-%d %H:%M:%S", &calendar) != nullptr;
    if (!parsed) LogError("Date arithmetic cannot read the value %s\n", text);
    free(text);
    if (!parsed) return nullptr;

    long long seconds = 0, days = 0, months = 0;
    switch (unit) {
        case VEL_UNIT_NANOSECONDS:
            // Units below a second are truncated to whole seconds: 1500 milliseconds moves the
            // value by 1 second, 999 by none.
            seconds = amount / 1000000000u;
            break;
        case VEL_UNIT_MICROSECONDS:
            seconds = amount / 1000000u;
            break;
        case VEL_UNIT_MILLISECONDS:
            seconds = amount / 1000u;
            break;
        case VEL_UNIT_SECONDS:
            seconds = amount;
            break;
        case VEL_UNIT_MINUTES:
            seconds = amount * 60LL;
            break;
        case VEL_UNIT_HOURS:
            seconds = amount * 3600LL;
            break;
        case VEL_UNIT_DAYS:
            days = amount;
            break;
        case VEL_UNIT_WEEKS:
            days = amount * 7LL;
            break;
        case VEL_UNIT_MONTHS:
            months = amount;
            break;
        default:
            // An unknown unit returns the value untouched rather than null.
            return dateTime;
    }
    // Whole days go to the day of month so that no field overflows an int on the way.
    days += seconds / 86400;
    // For 90000 seconds, days gains 1 and 3600 seconds remain for tm_sec.
    seconds %= 86400;
    // Subtraction negates all three amounts, leaving mktime to borrow across fields just as it
    // carries.
    if (!add) {
        seconds = -seconds;
        days = -days;
        months = -months;
    }
    long long second = calendar.tm_sec + seconds;
    long long dayOfMonth = calendar.tm_mday + days;
    long long month = calendar.tm_mon + months;
    // Only the two fields that can grow without bound are checked; seconds stay under a day plus
    // tm_sec and fit an int.
    if (dayOfMonth < INT_MIN || dayOfMonth > INT_MAX || month < INT_MIN || month > INT_MAX) {
        LogError("Date arithmetic result is out of range\n");
        return nullptr;
    }
    calendar.tm_sec = int(second);
    calendar.tm_mday = int(dayOfMonth);
    calendar.tm_mon = int(month);
    calendar.tm_isdst = -1;  // let the normaliser decide daylight saving for the new date
    calendar.tm_yday = -1;   // set by mktime only when it succeeds
    // mktime normalises out-of-range fields in place, so January 31 plus one month (tm_mon 1,
    // tm_mday 31) comes back as March 2 or 3.
    time_t normalised = mktime(&calendar);
    long long year = calendar.tm_year + 1900LL;
    // A return of -1 is also a valid time one second before the epoch, so failure is told by
    // tm_yday still holding the -1 set above; the year must also fit the 16-bit field of VelDate.
    if ((normalised == time_t(-1) && calendar.tm_yday == -1) || year < INT16_MIN ||
        year > INT16_MAX) {
        LogError("Date arithmetic result is out of range\n");
        return nullptr;
    }
    // The value is changed in place only after every check has passed.
    dateTime->date->year = int16_t(year);
    dateTime->date->month = uint8_t(calendar.tm_mon + 1);
    dateTime->date->day = uint8_t(calendar.tm_mday);
    dateTime->time->hour = uint8_t(calendar.tm_hour);
    dateTime->time->minute = uint8_t(calendar.tm_min);
    dateTime->time->second = uint8_t(calendar.tm_sec);
    return dateTime;
}

}  // namespace

extern "C" {

VelDate *CreateVelDate(int year, int month, int day) try {
    VelDate *date = static_cast<VelDate *>(malloc(sizeof(VelDate)));
    if (date == nullptr) {
        LogError("VelDate creation failed");
        return nullptr;
    }
    // No range check: a month of 13 or a day of 0 is stored as given.
    date->year = int16_t(year);
    date->month = uint8_t(month);
    date->day = uint8_t(day);
    return date;
}
KV_C_BOUNDARY(nullptr)

VelTime *CreateVelTime(int hour, int minute, int second) try {
    VelTime *time = static_cast<VelTime *>(malloc(sizeof(VelTime)));
    if (time == nullptr) {
        LogError("VelTime creation failed");
        return nullptr;
    }
    time->hour = uint8_t(hour);
    time->minute = uint8_t(minute);
    time->second = uint8_t(second);
    return time;
}
KV_C_BOUNDARY(nullptr)

VelDateTime *CreateVelDateTime(int year, int month, int day, int hour, int minute, int second) try {
    return CreateVelGenDateTime(year, month, day, hour, minute, second, 0, 0, 0);
}
KV_C_BOUNDARY(nullptr)

VelDateTime *CreateVelGenDateTime(int year, int month, int day, int hour, int minute, int second,
                                  uint8_t extra1, uint8_t extra2, uint8_t extra3) try {
    VelDate *date = CreateVelDate(year, month, day);
    VelTime *time = date != nullptr ? CreateVelTime(hour, minute, second) : nullptr;
    VelDateTime *dateTime = time != nullptr ? NewDateTime(date, time) : nullptr;
    if (dateTime == nullptr) {
        // NewDateTime frees both parts when it fails, so date is freed here only when the time was
        // never made; free of a null date is harmless.
        if (time == nullptr) free(date);
        LogError("VelDateTime creation failed");
        return nullptr;
    }
    dateTime->extra1 = extra1;
    dateTime->extra2 = extra2;
    dateTime->extra3 = extra3;
    return dateTime;
}
KV_C_BOUNDARY(nullptr)

void FreeVelDateTime(VelDateTime *dateTime) try {
    if (dateTime == nullptr) return;
    free(dateTime->date);
    free(dateTime->time);
    free(dateTime);
}
KV_C_BOUNDARY_VOID

char *VelDateToString(const VelDate *date) try {
    LogTrace("@@@ Inside VelDateToString @@@\n");
    if (date == nullptr) return nullptr;
    return NewString("%04d-%02d-%02d", date->year, date->month, date->day);
}
KV_C_BOUNDARY(nullptr)

char *VelTimeToString(const VelTime *time) try {
    LogTrace("@@@ Inside VelTimeToString @@@\n");
    if (time == nullptr) return nullptr;
    return NewString("%02d:%02d:%02d", time->hour, time->minute, time->second);
}
KV_C_BOUNDARY(nullptr)

char *VelDateTimeToString(const VelDateTime *dateTime) try {
    LogTrace("@@@ Inside VelDateTimeToString @@@\n");
    if (dateTime == nullptr) return nullptr;
    const VelDate *d = dateTime->date;
    const VelTime *t = dateTime->time;
    if (d != nullptr && t != nullptr) {
        return NewString("%04d-%02d-%02d %02d:%02d:%02d", d->year, d->month, d->day, t->hour,
                         t->minute, t->second);
    }
    // With one part missing the text is that part's form alone, so the result can be a bare date
    // or a bare time.
    if (t != nullptr) return VelTimeToString(t);
    if (d != nullptr) return VelDateToString(d);
    return nullptr;
}
KV_C_BOUNDARY(nullptr)

VelDateTime *ConvertStringToVelDateTime(const char *text) try {
    LogTrace("@@@ Inside ConvertStringToVelDateTime @@@\n");
    if (text == nullptr) {
        LogError("datetimeStr NULL \n");
        return nullptr;
    }
    // Fields default to 0, so a time-only text such as "12:30:00" still builds both parts, with
    // date fields year 0, month 0, day 0.
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (ScanDateTime(text, f) == 0) return nullptr;
    return CreateVelDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
}
KV_C_BOUNDARY(nullptr)

VelGenDateTime *ConvertStringToVelGenDateTime(const char *text) try {
    LogTrace("@@@ Inside ConvertStringToVelGenDateTime @@@\n");
    if (text == nullptr) {
        LogError("datetimeStr NULL \n");
        return nullptr;
    }
    int f[6] = {0, 0, 0, 0, 0, 0};
    int kind = ScanDateTime(text, f);
    if (kind == 0) {
        LogError("The String is not a datetimeStr \n");
        return nullptr;
    }
    if (kind == 1) return CreateVelDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
    // Only the part matching the kind is made; the other stays null in the record.
    VelDate *date = kind == 2 ? CreateVelDate(f[0], f[1], f[2]) : nullptr;
    VelTime *time = kind == 3 ? CreateVelTime(f[3], f[4], f[5]) : nullptr;
    // Null here means the one part's allocation failed, already logged by its creator.
    if (date == nullptr && time == nullptr) return nullptr;
    VelDateTime *dateTime = NewDateTime(date, time);
    if (dateTime == nullptr) LogError("VelDateTime creation failed");
    return dateTime;
}
KV_C_BOUNDARY(nullptr)

void *ConvertStringToVelDateTimePart(const char *text) try {
    LogTrace("@@@ Inside ConvertStringToVelDateTimePart @@@\n");
    if (text == nullptr) {
        LogError("datetimeStr NULL \n");
        return nullptr;
    }
    int f[6] = {0, 0, 0, 0, 0, 0};
    // VelDate and VelTime come back bare, to be released with free(); only the date-and-time case
    // needs FreeVelDateTime.
    switch (ScanDateTime(text, f)) {
        case 1:
            return CreateVelDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
        case 2:
            return CreateVelDate(f[0], f[1], f[2]);
        case 3:
            return CreateVelTime(f[3], f[4], f[5]);
        default:
            return nullptr;
    }
}
KV_C_BOUNDARY(nullptr)

VelDateTime *GetCurrentVelDateTime(void) try {
    LogTrace("@@@ Inside GetCurrentVelDateTime @@@\n");
    time_t now = time(nullptr);
    struct tm local {};
    if (!PlatLocalTime(&now, &local)) {
        LogError("Local time conversion failed\n");
        return nullptr;
    }
    // calloc leaves both parts null, so FreeVelDateTime can release a half-built record on either
    // later failure.
    VelDateTime *dateTime = static_cast<VelDateTime *>(calloc(1, sizeof(VelDateTime)));
    if (dateTime == nullptr) {
        LogError("MEMORY ALLOCATION FAILURE FOR dateTimePtr");
        return nullptr;
    }
    // struct tm counts years from 1900 and months from 0, while VelDate holds the full year and
    // months 1 to 12.
    dateTime->date = CreateVelDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (dateTime->date == nullptr) {
        LogError("CreateVelDate Failed");
        FreeVelDateTime(dateTime);
        return nullptr;
    }
    dateTime->time = CreateVelTime(local.tm_hour, local.tm_min, local.tm_sec);
    if (dateTime->time == nullptr) {
        LogError("CreateVelTime Failed");
        FreeVelDateTime(dateTime);
        return nullptr;
    }
    return dateTime;
}
KV_C_BOUNDARY(nullptr)

int CompareVelDateTime(const VelDateTime *first, const VelDateTime *second) try {
    // A value lacking a part compares as not later, the same 0 as for equal values.
    if (!HasBothParts(first) || !HasBothParts(second)) return 0;
    const int a[] = {first->date->year, first->date->month,  first->date->day,
                     first->time->hour, first->time->minute, first->time->second};
    const int b[] = {second->date->year, second->date->month,  second->date->day,
                     second->time->hour, second->time->minute, second->time->second};
    // Fields are compared most significant first and the first difference decides: 2024-03-01
    // against 2024-02-28 differs at the month, 3 above 2, giving 1.
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
    }
    return 0;
}
KV_C_BOUNDARY(0)

VelDateTime *AddToVelDateTime(VelDateTime *dateTime, unsigned int amount, int unit) try {
    return Shift(dateTime, amount, unit, true);
}
KV_C_BOUNDARY(nullptr)

VelDateTime *SubtractFromVelDateTime(VelDateTime *dateTime, unsigned int amount, int unit) try {
    return Shift(dateTime, amount, unit, false);
}
KV_C_BOUNDARY(nullptr)

char *ParseDateTimeText(const char *text, const char *format, struct tm *calendar) try {
    if (text == nullptr || format == nullptr || calendar == nullptr) return nullptr;
    YearParts year;
    // A fresh YearParts per call, so a century or two-digit year never carries over between calls;
    // the const_cast only restores the strptime-style return type.
    return const_cast<char *>(Parse(text, format, calendar, &year));
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
