// CarriedDriverPackages: the driver installer packages compiled into the program (resources/) and their
// known SHA-256 digests. Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <string>

struct CarriedPackage {
    const unsigned char* data = nullptr;  // null when the package is missing from the program
    size_t size = 0;
    const char* version = "";       // driver bundle version inside
    const char* sha256Hex = "";     // known digest of the bytes, lower-case hex
};

class CarriedDriverPackages {
public:
    // The package for this system: the 10.8 one on macOS 10.8, the other everywhere else.
    static CarriedPackage forThisSystem();
    static CarriedPackage standard();  // osxdriver_pkg: 2.0.3
    static CarriedPackage legacy108(); // osxdriver108_pkg: 1.0.97
    static bool isMacOS108();
    // Lower-case hex SHA-256 of `size` bytes.
    static std::string sha256Hex(const unsigned char* data, size_t size);
};
