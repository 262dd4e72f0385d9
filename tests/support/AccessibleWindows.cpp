/*
 * Reads the accessibility tree over D-Bus. A Reader sends one blocking Call per question (role,
 * name, states, interfaces, extents, text), and collect() flattens a window and everything under
 * it depth-first into a list where each node keeps its parent's index. windows() starts from the
 * registry root's children (applications) and their children (windows), and window() and
 * waitWindowWith() choose among those lists. cutControls() then checks each showing control's box
 * against every container above it, skipping anything under a scrolling role.
 */
#include "support/AccessibleWindows.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "support/ChildProcess.h"

namespace testsupport {

namespace {

// Limits on one walk: nodes deeper than 40 and nodes past the 5000th are dropped without notice,
// so even a looping tree ends.
const int kMaxDepth = 40;
const int kMaxNodes = 5000;
const int kMaxTextCharacters = 200000;
// Each call blocks at most 5 s before send() reports failure.
const int kCallMs = 5000;
const int kSlack = 1;  // pixels a control may reach past its container (rounding)
const int kShowing = 25;     // the states "showing" and "single line" of the accessibility interface
const int kSingleLine = 26;
// Coordinate type passed to GetExtents and GetCharacterExtents; 0 asks for screen coordinates,
// which is what ScreenBox holds.
const unsigned kScreenCoordinates = 0;

const char* const kRegistry = "org.a11y.atspi.Registry";
const char* const kRoot = "/org/a11y/atspi/accessible/root";
const char* const kAccessible = "org.a11y.atspi.Accessible";
const char* const kComponent = "org.a11y.atspi.Component";
const char* const kText = "org.a11y.atspi.Text";

// Roles whose contents scroll: what lies inside may reach past them by design.
const std::set<std::string> kScrolling = {"scroll pane", "viewport", "table", "tree table", "list", "list box",
                                          "tree", "menu", "menu bar"};

// Address of an accessible object: the bus name of the program that owns it and the object path
// within that program.
struct Reference {
    std::string bus, path;
};

// One call, its reply held until the object goes; the iterator at the reply's first value. Calls are plain
// synchronous method calls: this connection asks for no signals, so nothing arrives that it did not ask for.
class Call {
public:
    // message_ stays null when the message cannot be built; arg() then does nothing and send()
    // answers false.
    Call(DBusConnection* connection, const Reference& object, const char* interface, const char* method) {
        message_ = dbus_message_new_method_call(object.bus.c_str(), object.path.c_str(), interface, method);
        connection_ = connection;
    }
    ~Call() {
        if (message_) dbus_message_unref(message_);
        if (reply_) dbus_message_unref(reply_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // `value` points at the value itself (for a string, at the char pointer), as
    // dbus_message_append_args expects; returns the call so that arguments can be chained.
    Call& arg(int type, const void* value) {
        if (message_) dbus_message_append_args(message_, type, value, DBUS_TYPE_INVALID);
        return *this;
    }
    // Sends the call; false on an error or a time-out.
    bool send() {
        if (!message_) return false;
        DBusError error;
        dbus_error_init(&error);
        // The error details are dropped because only whether a reply arrived matters; iter_ is set
        // only when the reply carries at least one value.
        reply_ = dbus_connection_send_with_reply_and_block(connection_, message_, kCallMs, &error);
        dbus_error_free(&error);
        return reply_ && dbus_message_iter_init(reply_, &iter_);
    }
    DBusMessageIter& values() { return iter_; }

private:
    DBusConnection* connection_ = nullptr;
    DBusMessage* message_ = nullptr;
    DBusMessage* reply_ = nullptr;
    DBusMessageIter iter_{};
};

// A value of any other type reads as an empty string rather than failing, so callers need not
// check types first.
std::string stringAt(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return std::string();
    const char* text = nullptr;
    dbus_message_iter_get_basic(&iter, &text);
    return text ? text : "";
}

// A value that is not a 32-bit int reads as 0.
int intAt(DBusMessageIter& iter) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32) return 0;
    dbus_int32_t value = 0;
    dbus_message_iter_get_basic(&iter, &value);
    return value;
}

// Answers single questions about one object, each as a fresh Call on the shared connection. A
// failed call yields an empty string, 0 or an empty set, so a control that vanishes mid-walk reads
// as blank instead of stopping the walk.
class Reader {
public:
    explicit Reader(DBusConnection* connection) : connection_(connection) {}

    std::string name(const Reference& object) { return property(object, kAccessible, "Name"); }

    std::string roleName(const Reference& object) {
        Call call(connection_, object, kAccessible, "GetRoleName");
        return call.send() ? stringAt(call.values()) : std::string();
    }

    // GetChildren answers an array of (bus name, object path) structures; entries without a bus
    // name or with AT-SPI's null path are skipped, so every reference returned can be asked.
    std::vector<Reference> children(const Reference& object) {
        std::vector<Reference> found;
        Call call(connection_, object, kAccessible, "GetChildren");
        if (!call.send() || dbus_message_iter_get_arg_type(&call.values()) != DBUS_TYPE_ARRAY) return found;
        DBusMessageIter array;
        dbus_message_iter_recurse(&call.values(), &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
            DBusMessageIter fields;
            dbus_message_iter_recurse(&array, &fields);
            Reference child;
            child.bus = stringAt(fields);
            dbus_message_iter_next(&fields);
            if (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_OBJECT_PATH) {
                const char* path = nullptr;
                dbus_message_iter_get_basic(&fields, &path);
                child.path = path ? path : "";
            }
            if (!child.bus.empty() && child.path != "/org/a11y/atspi/null") found.push_back(child);
            dbus_message_iter_next(&array);
        }
        return found;
    }

    // collect() uses these names to decide whether to ask for extents (Component) and for text
    // (Text).
    std::set<std::string> interfaces(const Reference& object) {
        std::set<std::string> found;
        Call call(connection_, object, kAccessible, "GetInterfaces");
        if (!call.send() || dbus_message_iter_get_arg_type(&call.values()) != DBUS_TYPE_ARRAY) return found;
        DBusMessageIter array;
        dbus_message_iter_recurse(&call.values(), &array);
        for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING; dbus_message_iter_next(&array))
            found.insert(stringAt(array));
        return found;
    }

    // The state bits (two words: states 0 to 63).
    uint64_t states(const Reference& object) {
        uint64_t result = 0;
        Call call(connection_, object, kAccessible, "GetState");
        if (!call.send() || dbus_message_iter_get_arg_type(&call.values()) != DBUS_TYPE_ARRAY) return result;
        DBusMessageIter array;
        dbus_message_iter_recurse(&call.values(), &array);
        // Word 0 holds states 0 to 31 and word 1 holds 32 to 63; for example, 0x06000000 in word 0
        // sets bits 25 and 26, showing and single line.
        for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; ++word) {
            dbus_uint32_t bits = 0;
            dbus_message_iter_get_basic(&array, &bits);
            result |= uint64_t(bits) << (32 * word);
            dbus_message_iter_next(&array);
        }
        return result;
    }

    // The four numbers x, y, width, height that `method` of `interface` answers (as one structure, or as four
    // values), with its arguments set by `prepare`.
    template <class Prepare>
    ScreenBox box(const Reference& object, const char* interface, const char* method, Prepare prepare) {
        ScreenBox result;
        Call call(connection_, object, interface, method);
        prepare(call);
        if (!call.send()) return result;
        DBusMessageIter fields = call.values();
        // When the reply is one structure, fields steps into it; otherwise the four values are
        // read from the top level. A missing or non-int value becomes 0, so a short reply leaves
        // the width or height at 0.
        if (dbus_message_iter_get_arg_type(&call.values()) == DBUS_TYPE_STRUCT)
            dbus_message_iter_recurse(&call.values(), &fields);
        int* targets[] = {&result.x, &result.y, &result.width, &result.height};
        for (int* target : targets) {
            *target = intAt(fields);
            dbus_message_iter_next(&fields);
        }
        return result;
    }

    ScreenBox extents(const Reference& object) {
        return box(object, kComponent, "GetExtents",
                   [](Call& call) { call.arg(DBUS_TYPE_UINT32, &kScreenCoordinates); });
    }

    // CharacterCount is read as a property through the standard Properties interface; a failed
    // call or a non-int value gives 0, and readText then asks for an empty range.
    int characterCount(const Reference& object) {
        Call call(connection_, object, "org.freedesktop.DBus.Properties", "Get");
        const char* interface = kText;
        const char* name = "CharacterCount";
        call.arg(DBUS_TYPE_STRING, &interface).arg(DBUS_TYPE_STRING, &name);
        if (!call.send() || dbus_message_iter_get_arg_type(&call.values()) != DBUS_TYPE_VARIANT) return 0;
        DBusMessageIter value;
        dbus_message_iter_recurse(&call.values(), &value);
        return intAt(value);
    }

    // The end offset is exclusive; for example, (4, 5) answers the fifth character alone.
    std::string text(const Reference& object, int start, int end) {
        Call call(connection_, object, kText, "GetText");
        call.arg(DBUS_TYPE_INT32, &start).arg(DBUS_TYPE_INT32, &end);
        return call.send() ? stringAt(call.values()) : std::string();
    }

    ScreenBox characterBox(const Reference& object, int offset) {
        return box(object, kText, "GetCharacterExtents", [&](Call& call) {
            call.arg(DBUS_TYPE_INT32, &offset).arg(DBUS_TYPE_UINT32, &kScreenCoordinates);
        });
    }

    // Pushes the node before walking its children, so `index` is its final place and every parent
    // index is lower than its child's. A walk started with parent -1 leaves the window at index 0.
    // A subtree cut off by the limits is simply absent.
    void collect(const Reference& object, int parent, int depth, std::vector<AccessibleNode>& nodes) {
        if (depth > kMaxDepth || nodes.size() >= size_t(kMaxNodes)) return;
        AccessibleNode node;
        node.parent = parent;
        node.role = roleName(object);
        node.name = name(object);
        const uint64_t bits = states(object);
        node.showing = (bits >> kShowing) & 1u;
        node.singleLine = (bits >> kSingleLine) & 1u;
        const std::set<std::string> kinds = interfaces(object);
        // Only the ScreenBox base is overwritten. A node without Component keeps a 0x0 box, which
        // cutControls reports as having no room if the node shows.
        if (kinds.count(kComponent)) static_cast<ScreenBox&>(node) = extents(object);
        if (kinds.count(kText)) readText(object, node);
        const int index = int(nodes.size());
        nodes.push_back(node);
        for (const Reference& child : children(object)) collect(child, index, depth + 1, nodes);
    }

private:
    // Reads a string property through org.freedesktop.DBus.Properties.Get; a non-variant reply or
    // a non-string value gives an empty string.
    std::string property(const Reference& object, const char* interface, const char* name) {
        Call call(connection_, object, "org.freedesktop.DBus.Properties", "Get");
        call.arg(DBUS_TYPE_STRING, &interface).arg(DBUS_TYPE_STRING, &name);
        if (!call.send() || dbus_message_iter_get_arg_type(&call.values()) != DBUS_TYPE_VARIANT) return std::string();
        DBusMessageIter value;
        dbus_message_iter_recurse(&call.values(), &value);
        return stringAt(value);
    }

    // The text, and where its last character that is not a line end or a blank is drawn.
    void readText(const Reference& object, AccessibleNode& node) {
        const int length = characterCount(object);
        node.text = text(object, 0, std::min(length, kMaxTextCharacters));
        // Looks back over at most the last 8 characters for one that is not a line end or a space;
        // for example, length 10 checks offsets 9 down to 2. Finding none leaves lastCharacter
        // empty, and cutControls then skips the one-line check. Offsets come from the full length,
        // not the 200,000 cap.
        for (int offset = length - 1; offset >= 0 && offset >= length - 8; --offset) {
            const std::string character = text(object, offset, offset + 1);
            if (character.empty() || character == "\n" || character == " ") continue;
            node.lastCharacter = characterBox(object, offset);
            break;
        }
    }

    DBusConnection* connection_;
};

// Used in failure lines: role, the name (or the text when the name is empty) in quotes, then
// position and size, for example push button "OK" at 10,20 80x30.
std::string describe(const AccessibleNode& node) {
    return node.role + " \"" + (node.name.empty() ? node.text : node.name) + "\" at " + std::to_string(node.x) +
           "," + std::to_string(node.y) + " " + std::to_string(node.width) + "x" + std::to_string(node.height);
}

// A notebook's page lies under its tab in the tree but below the tab on the screen: the tab is no container.
bool encloses(const AccessibleNode& node) { return node.width > 0 && node.role != "page tab"; }

// Walks parent indices up to the window (parent -1); true when any ancestor has a scrolling role,
// whose contents may reach past it.
bool insideScrolling(const std::vector<AccessibleNode>& nodes, int index) {
    for (int at = nodes[size_t(index)].parent; at >= 0; at = nodes[size_t(at)].parent)
        if (kScrolling.count(nodes[size_t(at)].role)) return true;
    return false;
}

}  // namespace

// Opens a private connection so that closing it affects no shared one; dbus_bus_register sends
// Hello, which the bus needs before it routes calls. On any failure connection_ stays null and
// every read answers empty.
AccessibleWindows::AccessibleWindows(const std::string& busAddress) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(busAddress.c_str(), &error);
    if (connection_ && !dbus_bus_register(connection_, &error)) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    dbus_error_free(&error);
}

AccessibleWindows::~AccessibleWindows() {
    if (!connection_) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

// A title or role filter costs one call per window before that window is walked; each window that
// passes becomes one list, built by collect().
std::vector<std::vector<AccessibleNode>> AccessibleWindows::windows(const std::string& title,
                                                                   const std::string& role) const {
    std::vector<std::vector<AccessibleNode>> found;
    if (!connection_) return found;
    Reader reader(connection_);
    for (const Reference& application : reader.children({kRegistry, kRoot}))
        for (const Reference& window : reader.children(application)) {
            if ((!title.empty() && reader.name(window) != title) || (!role.empty() && reader.roleName(window) != role))
                continue;
            found.emplace_back();
            reader.collect(window, -1, 0, found.back());
        }
    return found;
}

// The first list whose window node (index 0) is showing is returned; hidden windows with the same
// title are passed over.
std::vector<AccessibleNode> AccessibleWindows::window(const std::string& title, const std::string& role) const {
    for (std::vector<AccessibleNode>& nodes : windows(title, role))
        if (!nodes.empty() && nodes[0].showing) return std::move(nodes);
    return {};
}

std::vector<AccessibleNode> AccessibleWindows::waitWindowWith(const std::string& title, const std::string& role,
                                                              const std::string& name,
                                                              std::chrono::milliseconds timeout,
                                                              const std::string& windowRole) const {
    std::vector<AccessibleNode> result;
    // Each poll rereads every window from scratch and keeps the first one holding a partial match
    // for role and name; on time-out the result stays empty.
    waitFor(
        [&] {
            for (std::vector<AccessibleNode>& nodes : windows(title, windowRole))
                if (find(nodes, role, name, true) >= 0) {
                    result = std::move(nodes);
                    return true;
                }
            return false;
        },
        timeout);
    return result;
}

std::string AccessibleWindows::cutControls(const std::vector<AccessibleNode>& nodes) {
    std::string cut;
    // Starts at 1 to skip the window itself; every branch below ends in continue or break, so a
    // control gets at most one line.
    for (size_t i = 1; i < nodes.size(); ++i) {
        const AccessibleNode& node = nodes[i];
        if (!node.showing || insideScrolling(nodes, int(i))) continue;
        if (node.width <= 0 || node.height <= 0) {
            cut += describe(node) + ": no room\n";
            continue;
        }
        // The field is reported when the box of its last visible character is not inside it; a
        // field without such a character (height 0) skips this check.
        if (node.singleLine && node.lastCharacter.height > 0 && !node.contains(node.lastCharacter)) {
            cut += describe(node) + ": its value ends out of sight\n";
            continue;
        }
        // Shrinks the control by kSlack on each side before the test, so a control reaching 1 px
        // past a container through rounding still passes; for example, 10,10 50x20 becomes 11,11
        // 48x18.
        ScreenBox inner = node;
        inner.x += kSlack;
        inner.y += kSlack;
        inner.width -= 2 * kSlack;
        inner.height -= 2 * kSlack;
        // Checks every ancestor up to the window, not only the direct parent, passing over page
        // tabs and zero-width nodes; only the first container that fails to hold the control is
        // named.
        for (int at = node.parent; at >= 0; at = nodes[size_t(at)].parent)
            if (encloses(nodes[size_t(at)]) && !nodes[size_t(at)].contains(inner)) {
                cut += describe(node) + " reaches out of " + describe(nodes[size_t(at)]) + "\n";
                break;
            }
    }
    return cut;
}

int AccessibleWindows::find(const std::vector<AccessibleNode>& nodes, const std::string& role, const std::string& name,
                            bool part) {
    // With `part` the test is a substring match, so an empty `name` matches every showing node of
    // the role.
    const auto matches = [&](const std::string& value) {
        return part ? value.find(name) != std::string::npos : value == name;
    };
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].showing && nodes[i].role == role && (matches(nodes[i].name) || matches(nodes[i].text)))
            return int(i);
    return -1;
}

std::vector<std::string> AccessibleWindows::names(const std::vector<AccessibleNode>& nodes, const std::string& role) {
    std::vector<std::string> found;
    for (const AccessibleNode& node : nodes)
        if (node.showing && node.role == role) found.push_back(node.name.empty() ? node.text : node.name);
    return found;
}

}  // namespace testsupport
