/*
 * Turns the client's requests into protocol messages by handing each to MessageBuilder with the
 * matching message type, adding a few rules of its own. Byte requests with a null pointer or a
 * non-positive length go out with no payload. Device password texts are split at the first
 * backslash, and only the part after it is hashed with MD5. Ignore requests are allowed only for
 * servers at version 2.4.3 or later. Nothing here keeps state; each call builds and returns a new
 * message.
 */
#include "link/ClientRequestBuilder.h"

#include <mbedtls/md5.h>

#include "foundation/DottedVersion.h"
#include "foundation/HostPortText.h"
#include "link/MessageBuilder.h"

MessagePtr ClientRequestBuilder::generateUSBEnumMsg() { return MessageBuilder::generateEmptyMsg(MSG_USB_ENUM); }

MessagePtr ClientRequestBuilder::generateBindDeviceMsg(uint32_t address) {
    return MessageBuilder::generateAddressedMsg(MSG_BIND_DEVICE, address);
}

MessagePtr ClientRequestBuilder::generateUnbindDeviceMsg(uint32_t address) {
    return MessageBuilder::generateAddressedMsg(MSG_UNBIND_DEVICE, address);
}

MessagePtr ClientRequestBuilder::generateRenameServerMsg(const wxString& name) {
    // The final flag is false here, while the other text requests pass true; per the header, the
    // name goes without a terminator.
    return MessageBuilder::generateTextMsg(MSG_RENAME_SERVER, name, false);
}

MessagePtr ClientRequestBuilder::generateSetDeviceNicknameMsg(uint16_t idVendor, uint16_t idProduct, uint32_t address,
                                                               const wxString& deviceSerial, const wxString& nickname) {
    // The builder takes the nickname before the serial, the reverse of this method's parameter
    // order.
    return MessageBuilder::generateSetDeviceNicknameMsg(idVendor, idProduct, address, nickname, deviceSerial);
}

MessagePtr ClientRequestBuilder::generateSetServerCustomEventHandlerMsg(const wxString& text) {
    return MessageBuilder::generateTextMsg(MSG_SET_CUSTOM_EVENT_HANDLER, text, true);
}

MessagePtr ClientRequestBuilder::generatePortPowerMsg(uint32_t address, bool on) {
    return MessageBuilder::generatePortPowerMsg(address, on);
}

MessagePtr ClientRequestBuilder::generateServerAdminRequestMsg() {
    return MessageBuilder::generateEmptyMsg(MSG_SERVER_ADMIN_REQUEST);
}

MessagePtr ClientRequestBuilder::generateRemoteExecRequestMsg(const uint8_t* bytes, int length) {
    // A negative length would wrap when cast to uint32_t, so it is turned into an empty payload
    // first, as is a null pointer.
    return MessageBuilder::generateBytesMsg(MSG_REMOTE_EXEC_REQUEST, bytes, length > 0 && bytes ? uint32_t(length) : 0);
}

MessagePtr ClientRequestBuilder::generateSetAdminPasswordMsg(const uint8_t* bytes, int length) {
    return MessageBuilder::generateBytesMsg(MSG_SET_ADMIN_PASSWORD, bytes, length > 0 && bytes ? uint32_t(length) : 0);
}

MessagePtr ClientRequestBuilder::generateIgnoreDeviceRequestMsg(uint16_t idVendor, uint16_t idProduct,
                                                                 const wxString& deviceSerial, bool qualifyBySerial) {
    // The flag goes before the serial here, unlike this method's parameter order.
    return MessageBuilder::generateIgnoreDeviceMsg(idVendor, idProduct, qualifyBySerial, deviceSerial);
}

MessagePtr ClientRequestBuilder::generateAddRemoveReverseClientMsg(bool add, const wxString& host, int port) {
    // bareHostPort gives the "<host>:<port>" text without IPv6 brackets; the same builder serves
    // adding and removing, and only the type differs.
    return MessageBuilder::generateTextMsg(add ? MSG_ADD_REVERSE_CLIENT : MSG_REMOVE_REVERSE_CLIENT,
                                           HostPortText::bareHostPort(host, port), true);
}

MessagePtr ClientRequestBuilder::generateUnignoreDeviceRequestMsg(const wxString& text) {
    return MessageBuilder::generateTextMsg(MSG_UNIGNORE_DEVICE, text, true);
}

MessagePtr ClientRequestBuilder::generateListReverseClientsMsg() {
    return MessageBuilder::generateEmptyMsg(MSG_LIST_REVERSE_CLIENTS);
}

MessagePtr ClientRequestBuilder::generateListIgnoredDevicesMsg() {
    return MessageBuilder::generateEmptyMsg(MSG_LIST_IGNORED_DEVICES);
}

MessagePtr ClientRequestBuilder::generateGetTimeInUseMsg(uint32_t address) {
    return MessageBuilder::generateAddressedMsg(MSG_GET_TIME_IN_USE, address);
}

MessagePtr ClientRequestBuilder::generateSetDevicePasswordMsg(uint32_t address, const wxString& text) {
    wxString prefix, password;
    splitDevicePassword(text, &prefix, &password);
    // Only the password part is hashed; the prefix is handed to the builder as text.
    const std::array<uint8_t, 16> digest = md5(password);
    return MessageBuilder::generateSetDevicePasswordMsg(address, digest.data(), prefix);
}

MessagePtr ClientRequestBuilder::generateToggleNexlumeMsg(bool on) { return MessageBuilder::generateToggleNexlumeMsg(on); }

MessagePtr ClientRequestBuilder::generateClaimPortMsg(uint32_t address) {
    return MessageBuilder::generateAddressedMsg(MSG_CLAIM_PORT, address);
}

MessagePtr ClientRequestBuilder::generateReleasePortMsg(uint32_t address) {
    return MessageBuilder::generateAddressedMsg(MSG_RELEASE_PORT, address);
}

MessagePtr ClientRequestBuilder::generateClientMessage(const uint8_t* targetId, const uint8_t* senderUuid,
                                                        const wxString& text) {
    return MessageBuilder::generateClientMessageMsg(targetId, senderUuid, text);
}

void ClientRequestBuilder::splitDevicePassword(const wxString& text, wxString* prefix, wxString* password) {
    // Only the first backslash counts: "a\b\c" gives prefix "a" and password "b\c", and "secret"
    // gives an empty prefix and password "secret".
    const size_t backslash = text.find('\\');
    if (backslash == wxString::npos) {
        prefix->clear();
        *password = text;
        return;
    }
    *prefix = text.substr(0, backslash);
    *password = text.substr(backslash + 1);
}

std::array<uint8_t, 16> ClientRequestBuilder::md5(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    // Zero-filled, so the array is fully initialised before the library writes the 16 bytes.
    std::array<uint8_t, 16> digest{};
    // Hashes the UTF-8 encoding, so non-ASCII passwords give the same digest whatever the
    // platform's wide-character form.
    mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.length(), digest.data());
    return digest;
}

bool ClientRequestBuilder::ignoreSupported(uint8_t major, uint8_t minor, uint8_t revision) {
    // Formats the three parts as a dotted text and compares it with "2.4.3" through DottedVersion;
    // equal counts as supported, so 2.4.3 passes and 2.4.2 does not.
    return !DottedVersion::versionLessThan(wxString::Format("%u.%u.%u", major, minor, revision), "2.4.3");
}

wxString ClientRequestBuilder::ignoreUnsupportedText(uint8_t major, uint8_t minor, uint8_t revision) {
    // The explicit unsigned casts match each uint8_t to its %u conversion.
    return wxString::Format("Only supported with server version 2.4.3 or later.\n\nThis server is version %u.%u.%u",
                            unsigned(major), unsigned(minor), unsigned(revision));
}
