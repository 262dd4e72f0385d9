/*
 * Decides whether a request's origin may reach a configuration key, change a client hook through a
 * custom event, or send a custom command inside a serialized event. normalise turns a key into its
 * absolute form, isProtected matches that form against the Events group and a fixed table of
 * guarded group and entry pairs, and check joins both with the origin's trust. Each refusal comes
 * in two texts, picked by whether the peer could be identified. needsPeerCredentials runs the same
 * tests against an unknown origin to tell whether a command must come from a peer the server can
 * identify.
 */
#include "ipc/ConfigKeyGuard.h"

#include <vector>

#include "foundation/AddressConnIdStringPayload.h"
#include "foundation/CustomCommandText.h"
#include "foundation/EventBus.h"
#include "foundation/HookTexts.h"
#include "foundation/StringPayload.h"
#include "ipc/IPCRequest.h"
#include "ipc/SerializedEvent.h"

const char* const ConfigKeyGuard::refusedFromUnknownPeer =
    "ERROR: this configuration key can only be reached over the local socket by its owner";
const char* const ConfigKeyGuard::refusedForPeer = "ERROR: this configuration key is not accessible to this user";
const char* const ConfigKeyGuard::invalidKey = "ERROR: invalid configuration key";
const char* const ConfigKeyGuard::hookChangeRefusedFromUnknownPeer =
    "ERROR: client hooks can only be changed over the local socket by their owner";
const char* const ConfigKeyGuard::hookChangeRefusedForPeer = "ERROR: client hooks cannot be changed by this user";
const char* const ConfigKeyGuard::customCommandRefusedFromUnknownPeer =
    "ERROR: custom commands (DRIVER, USER) can only be sent over the local socket by the client's owner";
const char* const ConfigKeyGuard::customCommandRefusedForPeer =
    "ERROR: custom commands (DRIVER, USER) cannot be sent by this user";

namespace {
bool hasControlCharacter(const wxString& text) {
    for (wxUniChar ch : text) {
        wxUint32 code = ch.GetValue();
        if (code < 0x20 || code == 0x7f) return true;
    }
    return false;
}

wxString trimmedLower(const wxString& text) {
    wxString copy = text;
    return copy.Trim(true).Trim(false).Lower();
}
}  // namespace

bool ConfigKeyGuard::normalise(const wxString& key, wxString* normalised) {
    // A key holding any control character is rejected before it is split, so path pieces cannot
    // hide one.
    if (hasControlCharacter(key)) return false;
    std::vector<wxString> parts;
    wxString part;
    auto take = [&parts](const wxString& piece) {
        // Empty pieces, from doubled or edge slashes, and "." leave the path unchanged.
        if (piece.empty() || piece == ".") return;
        if (piece == "..") {
            // ".." drops the last group; at the root it is ignored, so no key climbs above it.
            if (!parts.empty()) parts.pop_back();
            return;
        }
        parts.push_back(piece);
    };
    for (wxUniChar ch : key) {
        if (ch == '/') {
            take(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    // The last piece has no slash after it, so it is taken once the loop ends.
    take(part);
    // E.g. "a/.." leaves no parts and is refused as naming nothing.
    if (parts.empty()) return false;
    wxString result;
    // Each piece gains a leading slash and keeps its case: "General//./X/../SSLCAFile" becomes
    // "/General/SSLCAFile".
    for (const wxString& piece : parts) result << '/' << piece;
    *normalised = result;
    return true;
}

namespace {
// Settings that decide whom the client trusts and where it connects, and its rendezvous identity.
// `readToo`: reading reveals a secret.
struct GuardedKey {
    // Group and entry are stored in lower case because isProtected lower-cases and trims the key's
    // parts before comparing.
    const char* group;  // lower case
    const char* entry;  // lower case
    // False guards writes only; true guards reads as well.
    bool readToo;
};
const GuardedKey kGuardedKeys[] = {
    {"general", "presavedpasswords", true},  // saved device passwords
    {"general", "sslcafile", false},         // the anchor every server certificate must chain to
    {"transport", "sslcafile", false},
    {"general", "sslclientcert", false},     // the client certificate (and key) files
    {"general", "sslport", false},           // which servers are reached over TLS
    {"transport", "nexlumehostname", false}, // the rendezvous service
    {"transport", "nexlumeport", false},
    {"transport", "nexlumeid", false},       // the client's rendezvous identity
    {"transport", "nexlumepin", true},       // its secret half
};
}  // namespace

bool ConfigKeyGuard::isProtected(const wxString& normalisedKey, Access access) {
    // Blanks around a group name are ignored here as well, in case the file format drops them.
    std::vector<wxString> parts;
    // Mid(1) drops the leading slash that normalise always writes.
    wxString rest = normalisedKey.Mid(1);
    for (;;) {
        int slash = rest.Find('/');
        if (slash == wxNOT_FOUND) {
            // Each part is trimmed and lower-cased, so "/ GENERAL /SslPort" matches the entry
            // {"general", "sslport"}.
            parts.push_back(trimmedLower(rest));
            break;
        }
        parts.push_back(trimmedLower(rest.Left(slash)));
        rest = rest.Mid(slash + 1);
    }
    // Anything under the Events group is protected, at any depth and for both reading and writing.
    if (parts[0] == "events") return true;
    // Only two-part keys can match the table: "/General/Sub/SSLPort" has three parts and is not
    // guarded.
    if (parts.size() != 2) return false;
    for (const GuardedKey& key : kGuardedKeys)
        if (parts[0] == key.group && parts[1] == key.entry) return access == Access::Write || key.readToo;
    return false;
}

wxString ConfigKeyGuard::check(const wxString& key, Access access, const RequestOrigin& origin,
                               wxString* normalised) {
    // `normalised` is filled before any refusal, so an allowed caller goes on with the resolved
    // key.
    if (!normalise(key, normalised)) return invalidKey;
    if (!isProtected(*normalised, access) || origin.trusted()) return wxString();
    // peerKnown picks the text for an identified other user over the one for a peer that cannot be
    // identified.
    return origin.peerKnown ? refusedForPeer : refusedFromUnknownPeer;
}

bool ConfigKeyGuard::isClientHookChange(const wxString& customEventText) {
    // Surrounding whitespace is stripped before HookTexts decides, so padding cannot hide a hook
    // change.
    return HookTexts::isClientHookText(customEventText.Strip(wxString::both));
}

wxString ConfigKeyGuard::checkClientHookChange(const wxString& customEventText, const RequestOrigin& origin) {
    if (!isClientHookChange(customEventText) || origin.trusted()) return wxString();
    return origin.peerKnown ? hookChangeRefusedForPeer : hookChangeRefusedFromUnknownPeer;
}

wxString ConfigKeyGuard::checkSerializedEvent(const wxThreadEvent& event, const RequestOrigin& origin) {
    if (event.GetId() == EVT_REQUEST_CUSTOM_EVENT) {
        auto custom = Bus::payloadOf<EVT_REQUEST_CUSTOM_EVENT>(event);
        // A custom event whose payload cannot be read is checked as an empty text.
        return checkClientHookChange(custom ? custom->string : wxString(), origin);
    }
    if (event.GetId() != EVT_CUSTOM_COMMAND || origin.trusted()) return wxString();
    auto command = Bus::payloadOf<EVT_CUSTOM_COMMAND>(event);
    // Untrusted origins are refused only custom commands whose kind is not Other; an unreadable
    // payload passes.
    if (!command || CustomCommandText::kindOf(command->string) == CustomCommandText::Kind::Other) return wxString();
    return origin.peerKnown ? customCommandRefusedForPeer : customCommandRefusedFromUnknownPeer;
}

bool ConfigKeyGuard::needsPeerCredentials(const wxString& command) {
    IPCRequest request(command);
    // For CUSTOM EVENT the hook text is the second argument.
    if (request.keyword == "CUSTOM EVENT") return isClientHookChange(request.argument2);
    if (request.keyword == "EVT") {
        wxString ignored;
        // The record after the first comma is parsed; a record that fails to parse needs no
        // credentials here.
        std::unique_ptr<wxThreadEvent> event = SerializedEvent::parse(request.restAfterComma(1), &ignored);
        // With an unknown origin every refusal means the event can only be sent by an identified
        // peer.
        return event && !checkSerializedEvent(*event, RequestOrigin::unknown()).empty();
    }
    if (!request.keyword.StartsWith("CONFIG_")) return false;
    // Any CONFIG_ keyword not starting with CONFIG_WRITE_ counts as a read.
    Access access = request.keyword.StartsWith("CONFIG_WRITE_") ? Access::Write : Access::Read;
    wxString normalised;
    // A key that does not normalise needs no credentials here.
    return normalise(request.argument1, &normalised) && isProtected(normalised, access);
}
