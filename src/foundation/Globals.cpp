/*
 * Backs the static helpers of Globals with file-local pieces: a translation table read once from
 * embedded data, a mutex-guarded current language, strtol-like decimal reading shared by the
 * version and port parsers, a password-database lookup for the client id, and the Blowfish CFB64
 * routine behind bfEncrypt and bfDecrypt. Nothing caches a lookup: each getString or translateXRC
 * call scans the whole table text again. The function-local statics are built on first use, which
 * the language runs once even with concurrent callers.
 */
#include "Globals.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <mbedtls/blowfish.h>

#include "EmbeddedResources.h"

namespace {

const wxString& translationTable() {
    static const wxString table = getDataFromBinary("language.txt");
    return table;
}

std::mutex& languageMutex() {
    static std::mutex mutex;
    return mutex;
}

// Reached only under languageMutex, in setLanguage and getLanguage, so readers get a copy and
// never a reference.
wxString& currentLanguage() {
    static wxString language;
    return language;
}

bool isBlank(wxUniChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Cuts isBlank characters at both ends: "  a b \n" gives "a b", and an all-blank text gives an
// empty one.
wxString trimmed(const wxString& text) {
    size_t begin = 0, end = text.length();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Reads a signed decimal number the way strtol does: leading white space and a sign accepted, digits
// up to the first other character, 0 when there are none; saturates instead of overflowing.
long long readDecimal(const wxString& text) {
    size_t i = 0;
    while (i < text.length() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long value = 0;
    // A negative number may reach one more than LLONG_MAX in magnitude, so LLONG_MIN itself is
    // readable.
    const unsigned long long limit = negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    for (; i < text.length() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i].GetValue() - '0');
        // Once a digit would pass the limit, the value sticks at it; twenty 9s read as LLONG_MAX.
        value = (value > (limit - digit) / 10) ? limit : value * 10 + digit;
    }
    if (!negative) return static_cast<long long>(value);
    // Negating that one larger magnitude as long long would overflow, so it maps straight to
    // LLONG_MIN.
    return value > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MIN : -static_cast<long long>(value);
}

// The port number of parseHostPort: read like strtol and cut to 32 bits.
int readPort(const wxString& text) {
    // Keeps the low 32 bits of the saturated value: "4294967297" gives 1, and "-1" stays -1.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(readDecimal(text)))));
}

struct VersionParts {
    long long major, minor, revision;
};

VersionParts splitVersion(const wxString& version) {
    size_t first = version.find('.');
    size_t last = version.rfind('.');
    // Without a dot, the single number fills all three parts.
    if (first == wxString::npos) {
        long long n = readDecimal(version);
        return {n, n, n};
    }
    // With one dot, first equals last, the middle length wraps to npos and minor takes the rest as
    // revision does; "10.4.12" splits into 10, 4 and 12.
    return {readDecimal(version.substr(0, first)), readDecimal(version.substr(first + 1, last - first - 1)),
            readDecimal(version.substr(last + 1))};
}

wxString fromSystemText(const char* text) {
    if (!text) return wxString();
    wxString decoded = wxString::FromUTF8(text);
    // Text that is not valid UTF-8 decodes to empty; Latin-1 then maps each byte to a character,
    // so the name is not lost.
    if (decoded.empty() && *text) decoded = wxString(text, wxConvISO8859_1);
    return decoded;
}

// The real user's full name (comment field up to its first ',') and login name.
void realUserNames(wxString& fullName, wxString& login) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no bound; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // On any failure, both outputs are left as the caller passed them.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return;
    login = fromSystemText(found->pw_name);
    fullName = fromSystemText(found->pw_gecos).BeforeFirst(',');
}

const unsigned char kBlowfishIv[8] = {0x5c, 0xe2, 0x3a, 0x91, 0xb4, 0x0f, 0x8d, 0x26};

void blowfishCfb64(int mode, const unsigned char* key, int keyLength, const void* input, void* output,
                   int length) {
    if (length <= 0 || !input || !output) return;
    mbedtls_blowfish_context context;
    mbedtls_blowfish_init(&context);
    if (key && keyLength > 0) mbedtls_blowfish_setkey(&context, key, static_cast<unsigned>(keyLength) * 8);
    unsigned char iv[8];
    // crypt_cfb64 advances iv and offset as it runs, so a fresh copy makes every call begin from
    // the same state.
    std::copy(kBlowfishIv, kBlowfishIv + 8, iv);
    size_t offset = 0;
    mbedtls_blowfish_crypt_cfb64(&context, mode, static_cast<size_t>(length), &offset, iv,
                                 static_cast<const unsigned char*>(input), static_cast<unsigned char*>(output));
    mbedtls_blowfish_free(&context);
}

}  // namespace

wxString Globals::getString(const wxString& key) {
    const wxString& table = translationTable();
    const wxString language = getLanguage();
    // The section starts where the language code first appears anywhere in the table.
    size_t section = table.find(language);
    if (section == wxString::npos) return key;
    // The key must start a line and be followed by a tab, so "Open" does not match a line
    // "OpenFile\t=...".
    size_t entry = table.find("\n" + key + "\t", section);
    if (entry == wxString::npos) return key;
    size_t equals = table.find('=', entry + 1);
    if (equals == wxString::npos) return key;
    size_t lineEnd = table.find('\n', equals);
    if (lineEnd == wxString::npos) return key;
    // The text runs from the first '=' to the line feed, untrimmed; a last line without a line
    // feed yields the key.
    wxString text = table.substr(equals + 1, lineEnd - equals - 1);
    text.Replace("\\n", "\n");
    return text;
}

void Globals::setLanguage(const wxString& code) {
    std::lock_guard<std::mutex> lock(languageMutex());
    currentLanguage() = code;
}

wxString Globals::getLanguage() {
    std::lock_guard<std::mutex> lock(languageMutex());
    return currentLanguage();
}

wxString Globals::translateXRC(const wxString& layout) {
    const wxString& table = translationTable();
    const wxString language = getLanguage();
    wxString result = layout;
    size_t pos = 0;
    bool inSection = false;
    // Lines are skipped until one equals the language code exactly; the lines after it are its
    // entries.
    while (pos < table.length()) {
        size_t end = table.find('\n', pos);
        if (end == wxString::npos) end = table.length();
        const wxString line = table.substr(pos, end - pos);
        pos = end + 1;
        if (!inSection) {
            inSection = line == language;
            continue;
        }
        size_t equals = line.find('=');
        // The first line without '=', such as the next section's code, ends the section.
        if (equals == wxString::npos) break;
        const wxString key = trimmed(line.substr(0, equals));
        // Each replacement acts on the result of the earlier ones, so a key can also match text an
        // earlier entry inserted.
        if (!key.empty()) result.Replace(key, trimmed(line.substr(equals + 1)));
    }
    return result;
}

bool Globals::isNexlumeAddress(const wxString& text) {
    if (text.length() < 21 || text.length() > 29) return false;
    if (text.find(':') != wxString::npos || text.find('.') != wxString::npos) return false;
    return text.Freq('-') == 1;
}

bool Globals::versionLessThan(const wxString& a, const wxString& b) {
    const VersionParts va = splitVersion(a), vb = splitVersion(b);
    if (va.major != vb.major) return va.major < vb.major;
    if (va.minor != vb.minor) return va.minor < vb.minor;
    return va.revision < vb.revision;
}

void Globals::parseHostPort(const wxString& input, wxString& host, int& port, int defaultPort) {
    const wxString text = trimmed(input);
    host = text;
    port = defaultPort;
    size_t colon = text.rfind(':');
    // With brackets, a port is split only after the last ']': "[::1]:80" gives host "[::1]" and
    // 80, while "[::1]" keeps the default.
    if (text.find(']') != wxString::npos) {
        if (colon == wxString::npos || colon < text.find(']')) return;
    } else if (text.Freq(':') != 1) {
        return;  // no port, or a bare IPv6 address
    }
    host = text.substr(0, colon);
    port = readPort(text.substr(colon + 1));
}

wxString Globals::calcClientId() {
    const char* sudoUser = std::getenv("SUDO_USER");
    if (sudoUser && *sudoUser) {
        const wxString user = fromSystemText(sudoUser);
        // Under sudo, the invoking user's name stands for both the full and the login name.
        return user + " (" + user + ")";
    }
    wxString fullName, login;
    realUserNames(fullName, login);
    // When the lookup fails, both names stay empty and the id is " ()".
    return fullName + " (" + login + ")";
}

void Globals::bfEncrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length) {
    blowfishCfb64(MBEDTLS_BLOWFISH_ENCRYPT, key, keyLength, input, output, length);
}

void Globals::bfDecrypt(const unsigned char* key, int keyLength, const void* input, void* output, int length) {
    blowfishCfb64(MBEDTLS_BLOWFISH_DECRYPT, key, keyLength, input, output, length);
}
