// Hex, integer, counter and date conversions and the small services beside them; the OID
// and IPv4 conversions live in oid.cpp. See conversions.h for the contract.
#include "util/conversions.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include "logging/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/c_boundary.h"
#include "util/lock.h"
#include "util/strings.h"

namespace {

// Returns the copy only when AllocCopyBytes reports 1; any other result gives null, which every
// caller passes on as its own failure.
char *NewString(const std::string &text) {
    char *copy = nullptr;
    return AllocCopyBytes(&copy, text.data(), text.size()) == 1 ? copy : nullptr;
}

// The value of one hex digit in either case, or -1 for any other character; each caller chooses
// its own fallback: GetHexValue returns the character itself, the other conversions take 0.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Years are scanned as int; the offset to 1900 is taken in 64 bits so that a clamped
// extreme does not overflow.
int YearsSince1900(int year) {
    // Example: year INT_MIN gives INT_MIN - 1900 in 64 bits, which the clamp brings back to
    // INT_MIN.
    return int(std::clamp<long long>(static_cast<long long>(year) - 1900, INT_MIN, INT_MAX));
}

template <typename Map>
char *MapCopy(const char *text, Map map) {
    // A null text gives null, not an empty copy. The map works on a std::string copy, so the
    // caller's text is never changed.
    if (text == nullptr) return nullptr;
    std::string result(text);
    for (char &c : result) c = map(c);
    return NewString(result);
}

}  // namespace

extern "C" {

char GetHexValue(char c) try {
    LogTrace("@@@ Inside GetHexValue @@@\n");
    // Example: 'b' gives 11, 'F' gives 15, and 'z' has no value, so 'z' comes back unchanged.
    int value = HexDigitValue(c);
    return value >= 0 ? char(value) : c;
}
// An exception, even one from the trace line, ends as 0, which cannot be told apart from the digit
// '0'.
KV_C_BOUNDARY(0)

int ConvertToDecimalFromHexa(char c) try {
    LogTrace("@@@ Inside ConvertToDecimalFromHexa @@@\n");
    // The clamp turns -1 into 0, so "not a digit" and "digit 0" give the same result.
    return std::max(HexDigitValue(c), 0);
}
KV_C_BOUNDARY(0)

int ConvertToHexValue(char *text, int length) try {
    LogTrace("@@@ Inside ConvertToHexValue @@@\n");
    // Fewer than two characters cannot make one byte, so nothing is changed.
    if (text == nullptr || length < 2) return 0;
    // Byte i is made from digits 2i and 2i + 1, which lie at or after i: packing in place
    // never overwrites a digit still to be read, so no bounded scratch buffer is needed.
    int bytes = length / 2;
    // An odd length leaves its last digit unread. Example: "4a1" with length 3 gives one byte,
    // 0x4a, in text[0]; the '1' and the digits after the packed bytes stay where they were.
    for (int i = 0; i < bytes; ++i) {
        int high = std::max(HexDigitValue(text[2 * i]), 0);
        int low = std::max(HexDigitValue(text[2 * i + 1]), 0);
        text[i] = char(high << 4 | low);
    }
    return bytes;
}
KV_C_BOUNDARY(0)

void ConvertToStringFromHex(char *out, const unsigned char *bytes, int length) try {
    LogTrace("@@@ Inside ConvertToStringFromHex @@@\n");
    // Each byte becomes two values 0 to 15, high half first. The nulls are checked inside the loop
    // condition, so a null buffer writes nothing and a length of zero or below writes nothing.
    for (int i = 0; out != nullptr && bytes != nullptr && i < length; ++i) {
        out[2 * i] = char(bytes[i] >> 4);
        out[2 * i + 1] = char(bytes[i] & 0x0F);
    }
}
KV_C_BOUNDARY_VOID

char *ToString(const void *value, int length, int kind) try {
    LogTrace("@@@ Inside ToString @@@\n");
    (void)length;
    char *result = nullptr;
    // Kind 0 reads an int through value. Kind 1 looks only at whether value is null, never at what
    // it points to.
    if (kind == 0) {
        if (value == nullptr) return nullptr;
        result = ConvertToStringFromInteger(static_cast<const int *>(value));
    } else if (kind == 1) {
        AllocCopyString(&result, value != nullptr ? "TRUE" : "FALSE");
    } else {
        return nullptr;
    }
    // The ERROR line appears only when an allocation failed. A null value for kind 0 and an
    // unknown kind return null before reaching it.
    if (result == nullptr) LogError("Unable to allocate buffer !!! \n");
    return result;
}
KV_C_BOUNDARY(nullptr)

char *ConvertToStringFromInteger(const int *value) try {
    LogTrace("@@@ Inside ConvertToStringFromInteger @@@\n");
    if (value == nullptr) return nullptr;
    char *text = NewString(std::to_string(*value));
    if (text != nullptr) LogTrace("The string is %s\n", text);
    return text;
}
KV_C_BOUNDARY(nullptr)

char *ConvertToStringFromUnsignedInteger(const uint32_t *value, int *length) try {
    LogTrace("@@@ Inside ConvertToStringFromUnsignedInteger @@@\n");
    if (value == nullptr) return nullptr;
    LogTrace("The value is %d\n", static_cast<int>(*value));
    char *text = NewString(std::to_string(*value));
    if (text == nullptr) return nullptr;
    LogTrace("The string is %s\n", text);
    if (length != nullptr) *length = int(strlen(text));
    return text;
}
KV_C_BOUNDARY(nullptr)

char *Counter64ToString(const Counter64 *counter) try {
    LogTrace("@@@ Inside Counter64ToString @@@\n");
    if (counter == nullptr) return nullptr;
    char *text =
        NewString(std::to_string(ConvertToULongLongFromCounter64(counter->high, counter->low)));
    if (text != nullptr) LogDebug("The String is : %s\n", text);
    return text;
}
KV_C_BOUNDARY(nullptr)

unsigned long long ConvertToULongLongFromCounter64(uint32_t high, uint32_t low) try {
    LogTrace("@@@ Inside ConvertToULongLongFromCounter64 @@@\n");
    // Example: high 1 and low 2 give 4294967298. ConvertToCounter64FromULongLong splits that value
    // back into the same two words.
    return static_cast<unsigned long long>(high) << 32 | low;
}
KV_C_BOUNDARY(0)

Counter64 ConvertToCounter64FromULongLong(unsigned long long value) try {
    LogTrace("@@@ Inside ConvertToCounter64FromULongLong @@@\n");
    return Counter64{uint32_t(value >> 32), uint32_t(value & 0xFFFFFFFFu)};
}
KV_C_BOUNDARY(Counter64{})

uint32_t ConvertToCounter64(Counter64 *counter, const unsigned char *bytes, int length) try {
    LogTrace("@@@ Inside ConvertToCounter64 @@@\n");
    Counter64 result{0, 0};
    // Any length outside 1 to 9, or a null input, leaves both words 0.
    if (bytes != nullptr && length >= 1 && length <= 9) {
        if (length == 9) {
            ++bytes;  // the leading zero that keeps a full 64-bit value positive
            --length;
        }
        // The last four octets, or all of them when there are fewer, fill the low word; the octets
        // before them fill the high word. Example: 01 02 03 04 05 gives high 0x01 and low
        // 0x02030405.
        int lowCount = std::min(length, 4);
        for (int i = 0; i < length - lowCount; ++i) result.high = result.high << 8 | bytes[i];
        for (int i = length - lowCount; i < length; ++i) result.low = result.low << 8 | bytes[i];
    }
    if (counter != nullptr) *counter = result;
    return result.low;
}
KV_C_BOUNDARY(0)

char *ConvertToStringFromDateTime(const unsigned char *octets, int *length) try {
    LogTrace("@@@ Inside ConvertToStringFromDateTime @@@\n");
    if (octets == nullptr || length == nullptr) return nullptr;
    // Anything shorter than the form it selects would be read past its end.
    if (*length != 8 && *length < 11) {
        LogError("Invalid DateAndTime length %d\n", *length);
        return nullptr;
    }
    char buffer[96];
    // The year takes two octets, most significant first. Example: octets 0x01 0x00 give 256.
    int year = octets[0] << 8 | octets[1];
    if (*length == 8) {
        snprintf(buffer, sizeof buffer, "%d-%d-%d,%d:%d:%d.%d", year, octets[2], octets[3],
                 octets[4], octets[5], octets[6], octets[7]);
    } else {
        // Octet 8 is printed as a character (%c), the sign of the zone offset, while every other
        // octet is printed as a number.
        snprintf(buffer, sizeof buffer, "%d-%d-%d,%d:%d:%d.%d,%c%d:%d", year, octets[2], octets[3],
                 octets[4], octets[5], octets[6], octets[7], octets[8], octets[9], octets[10]);
    }
    char *text = NewString(buffer);
    if (text == nullptr) return nullptr;
    LogTrace("The retVal is %s\n", text);
    *length = int(strlen(text));
    return text;
}
KV_C_BOUNDARY(nullptr)

unsigned char *ConvertToDateTimeFromString(const char *text, int *length) try {
    LogTrace("@@@ Inside ConvertToDateTimeFromString @@@\n");
    if (text == nullptr) return nullptr;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, deci = 0;
    int utcHours = 0, utcMinutes = 0;
    char direction = 0;
    int fields = ScanText(text, "%d-%d-%d,%d:%d:%d.%d,%c%d:%d", &year, &month, &day, &hour, &minute,
                          &second, &deci, &direction, &utcHours, &utcMinutes);
    // Ten scanned fields give the 11-octet form and seven give the 8-octet form. Any other count,
    // such as a zone sign with no hours after it, gives null.
    int count = fields == 10 ? 11 : fields == 7 ? 8 : 0;
    if (count == 0) return nullptr;
    unsigned char *octets = static_cast<unsigned char *>(calloc(size_t(count), 1));
    if (octets == nullptr) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
    // Each number keeps its low 8 bits, as the octet encoding does.
    const int numbers[] = {year >> 8, year, month,     day,      hour,      minute,
                           second,    deci, direction, utcHours, utcMinutes};
    for (int i = 0; i < count; ++i) {
        // Example: year 300 is stored as 1 (300 >> 8), then 44 (300 & 0xFF).
        octets[i] = static_cast<unsigned char>(numbers[i] & 0xFF);
        LogTrace("%.02x\n", octets[i]);
    }
    if (length != nullptr) *length = count;
    return octets;
}
KV_C_BOUNDARY(nullptr)

int ParseMonth(const char *name) try {
    LogTrace("@@@ Inside ParseMonth @@@\n");
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A null name never enters the loop, so it returns -1. The comparison ignores case, so "jan"
    // and "JAN" both give 0.
    for (int i = 0; name != nullptr && i < 12; ++i) {
        if (StrCompareNoCase(name, kMonths[i]) == 0) return i;
    }
    return -1;
}
KV_C_BOUNDARY(-1)

struct tm *ParseDateTime(const char *text) try {
    LogTrace("@@@ Inside ParseDateTime @@@\n");
    if (text == nullptr) return nullptr;
    char weekday[20] = "", monthName[20] = "", zone[20] = "";
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    int yearsSince1900;
    // The three forms are tried in this order, and the first one that fills every field wins. The
    // RFC 850 form reads at most three characters for the month.
    if (ScanText(text, "%19s %d %19s %d %d:%d:%d %19s", weekday, &day, monthName, &year, &hour,
                 &minute, &second, zone) == 8) {
        yearsSince1900 = YearsSince1900(year);  // RFC 1123
    } else if (ScanText(text, "%19s %d-%3s-%d %d:%d:%d %19s", weekday, &day, monthName, &year,
                        &hour, &minute, &second, zone) == 8) {
        yearsSince1900 = year;  // RFC 850: a two-digit year counts from 1900
    } else if (ScanText(text, "%19s %19s %d %d:%d:%d %d", weekday, monthName, &day, &hour, &minute,
                        &second, &year) == 7) {
        yearsSince1900 = YearsSince1900(year);  // asctime
    } else {
        return nullptr;
    }
    // An unknown month name ends the parse before any memory is taken, so nothing needs to be
    // released.
    int month = ParseMonth(monthName);
    if (month < 0) return nullptr;
    // calloc leaves every field that is not set below at 0, including tm_wday, tm_yday and
    // tm_isdst.
    struct tm *result = static_cast<struct tm *>(calloc(1, sizeof(struct tm)));
    if (result == nullptr) {
        LogError("Unable to allocate memory\n");
        return nullptr;
    }
    result->tm_sec = second;
    result->tm_min = minute;
    result->tm_hour = hour;
    result->tm_mday = day;
    result->tm_mon = month;
    result->tm_year = yearsSince1900;
    return result;
}
KV_C_BOUNDARY(nullptr)

int CompareTime(const struct tm *a, const struct tm *b) try {
    LogTrace("@@@ Inside CompareTime @@@\n");
    // A null operand compares as "not later", so it gives 0.
    if (a == nullptr || b == nullptr) return 0;
    const int left[] = {a->tm_year, a->tm_mon, a->tm_mday, a->tm_hour, a->tm_min, a->tm_sec};
    const int right[] = {b->tm_year, b->tm_mon, b->tm_mday, b->tm_hour, b->tm_min, b->tm_sec};
    // Fields are compared from the year down to the second, and the first field that differs
    // decides. Example: a year greater than b's gives 1 whatever the later fields hold, and a
    // smaller year gives 0.
    for (int i = 0; i < 6; ++i) {
        if (left[i] != right[i]) return left[i] > right[i] ? 1 : 0;
    }
    // Equal times give 1, so the result means a >= b.
    return 1;
}
KV_C_BOUNDARY(0)

char *GetCurrentDateTimeString(void) try {
    LogTrace("@@@ Inside GetCurrentDateTimeString @@@\n");
    struct tm now {};
    int milliseconds = 0;
    // The milliseconds are read but not printed.
    PlatLocalNow(&now, &milliseconds);
    char buffer[64];
    // struct tm counts years from 1900 and months from 0, so both are shifted back for printing.
    snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", now.tm_year + 1900,
             now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    return NewString(buffer);
}
KV_C_BOUNDARY(nullptr)

char *ToLowerCopy(const char *text) try {
    LogTrace("@@@ Inside ToLowerCopy @@@\n");
    // Only ASCII letters are shifted by 32. Every other byte, including bytes above 127, is copied
    // unchanged.
    return MapCopy(text, [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
}
KV_C_BOUNDARY(nullptr)

char *ToUpperCopy(const char *text) try {
    LogTrace("@@@ Inside ToUpperCopy @@@\n");
    return MapCopy(text, [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; });
}
KV_C_BOUNDARY(nullptr)

int IsDirectory(const char *path) try {
    LogTrace("@@@ Inside IsDirectory @@@\n");
    if (path == nullptr) return 0;
    // This overload reports a missing or unreadable path as 0 through error, where the other form
    // would throw.
    std::error_code error;
    // As UTF-8, which every path of the library is: a plain narrow path would mean the ANSI
    // code page to std::filesystem on Windows.
    const std::string native = PlatNativePath(path);
    return std::filesystem::is_directory(std::u8string(native.begin(), native.end()), error);
}
KV_C_BOUNDARY(0)

int EncryptDecryptKey(unsigned char *buffer, int length, int n) try {
    LogTrace("@@@ Inside EncryptDecryptKey @@@\n");
    if (buffer == nullptr || length <= 0) return 0;
    // n + 9 in 32-bit arithmetic, wrapping as the key derivation always has, but without
    // the signed overflow.
    int32_t k = static_cast<int32_t>(static_cast<uint32_t>(n) + 9u);
    // Example: n = 0 gives k = 9 and key 9; n = 250 gives k = 259, which becomes 259 % 255 = 4.
    if (k >= 256) k %= 255;
    unsigned char key = static_cast<unsigned char>(k & 0xFF);
    // XOR with the same key byte restores each byte, so one call both encodes and decodes.
    for (int i = 0; i < length; ++i) buffer[i] ^= key;
    return length;
}
KV_C_BOUNDARY(0)

int AddRcvdMsgToQueue(Vector *queue, void *message) try {
    LogTrace("@@@ Inside AddRcvdMsgToQueue @@@\n");
    if (queue == nullptr) return 0;
    // The node links message into the queue. The node belongs to the queue until
    // ReadMsgFromQueueForProcessing frees it.
    VectorNode *node = static_cast<VectorNode *>(malloc(sizeof(VectorNode)));
    if (node == nullptr) {
        LogError("Buffer allocation is failed !!!\n");
        return 0;
    }
    node->element = message;
    node->next = nullptr;
    int added = AddElement(queue, node);
    // When AddElement does not report 1, only the node is freed; message itself stays with the
    // caller.
    if (added != 1) free(node);
    return added;
}
KV_C_BOUNDARY(0)

void *ReadMsgFromQueueForProcessing(Vector *queue) try {
    LogTrace("@@@ Inside ReadMsgFromQueueForProcessing @@@\n");
    if (queue == nullptr) return nullptr;
    VectorNode *node;
    {
        // Unlinked by hand: DeleteElementAt would take the same, non-recursive lock.
        ObjectLock lock(queue);
        // The lock covers only the unlinking. The node is freed after the lock is released,
        // because no other thread can reach it once it has been unlinked.
        node = queue->head;
        if (node == nullptr) return nullptr;
        queue->head = node->next;
        if (queue->head == nullptr) queue->tail = nullptr;
        // When the last node leaves, both tail and count are reset, so an empty queue always has
        // null head, null tail and count 0.
        queue->count = queue->head != nullptr ? queue->count - 1 : 0;
    }
    // The caller now owns the returned message; the queue keeps no reference to it.
    void *message = node->element;
    free(node);
    return message;
}
KV_C_BOUNDARY(nullptr)

}  // extern "C"
