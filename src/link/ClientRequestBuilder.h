// ClientRequestBuilder: the request messages that the client sends to a server on behalf of the rest of
// the client (use, stop using, rename, nickname, ignore, reverse clients, device password, port power,
// time in use, claim and release, administration), plus the rules they need: the device password split
// and digest, and the server version that ignore requests require.
//
// Every builder returns a new zero-filled message in its owning handle (empty only when memory is
// short); texts are sent as UTF-8. Pure: no I/O, no state; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include <wx/string.h>

#include "link/Message.h"

class ClientRequestBuilder {
public:
    static MessagePtr generateUSBEnumMsg();
    static MessagePtr generateBindDeviceMsg(uint32_t address);
    static MessagePtr generateUnbindDeviceMsg(uint32_t address);
    // The name's UTF-8 bytes without terminator.
    static MessagePtr generateRenameServerMsg(const wxString& name);
    // 200 bytes: ids, address, nickname (at most 63 bytes), serial (at most 127 bytes; zero when empty).
    static MessagePtr generateSetDeviceNicknameMsg(uint16_t idVendor, uint16_t idProduct, uint32_t address,
                                                    const wxString& deviceSerial, const wxString& nickname);
    static MessagePtr generateSetServerCustomEventHandlerMsg(const wxString& text);
    static MessagePtr generatePortPowerMsg(uint32_t address, bool on);
    static MessagePtr generateServerAdminRequestMsg();
    static MessagePtr generateRemoteExecRequestMsg(const uint8_t* bytes, int length);
    static MessagePtr generateSetAdminPasswordMsg(const uint8_t* bytes, int length);
    // 133 bytes; the serial (at most 127 bytes) and the flag byte 1 only with `qualifyBySerial`.
    static MessagePtr generateIgnoreDeviceRequestMsg(uint16_t idVendor, uint16_t idProduct,
                                                      const wxString& deviceSerial, bool qualifyBySerial);
    // "<host>:<port>" and one NUL, as MSG_ADD_REVERSE_CLIENT or MSG_REMOVE_REVERSE_CLIENT. An IPv6 host goes
    // without brackets ("fe80::1:7573", given "[fe80::1]" or "fe80::1"): the server splits at the last colon.
    static MessagePtr generateAddRemoveReverseClientMsg(bool add, const wxString& host, int port);
    static MessagePtr generateUnignoreDeviceRequestMsg(const wxString& text);
    static MessagePtr generateListReverseClientsMsg();
    static MessagePtr generateListIgnoredDevicesMsg();
    static MessagePtr generateGetTimeInUseMsg(uint32_t address);
    // 32 lowercase hex digits of the MD5 of the text after the first backslash (the whole text when there
    // is none), then the text before that backslash without terminator. The password never travels plain.
    static MessagePtr generateSetDevicePasswordMsg(uint32_t address, const wxString& text);
    static MessagePtr generateToggleNexlumeMsg(bool on);
    static MessagePtr generateClaimPortMsg(uint32_t address);
    static MessagePtr generateReleasePortMsg(uint32_t address);
    // Target id (16 bytes), this connection's uuid (16 bytes), the text and one NUL.
    static MessagePtr generateClientMessage(const uint8_t* targetId, const uint8_t* senderUuid, const wxString& text);

    // Splits a device password text at its first backslash: prefix before it, password after it; without
    // a backslash the prefix is empty and the password is the whole text.
    static void splitDevicePassword(const wxString& text, wxString* prefix, wxString* password);
    // MD5 (RFC 1321) of the text's UTF-8 bytes.
    static std::array<uint8_t, 16> md5(const wxString& text);
    // True when a server of this version takes ignore requests (2.4.3 or newer).
    static bool ignoreSupported(uint8_t major, uint8_t minor, uint8_t revision);
    // The message shown instead of an ignore request to an older server.
    static wxString ignoreUnsupportedText(uint8_t major, uint8_t minor, uint8_t revision);
};
