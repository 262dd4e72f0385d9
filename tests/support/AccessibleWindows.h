// AccessibleWindows: what a program's windows show, read as assistive technology reads them from an
// AccessibilityBus: each window and every control in it with its role ("push button", "text", "label",
// "page tab", ...), its name (a button's or label's text, a window's title), its text (a field's
// value), its place and size on the screen and whether it shows. It proves that a control is laid out
// whole at the size its window opened with: inside its window and inside every container around it.
// Reads with plain method calls over a connection of its own (each with a time limit), asking for no
// signals and caching nothing between reads. Ownership: owns its connection. Threading: the test's thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

typedef struct DBusConnection DBusConnection;

namespace testsupport {

struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;  // on the screen

    bool contains(const ScreenBox& inner) const {
        return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
               inner.y + inner.height <= y + height;
    }
};

struct AccessibleNode : ScreenBox {
    std::string role;
    std::string name;
    std::string text;           // a field's value (at most 200,000 characters); empty for others
    ScreenBox lastCharacter;    // where a text's last character (not a blank or line end) is drawn; empty without one
    bool showing = false;
    bool singleLine = false;    // a one-line field
    int parent = -1;  // index of the container in the same list; -1 for the window itself
};

class AccessibleWindows {
public:
    // Connects to the bus at `busAddress`; every read answers nothing when it cannot.
    explicit AccessibleWindows(const std::string& busAddress);
    ~AccessibleWindows();
    AccessibleWindows(const AccessibleWindows&) = delete;
    AccessibleWindows& operator=(const AccessibleWindows&) = delete;

    // The showing window whose title is `title` (of the role `role`, say "dialog" or "alert", when not
    // empty), first, then every control in it, each after its container; empty when no program on the bus
    // shows one.
    std::vector<AccessibleNode> window(const std::string& title, const std::string& role = "") const;
    // Every window titled `title` (any title when empty; of `role` when not empty), shown or not, each as
    // window() gives it. A message box is a window of the role "alert", named after its kind ("Error").
    std::vector<std::vector<AccessibleNode>> windows(const std::string& title, const std::string& role) const;
    // A window titled `title` (any when empty) of `windowRole` (any when empty) that holds a showing node of
    // `role` whose name or text contains `name`, waited for up to `timeout`; empty when none showed.
    std::vector<AccessibleNode> waitWindowWith(const std::string& title, const std::string& role,
                                               const std::string& name, std::chrono::milliseconds timeout,
                                               const std::string& windowRole = "") const;

    // The showing controls of `nodes` (a window() list) that are not whole: a control of no width or
    // height, one that reaches out of a container around it (the window included), or a one-line field
    // whose value ends out of sight. One line each, naming the control and the container it leaves; empty
    // when every control is whole.
    static std::string cutControls(const std::vector<AccessibleNode>& nodes);
    // The index of the first showing node of `role` whose name or text is `name` (contains it, with
    // `part`); -1 when none.
    static int find(const std::vector<AccessibleNode>& nodes, const std::string& role, const std::string& name,
                    bool part = false);
    // The names (or else texts) of the showing nodes of `role`, in order.
    static std::vector<std::string> names(const std::vector<AccessibleNode>& nodes, const std::string& role);

private:
    DBusConnection* connection_ = nullptr;
};

}  // namespace testsupport
