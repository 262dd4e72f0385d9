// UsbDiskRegistry: finds the disk (its BSD name, e.g. "disk3") of a USB device that sits under this
// client's virtual USB host controller ("Quorvane USB Host Controller") at a given USB address, for the
// unmount before a USB disk stops being used.
//
// The registry here is a text file named by the environment variable QV_USB_REGISTRY, one device a line: BSD
// name, USB address, parent product name, separated by tabs; without the variable no disk is ever found.
// There is no IOKit on this platform, so no search of the system's device registry is built.
// Two rules are deliberate: only a device whose parent is the virtual host controller counts (a disk at the
// same USB address under a real controller is the user's own and is never unmounted), and the search ends
// at the first match, so one stop-using unmounts at most one disk.
// Threading: stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <string>

class UsbDiskRegistry {
public:
    static constexpr const char* virtualHostName = "Quorvane USB Host Controller";

    // The BSD name of the first disk under the virtual host controller with `usbAddress`; empty when none.
    // Only names of letters and digits are returned (anything else is skipped), at most 254 bytes.
    static std::string findDiskUnderVirtualHost(uint16_t usbAddress);
    // The same search over registry text in the file form (no I/O).
    static std::string findInRegistryText(const std::string& text, uint16_t usbAddress);
    // True for a non-empty name of at most 254 letters and digits.
    static bool isPlainDiskName(const std::string& name);
};
