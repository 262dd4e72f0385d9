/*
 * Writes a Value as text with an explicit stack of Frames in place of recursion: append() opens
 * the top value, and each container pushes a Frame that the loop advances one item at a time,
 * opening each item in turn. Every piece goes through Output::add, which caps the text at the
 * limit and reports progress; the loop stops as soon as the cap is reached. A Custom writer is
 * asked before the built-in forms, and scalarText() handles everything that holds no other values.
 */
#include "admin/script/ValueText.h"

#include <sstream>
#include <utility>
#include <vector>

#include "admin/script/Aggregate.h"
#include "admin/script/FunctionSet.h"
#include "admin/script/RangeView.h"

namespace script {
namespace {
// Progress is reported each time the text grows by at least this many bytes (64 KiB).
constexpr size_t kReportEvery = 64 * 1024;
}  // namespace

void ValueText::Output::add(const std::string& piece) {
    // Appends at most what is left below the limit: with limit 10, text of 8 bytes and the piece
    // "abcd", only "ab" is added.
    if (text.size() >= limit) return;
    text.append(piece, 0, limit - text.size());
    if (progress && text.size() >= nextReport) {
        // The next report falls a full interval past the current length, so one large piece gives
        // one report, not several.
        nextReport = text.size() + kReportEvery;
        progress(text.size());
    }
}

std::string ValueText::of(const Value& value, size_t limit, const Progress& progress, const Custom& custom, bool member) {
    // nextReport starts at kReportEvery, so the first report comes once the text reaches 64 KiB.
    Output out{std::string(), limit, progress, kReportEvery, custom};
    append(value, member, &out);
    // Add never lets the text grow past the limit, so a capped aggregate has its last three bytes
    // replaced: with limit 10 the bytes at positions 7 to 9 become "...". Scalars are cut off
    // without the ellipsis.
    if (out.text.size() >= limit && limit >= 3 && value.isAggregate()) out.text.replace(limit - 3, 3, "...");
    return std::move(out.text);
}

std::string ValueText::ofDouble(double value) {
    // A default stream writes with six significant digits, which gives "1.5", "2" and "1e+20".
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string ValueText::ofFloat(float value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

namespace {
// A container being written: where its writing stands. Its holder keeps it alive meanwhile (a script's
// to_string may change it: positions and keys are looked up again at each item).
struct Frame {
    // Close writes the ">" that ends a map entry once the entry's value is written in full.
    enum class Form { Pair, Items, Entries, RangeItems, RangeEntries, Close };
    Frame(Form f, Value h) : form(f), holder(std::move(h)) {}
    Form form;
    // Holding the Value keeps the aggregate alive even if a custom to_string removes it from its
    // parent.
    Value holder;
    size_t next = 0;          // Pair: the item to write; Items: the next position
    std::string key;          // Entries: the key written last
    bool started = false;     // whether an item was written
};
}  // namespace

void ValueText::append(const Value& value, bool member, Output* out) {
    // Without recursion, so that a container nested however deep is written in full (up to the limit).
    std::vector<Frame> stack;
    // Writes a scalar at once, or writes a container's opening bracket and pushes its Frame.
    // Custom is tried first, then scalarText; kinds matched by neither write nothing.
    auto open = [&](const Value& v, bool asMember) {
        if (out->custom) {
            std::string own;
            if (out->custom(v, asMember, &own)) return out->add(own);
        }
        if (const char* scalar = scalarText(v, out)) return out->add(scalar);
        switch (v.kind()) {
            case Value::Kind::Pair: out->add("<"); stack.push_back({Frame::Form::Pair, v}); return;
            case Value::Kind::Vector: out->add("["); stack.push_back({Frame::Form::Items, v}); return;
            case Value::Kind::Map: out->add("["); stack.push_back({Frame::Form::Entries, v}); return;
            case Value::Kind::Range:
                out->add("[");
                stack.push_back({RangeView::ofEntries(*v.aggregate()) ? Frame::Form::RangeEntries : Frame::Form::RangeItems, v});
                return;
            default: return;
        }
    };
    open(value, member);
    // Once the limit is hit, the remaining frames are dropped unwritten, so a value that holds
    // itself still ends.
    while (!stack.empty() && out->text.size() < out->limit) {
        Frame& top = stack.back();
        if (top.form == Frame::Form::Close) {
            out->add(">");
            stack.pop_back();
            continue;
        }
        // The aggregate is reached through the frame's holder again on each pass, because the
        // previous item's custom writer may have changed it.
        const Aggregate& aggregate = *top.holder.aggregate();
        Value item;
        const std::string* key = nullptr;
        const Value* entry = nullptr;
        switch (top.form) {
            case Frame::Form::Close: break;
            case Frame::Form::Pair:
                // For a pair, next steps 0 to 1 to 2: the first item, then ", " and the second
                // item, then ">". So (a, 1) is written as "<a, 1>".
                if (top.next == 2) {
                    out->add(">");
                    stack.pop_back();
                    break;
                }
                if (top.next++ == 1) out->add(", ");
                item = aggregate.items[top.next - 1];
                open(item, true);
                break;
            case Frame::Form::Items:
            case Frame::Form::RangeItems: {
                // Positions are checked against the current size on each step, so a vector that
                // shrinks while it is written ends early instead of reading past its end.
                const bool more = top.form == Frame::Form::Items ? top.next < aggregate.items.size()
                                                                 : RangeView::itemAt(aggregate, top.next, &item);
                if (!more) {
                    out->add("]");
                    stack.pop_back();
                    break;
                }
                if (top.form == Frame::Form::Items) item = aggregate.items[top.next];
                ++top.next;
                if (top.started) out->add(", ");
                // The frame is updated before open(), because open() may push a frame and so move
                // the stack; top is not used after it.
                top.started = true;
                open(item, false);
                break;
            }
            case Frame::Form::Entries:
            case Frame::Form::RangeEntries: {
                // The next entry is found as the first key after the last one written, not through
                // a saved iterator, so the map may change between items. For {a: 1, b: 2} begin()
                // gives a, then upper_bound("a") gives b, then the end: "[<a, 1>, <b, 2>]".
                const std::string* after = top.started ? &top.key : nullptr;
                bool more = false;
                if (top.form == Frame::Form::RangeEntries) {
                    more = RangeView::entryAfter(aggregate, after, &key, &entry);
                } else {
                    auto at = after ? aggregate.entries.upper_bound(*after) : aggregate.entries.begin();
                    more = at != aggregate.entries.end();
                    if (more) key = &at->first, entry = &at->second;
                }
                if (!more) {
                    out->add("]");
                    stack.pop_back();
                    break;
                }
                out->add(top.started ? ", <" : "<");
                out->add(*key);
                out->add(", ");
                top.started = true;
                top.key = *key;
                item = *entry;
                // Close is pushed before the value is opened, so a container value's own frame
                // sits above it and closes first.
                stack.push_back({Frame::Form::Close, Value()});
                open(item, true);
                break;
            }
        }
    }
}

// Values that are fixed texts are returned for the caller to add; all others write their text
// themselves and return "". Only Vector, Range, Map and Pair return null; Objects are written by
// their type name and are not opened.
const char* ValueText::scalarText(const Value& value, Output* out) {
    // Writes a value that holds no others (its text goes to `out`; the empty text returned says so), or
    // gives null for a container.
    switch (value.kind()) {
        case Value::Kind::Null: return "null";
        // The stored double is narrowed to float before it is written.
        case Value::Kind::Float: out->add(ofFloat(float(value.asDouble()))); return "";
        case Value::Kind::Double: out->add(ofDouble(value.asDouble())); return "";
        case Value::Kind::TypeInfo: out->add(value.text()); return "";
        case Value::Kind::Placeholder: return "_";
        case Value::Kind::Bool: return value.asBool() ? "true" : "false";
        case Value::Kind::Char: out->add(std::string(1, value.asChar())); return "";
        case Value::Kind::String:
        case Value::Kind::Error: out->add(value.text()); return "";
        case Value::Kind::Int:
        case Value::Kind::Long:
        case Value::Kind::LongLong:
        case Value::Kind::Int8:
        // Signed kinds keep sign-extended 64 bits, so reading them as int64_t gives back negative
        // values.
        case Value::Kind::Int16: out->add(std::to_string(int64_t(value.asSizeT()))); return "";
        case Value::Kind::UnsignedInt:
        case Value::Kind::UnsignedLong:
        case Value::Kind::UnsignedLongLong:
        case Value::Kind::UInt8:
        case Value::Kind::UInt16:
        case Value::Kind::SizeT: out->add(std::to_string(value.asSizeT())); return "";
        // A host value is written as its type name in angle brackets, with " null" added when its
        // pointer is null.
        case Value::Kind::Host: out->add("<" + value.typeName() + (value.hostPointer() ? ">" : " null>")); return "";
        case Value::Kind::Function: out->add("<function " + value.functions()->name() + ">"); return "";
        case Value::Kind::Object: out->add("<object " + value.typeName() + ">"); return "";
        case Value::Kind::Vector:
        case Value::Kind::Range:
        case Value::Kind::Map:
        case Value::Kind::Pair: break;
    }
    return nullptr;
}

}  // namespace script
