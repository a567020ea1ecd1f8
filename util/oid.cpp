// Object identifiers and IPv4 addresses as sub-identifier arrays; see conversions.h.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "logging/log.h"
#include "util/c_boundary.h"
#include "util/conversions.h"
#include "util/strings.h"

namespace {

// Longest part the parser accepts; anything longer cannot be a 32-bit number anyway.
constexpr size_t kMaxPartLength = 19;

// Measures text up to its first null but never past length. A null pointer or a length of zero or
// less gives 0, so the callers below pass text and length straight through without checking them
// first.
int BoundedLength(const char *text, int length) {
    if (text == nullptr || length <= 0) return 0;
    return int(strnlen(text, size_t(length)));
}

// A sub-identifier is unsigned 32-bit: the text must read with StringToInt's rules (an
// optional sign, digits only, at least one digit) and lie within 0 .. 4294967295. The
// upper half of that range is taken here rather than through StringToInt, whose int
// result would have to wrap to reach it.
bool ReadSubId(std::string_view part, uint32_t *value) {
    // Parts longer than 19 characters are refused before copying. With at most 19 digits and the
    // range check after every digit, number is at most 0xFFFFFFFF before each multiply, so the
    // 64-bit arithmetic never wraps.
    if (part.empty() || part.size() > kMaxPartLength) return false;
    std::string text(part);
    if (!IsInteger(text.c_str(), int(text.size()))) return false;
    bool negative = text[0] == '-';
    size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size()) return false;  // a lone sign
    unsigned long long number = 0;
    for (size_t i = start; i < text.size(); ++i) {
        number = number * 10 + unsigned(text[i] - '0');
        if (number > 0xFFFFFFFFull) return false;
    }
    // A sign is allowed only on zero, so "-0" and "+0" read as 0 while "-5" fails. "4294967296"
    // has already failed inside the loop, when its tenth digit pushed it past the limit.
    if (negative && number != 0) return false;
    *value = uint32_t(number);
    return true;
}

// Each value is written as a dot followed by its decimal digits, so {1, 3, 6} becomes ".1.3.6". A
// null array or a count of zero or less gives an empty string.
std::string OidText(const uint32_t *values, int count) {
    std::string text;
    for (int i = 0; values != nullptr && i < count; ++i) {
        text.push_back('.');
        text.append(std::to_string(values[i]));
    }
    return text;
}

}  // namespace

extern "C" {

// Counts the dots within the bounded text. For a dotted OID with a leading dot this is also its
// number of sub-identifiers: ".1.3.6" gives 3.
int GetOidLength(const char *text, int length) try {
    LogTrace("@@@ Inside GetOidLength @@@\n");
    return CountChar(text, BoundedLength(text, length), '.');
}
KV_C_BOUNDARY(0)

int IsValidOid(const char *text, int length) try {
    LogTrace("@@@ Inside IsValidOid @@@\n");
    // A valid OID here must start with a dot and hold at least two dots, so ".1.3" passes while
    // ".1", "1.3" and "" fail. The parts between the dots are not examined.
    return BoundedLength(text, length) > 0 && text[0] == '.' && GetOidLength(text, length) > 1;
}
KV_C_BOUNDARY(0)

int ConvertToOidOrIpFromString(uint32_t **out, const char *text, int isIp) try {
    LogTrace("@@@ Inside ConvertToOidOrIpFromString @@@\n");
    const char *badFormat = isIp ? "Incorrect format of IpAddress\n" : "Incorrect format of OID\n";
    // *out is cleared first so that it is null on every failure return below.
    if (out == nullptr) return -1;
    *out = nullptr;
    size_t textLength = text != nullptr ? strlen(text) : 0;
    // Text whose length does not fit an int is treated as having no dots, and so fails the format
    // check. An IP address needs at least one dot, and an OID must also begin with one; text is
    // only indexed once dots is known to be nonzero.
    int dots = textLength <= 0x7FFFFFFF ? GetOidLength(text, int(textLength)) : 0;
    if (dots == 0 || (!isIp && text[0] != '.')) {
        LogError(badFormat);
        return -1;
    }
    int count = isIp ? dots + 1 : dots;
    std::string_view rest(isIp ? text : text + 1);
    // One zeroed slot beyond count, so the array carries a trailing zero after its last
    // sub-identifier.
    uint32_t *values = static_cast<uint32_t *>(calloc(size_t(count) + 1, sizeof(uint32_t)));
    if (values == nullptr) {
        LogError("Unable to allocate buffer !!! \n");
        return -1;
    }
    int read = 0;
    for (;;) {
        size_t dot = rest.find('.');
        // Each part runs up to the next dot or to the end. An empty part, as in "1..2" or after a
        // trailing dot, fails ReadSubId, and then the whole conversion is abandoned and the buffer
        // freed.
        if (read == count || !ReadSubId(rest.substr(0, dot), &values[read])) {
            free(values);
            LogError(badFormat);
            return -1;
        }
        ++read;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (read != count) {
        free(values);
        return 0;
    }
    *out = values;
    // On success the caller owns the array and releases it with free. The return value is the
    // number of sub-identifiers read.
    return count;
}
KV_C_BOUNDARY(-1)

char *ConvertToStringFromOID(const uint32_t *values, int *length) try {
    LogTrace("@@@ Inside ConvertToStringFromOID @@@\n");
    // *length comes in as a size in bytes, four per sub-identifier, and goes out as the length of
    // the text. For example, 12 bytes means 3 values, and {1, 3, 6} yields ".1.3.6" with *length
    // set to 6. A null values array is accepted only when the size holds no whole value.
    if (length == nullptr || *length < 0 || (values == nullptr && *length >= 4)) return nullptr;
    int count = *length / 4;
    std::string text;
    for (int i = 0; i < count; ++i) {
        LogTrace("The SubId IS %ld\n", static_cast<long>(values[i]));
        // Appended rather than "." + to_string(...), which GCC 12 at -O3 flags with a false
        // -Wrestrict warning.
        std::string piece(1, '.');
        piece += std::to_string(values[i]);
        LogTrace("The String rep as SubId is %s\n", piece.c_str());
        text += piece;
    }
    char *result = nullptr;
    // The result is a heap copy with a null terminator added. On failure null is returned and
    // *length keeps its byte size.
    if (AllocCopyBytes(&result, text.data(), text.size()) != 1) return nullptr;
    LogTrace("The String rep as OID is %s\n", result);
    *length = int(text.size());
    return result;
}
KV_C_BOUNDARY(nullptr)

int ConvertToStringFromOid(const uint32_t *values, int count, char *out, int size) try {
    LogTrace("@@@ Inside ConvertToStringFromOid @@@\n");
    if (out == nullptr || size <= 0) return 0;
    std::string text = OidText(values, count);
    // The text plus its terminator must fit. ".1.3" needs a size of at least 5; with a size of 4,
    // out becomes an empty string and the call returns 0.
    if (text.size() >= size_t(size)) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}
KV_C_BOUNDARY(0)

int CompareOid(const uint32_t *a, int aCount, const uint32_t *b, int bCount) try {
    LogTrace("@@@ Inside CompareOid @@@\n");
    // A null array or a negative count is compared as the empty OID.
    if (a == nullptr || aCount < 0) aCount = 0;
    if (b == nullptr || bCount < 0) bCount = 0;
    for (int i = 0; i < aCount && i < bCount; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    // When the common prefix is equal, the longer OID orders after the shorter: {1, 3} against {1,
    // 3, 6} gives -1.
    return aCount == bCount ? 0 : (aCount > bCount ? 1 : -1);
}
KV_C_BOUNDARY(0)

void CopyOid(uint32_t *destination, const uint32_t *source, int count) try {
    LogTrace("@@@ Inside CopyOid @@@\n");
    if (destination != nullptr && source != nullptr && count > 0) {
        // memmove is used, so source and destination may overlap.
        memmove(destination, source, size_t(count) * sizeof(uint32_t));
    }
}
KV_C_BOUNDARY_VOID

void SetNOid(uint32_t *destination, const uint32_t *source, int offset, int count) try {
    LogTrace("@@@ Inside SetNOid @@@\n");
    // offset counts sub-identifiers, not bytes.
    if (destination != nullptr && offset >= 0) CopyOid(destination + offset, source, count);
}
KV_C_BOUNDARY_VOID

uint32_t GetNextSubId(uint32_t value, const uint32_t *values, int count) try {
    LogTrace("@@@ Inside GetNextSubId @@@\n");
    // Values are scanned in array order and the first one greater than value is returned. That is
    // the next larger value only when the array is sorted ascending.
    for (int i = 0; values != nullptr && i < count; ++i) {
        if (values[i] > value) return values[i];
    }
    // Any match is greater than value and so at least 1, which leaves 0 free to mean that nothing
    // matched.
    return 0;
}
KV_C_BOUNDARY(0)

int ReallocateAndSetOID(uint32_t **target, int *targetCount, const uint32_t *source, int count) try {
    LogTrace("@@@ Inside ReallocateAndSetOID @@@\n");
    // Returns 1 on success, 0 for bad arguments and 99 when allocation fails. On both failures
    // target and targetCount are left untouched. A count of 0 still allocates one zeroed slot.
    if (target == nullptr || targetCount == nullptr || count < 0 ||
        (source == nullptr && count > 0)) {
        return 0;
    }
    // The copy is made before the old array goes, so source may point into it.
    uint32_t *values = static_cast<uint32_t *>(calloc(size_t(count) + 1, sizeof(uint32_t)));
    if (values == nullptr) {
        LogError("Unable to allocate memory");
        return 99;
    }
    CopyOid(values, source, count);
    free(*target);
    *target = values;
    *targetCount = count;
    return 1;
}
KV_C_BOUNDARY(0, 99)

int ReallocateAndSetString(char **target, const char *bytes, int n) try {
    LogTrace("@@@ Inside ReallocateAndSetString @@@\n");
    if (target == nullptr || n < 0 || (bytes == nullptr && n > 0)) return 0;
    // copy gets n bytes plus a zero terminator, so with n of 0 the target becomes an empty string.
    // Returns 1, 0 or 99 as ReallocateAndSetOID does.
    char *copy = static_cast<char *>(calloc(size_t(n) + 1, 1));
    if (copy == nullptr) {
        LogError("Unable to allocate memory\n");
        return 99;
    }
    if (n > 0) memcpy(copy, bytes, size_t(n));
    free(*target);
    *target = copy;
    return 1;
}
KV_C_BOUNDARY(0, 99)

void CopyStringToOid(uint32_t *destination, const char *text) try {
    LogTrace("@@@ Inside CopyStringToOid @@@\n");
    for (int i = 0; destination != nullptr && text != nullptr && text[i] != '\0'; ++i) {
        // Each char is sign-extended, so byte 0x80 becomes 0xFFFFFF80 rather than 128. The
        // terminator is not copied, and destination needs strlen(text) slots.
        destination[i] = uint32_t(int32_t(static_cast<signed char>(text[i])));
    }
}
KV_C_BOUNDARY_VOID

void CopyStringToOID(uint32_t *destination, const unsigned char *bytes, int length) try {
    LogTrace("@@@ Inside CopyStringToOID @@@\n");
    for (int i = 0; destination != nullptr && bytes != nullptr && i < length; ++i) {
        // Bytes are widened without sign extension, so 0x80 becomes 128. Exactly length bytes are
        // copied, with no terminator.
        destination[i] = bytes[i];
    }
}
KV_C_BOUNDARY_VOID

void ConvertToCharArray(char *out, const uint32_t *values, int offset, int length) try {
    LogTrace("@@@ Inside ConvertToCharArray @@@\n");
    if (out == nullptr) return;
    int written = 0;
    // length is an end index, not a count. Values from offset up to length minus one are written,
    // so out needs length minus offset plus one bytes. A negative offset, or one not below length,
    // leaves out as an empty string.
    for (int i = offset; values != nullptr && offset >= 0 && i < length; ++i) {
        out[written++] = char(values[i] % 255);
    }
    out[written] = '\0';
}
KV_C_BOUNDARY_VOID

void PrintStream(const unsigned char *bytes, int length, const char *format) try {
    LogTrace("@@@ Inside PrintStream @@@\n");
    // Each byte goes through its own LogDebug call with format; the default prints two hex digits
    // and a space.
    if (format == nullptr) format = "%02x ";
    for (int i = 0; bytes != nullptr && i < length; ++i) LogDebug(format, bytes[i]);
    LogDebug("\n");
}
KV_C_BOUNDARY_VOID

void PrintOid(const uint32_t *values, int count) try {
    LogTrace("@@@ Inside PrintOid @@@\n");
    for (int i = 0; values != nullptr && i < count; ++i) {
        LogDebug("%lu\t", static_cast<unsigned long>(values[i]));
    }
    LogDebug("\n");
}
KV_C_BOUNDARY_VOID

int IsValidIPAddress(const char *text, int length) try {
    LogTrace("len is %d\n", length);
    // Only the bytes up to length or the first null are checked.
    std::string_view address(text != nullptr ? text : "", size_t(BoundedLength(text, length)));
    if (address.empty() || address.front() == '.' || address.back() == '.') return 0;
    if (address.find("..") != std::string_view::npos) return 0;
    int dots = 0;
    for (char c : address) dots += c == '.';
    // Edge dots and doubled dots were rejected above, so exactly three dots leave four nonempty
    // parts.
    if (dots != 3) return 0;
    while (!address.empty()) {
        size_t dot = address.find('.');
        std::string part(address.substr(0, dot));
        // StringToInt gives -1 for anything that is not a plain signed integer, and the range test
        // rejects that along with any value over 255.
        int value = StringToInt(part.c_str());
        if (value < 0 || value > 255) return 0;
        // A part that reads as 0 must consist only of zeros, so "0" and "00" pass but "+0" and
        // "-0" fail.
        if (value == 0 && part.find_first_not_of('0') != std::string::npos) return 0;
        address.remove_prefix(dot == std::string_view::npos ? address.size() : dot + 1);
    }
    return 1;
}
KV_C_BOUNDARY(0)

int ConvertToIpAddressFromOid(char *out, const uint32_t *values, int from, int to) try {
    LogTrace("@@@ Inside ConvertToIpAddressFromOid @@@\n");
    if (out == nullptr) return 0;
    out[0] = '\0';
    // An empty range writes an empty string and reports success.
    if (to <= from) return 1;
    // At most four values are accepted, which keeps the text within 15 characters plus its
    // terminator, so out needs 16 bytes. A value above 255 fails the call and leaves out empty.
    if (values == nullptr || from < 0 || to - from > 4) return 0;
    std::string text;
    for (int i = from; i < to; ++i) {
        if (values[i] > 255) return 0;
        if (i > from) text.push_back('.');
        text.append(std::to_string(values[i]));
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}
KV_C_BOUNDARY(0)

}  // extern "C"
