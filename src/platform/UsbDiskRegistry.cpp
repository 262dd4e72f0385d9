/*
 * Looks a USB address up in tab-separated registry text and returns the first plain disk name
 * whose parent field is exactly the virtual host name. On non-Apple builds the text comes from the
 * file named by QV_USB_REGISTRY, read up to 1 MiB.
 */
#include "platform/UsbDiskRegistry.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr size_t maxRegistryBytes = 1024 * 1024;

std::string readBoundedFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    // Reads at most 1 MiB; a longer file is cut there, which can truncate its last line.
    std::string text(maxRegistryBytes, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

bool UsbDiskRegistry::isPlainDiskName(const std::string& name) {
    if (name.empty() || name.size() > 254) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string UsbDiskRegistry::findInRegistryText(const std::string& text, uint16_t usbAddress) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab1 = line.find('\t');
        // Lines with fewer than two tabs are skipped; everything after the second tab, further
        // tabs included, is the parent.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        const std::string name = line.substr(0, tab1);
        const std::string addressText = line.substr(tab1 + 1, tab2 - tab1 - 1);
        std::string parent = line.substr(tab2 + 1);
        if (!parent.empty() && parent.back() == '\r') parent.pop_back();
        char* end = nullptr;
        const long address = strtol(addressText.c_str(), &end, 10);
        // The whole address field must parse as a base-10 number equal to usbAddress: "5" matches
        // 5, while "5x" and an empty field are skipped.
        if (addressText.empty() || *end != '\0' || address != usbAddress) continue;
        if (parent != virtualHostName || !isPlainDiskName(name)) continue;
        return name;
    }
    return std::string();
}

#ifndef __APPLE__
std::string UsbDiskRegistry::findDiskUnderVirtualHost(uint16_t usbAddress) {
    const char* path = getenv("QV_USB_REGISTRY");
    if (!path || !*path) return std::string();
    return findInRegistryText(readBoundedFile(path), usbAddress);
}
#endif
