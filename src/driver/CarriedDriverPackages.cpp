/*
 * Builds CarriedPackage records from embedded resources, each paired with a fixed version and
 * expected digest. forThisSystem picks the record by the kernel release. sha256Hex lets a caller
 * check a package's bytes against its digest.
 */
#include "driver/CarriedDriverPackages.h"

#include <cstring>

#include <mbedtls/sha256.h>

#include "foundation/EmbeddedResources.h"

#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

namespace {

CarriedPackage package(const char* fileName, const char* version, const char* digest) {
    CarriedPackage result;
    result.version = version;
    result.sha256Hex = digest;
    // data and size come straight from the resource lookup. Only the pointer is stored, not the
    // bytes.
    const EmbeddedBytes bytes = getEmbeddedBytes(fileName);
    result.data = bytes.data;
    result.size = bytes.size;
    return result;
}

}  // namespace

CarriedPackage CarriedDriverPackages::standard() {
    return package("osxdriver.pkg", "2.0.3", "2344df0f28a15ca3a5d54114738741b5b324e8424ddfe4c096099d6b8b81f718");
}

CarriedPackage CarriedDriverPackages::legacy108() {
    return package("osxdriver108.pkg", "1.0.97", "fe6fdcecd4e42878c8c1401c3b6a0fde507b88e00742365862ddcfe8a908cc34");
}

bool CarriedDriverPackages::isMacOS108() {
#ifdef __APPLE__
    char release[32] = {};
    // One byte is held back from sysctlbyname, so the zero-filled buffer stays NUL-terminated even
    // when the release text fills the rest.
    size_t length = sizeof release - 1;
    // Darwin 12.x is macOS 10.8.
    return sysctlbyname("kern.osrelease", release, &length, nullptr, 0) == 0 && strncmp(release, "12.", 3) == 0;
#else
    return false;
#endif
}

CarriedPackage CarriedDriverPackages::forThisSystem() { return isMacOS108() ? legacy108() : standard(); }

std::string CarriedDriverPackages::sha256Hex(const unsigned char* data, size_t size) {
    unsigned char digest[32];
    mbedtls_sha256_ret(data, size, digest, 0);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each digest byte becomes two lower-case hex digits, high nibble first, so 0x3a gives "3a".
    // The 32 bytes give 64 characters.
    for (unsigned char b : digest) {
        text.push_back(hex[b >> 4]);
        text.push_back(hex[b & 15]);
    }
    return text;
}
