/*
 * Decides whether an administration document may be loaded and, if so, splits it into a layout and
 * a script. check() turns away oversized input, invalid UTF-8 and zero bytes, then hands the text
 * to a DocumentScan. Its scanAll loop looks at the construct at at_ and calls one reader per
 * construct; each reader moves at_ past what it read. Along the way the readers build a tree of
 * ObjectRecords linked by sibling indices, track how long each text run is, and collect comment
 * ranges in dropped_. finish() then finds the script object, checks the size limits and copies
 * everything outside the dropped ranges into the layout.
 */
#include "admin/AdminDocumentCheck.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Outcome = AdminDocumentVerdict::Outcome;

constexpr int kRootParent = -1;   // an object directly under the root element
constexpr int kHiddenParent = -2; // an object under a non-object element: the toolkit's search skips it

// Whether `text` is a valid UTF-8 sequence (no overlong forms, no surrogates, nothing above U+10FFFF).
bool validUtf8(const uint8_t* text, size_t size) {
    size_t i = 0;
    while (i < size) {
        const uint8_t c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, the smallest code that length may encode, and
        // the lead byte's payload bits. For example, 0xE2 gives extra 2, lowest 0x800 and code
        // 0x02. Any other lead byte, such as a stray continuation byte 0x80–0xBF or 0xF8 and
        // above, is rejected.
        size_t extra;
        uint32_t lowest;
        uint32_t code;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, lowest = 0x80, code = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, lowest = 0x800, code = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, lowest = 0x10000, code = c & 0x07u;
        } else {
            return false;
        }
        // There must be more than `extra` bytes left, counting the lead byte. For example, with
        // size 5, i 3 and extra 2, only one continuation byte follows, so 5 - 3 <= 2 rejects the
        // sequence.
        if (size - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (text[i + k] & 0x3Fu);
        }
        // The lowest check rejects overlong forms. For example, C0 80 decodes to 0, which is below
        // 0x80.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Any byte of 0x80 or above counts as a name character, so non-ASCII names pass without a check
// per code point; validUtf8 has already vetted the bytes.
bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}
bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return isNameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
}

// Callers pass only codes that referencedCode accepted, all at most 0x10FFFF, so the four-byte
// branch never gets a code that is too large.
void appendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        *out += char(code);
    } else if (code < 0x800) {
        *out += char(0xC0 | (code >> 6));
        *out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += char(0xE0 | (code >> 12));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    } else {
        *out += char(0xF0 | (code >> 18));
        *out += char(0x80 | ((code >> 12) & 0x3F));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    }
}

// The character a reference names ("lt", "#60", "#x3C"); false for an unknown name or a code that is no
// XML character.
bool referencedCode(std::string_view name, uint32_t* code) {
    // Only the five predefined entities are known. Any other named reference fails, which fails
    // the text that holds it.
    static const std::pair<const char*, uint32_t> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& named : kNamed) {
        if (name == named.first) {
            *code = named.second;
            return true;
        }
    }
    // Numeric forms. A lowercase 'x' marks hex; "#X3C" has 'X' as a digit and so fails.
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits at most keep the value within 32 bits: at most 0xFFFFFFFF in hex or 99,999,999
    // in decimal, so the loop below cannot overflow.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t value = 0;
    for (char d : digits) {
        uint32_t digit;
        if (d >= '0' && d <= '9') {
            digit = uint32_t(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
            digit = uint32_t(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
            digit = uint32_t(d - 'A' + 10);
        } else {
            return false;
        }
        // For "#x3C" the digits are '3' and 'C': 0*16+3 = 3, then 3*16+12 = 60, which is '<'.
        value = value * (hex ? 16 : 10) + digit;
    }
    // These are the XML character ranges. NUL, most control codes, the surrogates 0xD800–0xDFFF,
    // 0xFFFE, 0xFFFF and anything above 0x10FFFF are refused, even though *code is still set.
    const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                         (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    *code = value;
    return allowed;
}

// Line ends as an XML reader hands them on: CR LF and a lone CR become LF.
void appendNormalised(std::string_view raw, std::string* out) {
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            *out += raw[i];
            continue;
        }
        *out += '\n';
        // A CR LF pair gives one LF and consumes both bytes; a lone CR gives LF alone.
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
}

// Character data with its references decoded; false on a reference that names nothing.
bool decodeText(std::string_view raw, std::string* out) {
    size_t from = 0;
    for (size_t amp; (amp = raw.find('&', from)) != std::string_view::npos;) {
        appendNormalised(raw.substr(from, amp - from), out);
        const size_t semi = raw.find(';', amp);
        // The distance limit allows names of up to 11 bytes between '&' and ';', enough for "#x"
        // plus eight digits. A bare '&', or one whose ';' is far away or missing, fails the whole
        // text.
        if (semi == std::string_view::npos || semi - amp > 12) return false;
        uint32_t code;
        if (!referencedCode(raw.substr(amp + 1, semi - amp - 1), &code)) return false;
        appendUtf8(code, out);
        from = semi + 1;
    }
    appendNormalised(raw.substr(from), out);
    return true;
}

// One "object" or "object_ref" element as the toolkit's name search sees it.
struct ObjectRecord {
    // The decoded value of the element's last "name" attribute, or empty if it has none.
    std::string name;
    int parent = kRootParent;   // index of the parent object, or kRootParent / kHiddenParent
    // firstChild and nextSibling are indices into the object records, -1 at the end. They form the
    // child lists that findScript walks in document order.
    int firstChild = -1;
    int nextSibling = -1;
    size_t contentBegin = 0;    // the bytes between its start and end tag
    size_t contentEnd = 0;
    // textBegin and textEnd mark only the first piece recorded by noteRun, not the whole run that
    // runBytes_ measured.
    size_t textBegin = 0;       // its first text or CDATA child (not white space only)
    size_t textEnd = 0;
    bool hasText = false;
    bool textIsCData = false;
    size_t longestText = 0;     // its longest direct text or CDATA run
};

struct OpenElement {
    std::string_view name;
    int object;  // index into the object records, or -1 for a property element
};

// The single pass over the document. Each member function reads one construct at `at_` and moves past it;
// a failure sets the verdict's outcome and reason and makes the pass end.
class DocumentScan {
public:
    DocumentScan(const AdminDocumentLimits& limits, std::string_view text, const std::atomic<bool>* stop)
        : limits_(limits), text_(text), stop_(stop) {}

    AdminDocumentVerdict run();

private:
    // Returns false so that a reader can write `return fail(...)` and the pass ends at once.
    bool fail(Outcome outcome, std::string reason) {
        verdict_.outcome = outcome;
        verdict_.reason = std::move(reason);
        return false;
    }
    // The byte offset is at_ at the time of the failure, which is usually the start of the
    // construct being read.
    bool malformed(const std::string& what) { return fail(Outcome::malformed, what + " at byte " + std::to_string(at_)); }
    bool refused(std::string what) { return fail(Outcome::refused, std::move(what)); }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }
    // Relaxed loading is enough here: the flag carries no data, and it only needs to be seen
    // eventually.
    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    bool scanAll();
    bool text();
    bool comment();
    bool cdata();
    bool instruction();
    bool endTag();
    bool startTag();
    bool attributes(size_t tagBegin, std::string* name, bool* selfClosing);
    void noteRun(size_t begin, size_t end, bool isCData);
    bool finish();
    int findScript(int parent) const;

    const AdminDocumentLimits& limits_;
    std::string_view text_;
    const std::atomic<bool>* stop_;
    size_t at_ = 0;
    std::vector<OpenElement> open_;
    std::vector<ObjectRecord> objects_;
    std::vector<int> lastChild_;                          // per object (and the root at the end): last child
    int lastRootChild_ = -1;
    int firstRootChild_ = -1;
    std::vector<std::pair<size_t, size_t>> dropped_;      // comments, left out of the layout
    size_t elements_ = 0;
    size_t longestOtherText_ = 0;                         // runs not directly under an object
    size_t runBytes_ = 0;                                 // the text run going on (comments do not end it)
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    AdminDocumentVerdict verdict_;
};

AdminDocumentVerdict DocumentScan::run() {
    // The outcome becomes accepted only when both phases succeed. On failure it stays whatever
    // fail() set. The verdict is moved out, so run is meant to be called once.
    if (scanAll() && finish()) verdict_.outcome = Outcome::accepted;
    return std::move(verdict_);
}

bool DocumentScan::scanAll() {
    // A UTF-8 byte order mark is skipped for scanning only. The layout copy starts at byte 0 and
    // keeps it.
    if (startsWith("\xEF\xBB\xBF")) at_ = 3;
    for (unsigned long step = 0; at_ < text_.size(); ++step) {
        // The stop flag is checked once every 1024 constructs, not on each one.
        if ((step & 1023) == 0 && stopRequested()) return fail(Outcome::stopped, "stopped");
        // A run of text is ended by a tag, CDATA section, instruction or declaration, but not by a
        // comment. So in "ab<!--c-->de" the run grows to four bytes.
        if (text_[at_] == '<' && !startsWith("<!--")) runBytes_ = 0;  // markup other than a comment ends a text
        bool ok;
        if (text_[at_] != '<') {
            ok = text();
        } else if (startsWith("<!--")) {
            ok = comment();
        } else if (startsWith("<![CDATA[")) {
            ok = cdata();
        } else if (startsWith("<!DOCTYPE")) {
            ok = refused("it holds a document type declaration, which no dialog needs");
        } else if (startsWith("<!")) {
            ok = malformed("an unknown declaration");
        } else if (startsWith("<?")) {
            ok = instruction();
        } else if (startsWith("</")) {
            ok = endTag();
        } else {
            ok = startTag();
        }
        if (!ok) return false;
    }
    return true;
}

void DocumentScan::noteRun(size_t begin, size_t end, bool isCData) {
    // The toolkit reads the layout without its comments, so text on both sides of a comment is one text.
    runBytes_ = isCData ? end - begin : runBytes_ + (end - begin);
    // For example, 3 bytes of text, a comment, then 5 more bytes give length 8. This total is what
    // the text limits in finish() see.
    const size_t length = runBytes_;
    // -1 means either the text sits in a property element or nothing is open; such text counts
    // toward longestOtherText_.
    const int object = open_.empty() ? -1 : open_.back().object;
    if (object < 0) {
        longestOtherText_ = std::max(longestOtherText_, length);
        return;
    }
    ObjectRecord& record = objects_[size_t(object)];
    record.longestText = std::max(record.longestText, length);
    // Only the first non-white text piece or CDATA section is kept as the object's text. A CDATA
    // section counts even when it holds only white space.
    if (record.hasText) return;
    if (!isCData && std::all_of(text_.begin() + long(begin), text_.begin() + long(end), isSpace)) return;
    record.hasText = true;
    record.textIsCData = isCData;
    record.textBegin = begin;
    record.textEnd = end;
}

bool DocumentScan::text() {
    const size_t begin = at_;
    // find returns npos when no '<' follows; min turns that into the end of the text.
    const size_t end = std::min(text_.find('<', at_), text_.size());
    at_ = end;
    // Nothing is open either before the root element or after it has closed. Either way, only
    // white space is allowed there.
    if (open_.empty()) {
        if (!std::all_of(text_.begin() + long(begin), text_.begin() + long(end), isSpace)) {
            return malformed("text outside the root element");
        }
        return true;
    }
    noteRun(begin, end, false);
    return true;
}

bool DocumentScan::comment() {
    // The search for "-->" starts after "<!--", so "<!-->" does not end itself.
    const size_t end = text_.find("-->", at_ + 4);
    if (end == std::string_view::npos) return malformed("an unterminated comment");
    // The range covers the "<!--" and "-->" markers, so the layout loses the whole comment.
    dropped_.emplace_back(at_, end + 3);
    at_ = end + 3;
    return true;
}

bool DocumentScan::cdata() {
    if (open_.empty()) return malformed("a CDATA section outside the root element");
    // 9 is the length of "<![CDATA["; begin to end is the section's content, without its markers.
    const size_t begin = at_ + 9;
    const size_t end = text_.find("]]>", begin);
    if (end == std::string_view::npos) return malformed("an unterminated CDATA section");
    noteRun(begin, end, true);
    at_ = end + 3;
    return true;
}

bool DocumentScan::instruction() {
    const size_t end = text_.find("?>", at_ + 2);
    if (end == std::string_view::npos) return malformed("an unterminated processing instruction");
    // The measured length includes both "<?" and "?>".
    if (end + 2 - at_ > limits_.maxTagBytes) {
        return refused("a processing instruction is longer than " + std::to_string(limits_.maxTagBytes) + " bytes");
    }
    at_ = end + 2;
    return true;
}

bool DocumentScan::endTag() {
    const size_t begin = at_;
    size_t i = at_ + 2;
    while (i < text_.size() && isNameChar(text_[i])) ++i;
    const std::string_view name = text_.substr(at_ + 2, i - at_ - 2);
    while (i < text_.size() && isSpace(text_[i])) ++i;
    // Only white space may follow the name before '>'. An end tag with no name is read here and
    // then fails the name match below.
    if (i >= text_.size() || text_[i] != '>') return malformed("a broken end tag");
    // The end tag must name the innermost open element, so mismatched nesting is malformed.
    if (open_.empty() || open_.back().name != name) return malformed("an end tag that closes nothing open");
    if (i + 1 - begin > limits_.maxTagBytes) {
        return refused("a tag is longer than " + std::to_string(limits_.maxTagBytes) + " bytes");
    }
    // The object's content ends where its end tag starts, so the content range excludes both tags.
    if (open_.back().object >= 0) objects_[size_t(open_.back().object)].contentEnd = begin;
    open_.pop_back();
    if (open_.empty()) rootClosed_ = true;
    at_ = i + 1;
    return true;
}

// Reads the attributes of a start tag up to and including its '>'; keeps the value of "name".
bool DocumentScan::attributes(size_t tagBegin, std::string* name, bool* selfClosing) {
    // i is an alias for at_, so the position stays wherever a failure or return leaves it.
    size_t& i = at_;
    for (;;) {
        const size_t before = i;
        while (i < text_.size() && isSpace(text_[i])) ++i;
        if (i >= text_.size()) return malformed("an unterminated start tag");
        if (i - tagBegin > limits_.maxTagBytes) {
            return refused("a tag is longer than " + std::to_string(limits_.maxTagBytes) + " bytes");
        }
        if (text_[i] == '>' || (text_[i] == '/' && i + 1 < text_.size() && text_[i + 1] == '>')) {
            *selfClosing = text_[i] == '/';
            i += *selfClosing ? 2 : 1;
            return true;
        }
        // Each attribute must follow white space. An attribute that directly follows the element
        // name or the previous value's closing quote is rejected.
        if (i == before || !isNameStart(text_[i])) return malformed("a broken attribute");
        const size_t nameBegin = i;
        while (i < text_.size() && isNameChar(text_[i])) ++i;
        const std::string_view attribute = text_.substr(nameBegin, i - nameBegin);
        while (i < text_.size() && isSpace(text_[i])) ++i;
        if (i >= text_.size() || text_[i] != '=') return malformed("an attribute without a value");
        ++i;
        while (i < text_.size() && isSpace(text_[i])) ++i;
        if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) return malformed("an unquoted attribute value");
        // The value ends at the next matching quote. The other quote character and '>' may appear
        // inside it.
        const size_t close = text_.find(text_[i], i + 1);
        if (close == std::string_view::npos) return malformed("an unterminated attribute value");
        if (close - tagBegin > limits_.maxTagBytes) {
            return refused("a tag is longer than " + std::to_string(limits_.maxTagBytes) + " bytes");
        }
        const std::string_view value = text_.substr(i + 1, close - i - 1);
        if (value.find('<') != std::string_view::npos) return malformed("a '<' in an attribute value");
        // Each "name" attribute replaces the one before it, so with duplicates the last value
        // wins.
        if (attribute == "name") {
            name->clear();
            if (!decodeText(value, name)) return malformed("an unknown reference in an attribute value");
        }
        i = close + 1;
    }
}

bool DocumentScan::startTag() {
    const size_t begin = at_;
    // Once the root is closed, any start tag is a second root.
    if (rootClosed_) return malformed("a second root element");
    ++at_;
    if (at_ >= text_.size() || !isNameStart(text_[at_])) return malformed("a broken start tag");
    const size_t nameBegin = at_;
    while (at_ < text_.size() && isNameChar(text_[at_])) ++at_;
    const std::string_view element = text_.substr(nameBegin, at_ - nameBegin);
    std::string name;
    bool selfClosing = false;
    if (!attributes(begin, &name, &selfClosing)) return false;
    // Elements are counted after their attributes are read. The root and self-closing elements
    // count too.
    if (++elements_ > limits_.maxElements) {
        return refused("it has more than " + std::to_string(limits_.maxElements) + " elements");
    }
    // The new element would make open_.size() + 1 elements open at once.
    if (open_.size() + 1 > size_t(limits_.maxDepth)) {
        return refused("its elements nest deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
    int object = -1;
    // The root element is never recorded, even when it is named "object".
    if (!open_.empty() && (element == "object" || element == "object_ref")) {
        if (objects_.size() >= limits_.maxObjects) {
            return refused("it has more than " + std::to_string(limits_.maxObjects) + " objects");
        }
        ObjectRecord record;
        record.name = std::move(name);
        const int parentObject = open_.back().object;
        // An object nested in a property element gets kHiddenParent and is linked into no child
        // list. Its own record still counts toward maxObjects, and its text still counts toward
        // the text limit.
        record.parent = open_.size() == 1 ? kRootParent : (parentObject >= 0 ? parentObject : kHiddenParent);
        record.contentBegin = record.contentEnd = at_;
        object = int(objects_.size());
        objects_.push_back(std::move(record));
        lastChild_.push_back(-1);
        const int parent = objects_.back().parent;
        // New objects are appended at the tail through lastRootChild_ or lastChild_, so the child
        // lists stay in document order.
        if (parent == kRootParent) {
            (lastRootChild_ < 0 ? firstRootChild_ : objects_[size_t(lastRootChild_)].nextSibling) = object;
            lastRootChild_ = object;
        } else if (parent >= 0) {
            int& last = lastChild_[size_t(parent)];
            (last < 0 ? objects_[size_t(parent)].firstChild : objects_[size_t(last)].nextSibling) = object;
            last = object;
        }
    }
    rootSeen_ = true;
    // A self-closing element is never pushed, and its object content stays empty (contentBegin
    // equals contentEnd). A self-closing root ends the document.
    if (selfClosing) {
        if (open_.empty()) rootClosed_ = true;
        return true;
    }
    open_.push_back(OpenElement{element, object});
    return true;
}

// The object named "script" in the toolkit's search order: among the children of `parent` first, then
// within each child in turn. Recursion is bounded by the depth limit.
int DocumentScan::findScript(int parent) const {
    // For example, with root children A and B, where A has a child named "script" and B is itself
    // named "script", the first loop returns B before A's subtree is searched.
    const int first = parent == kRootParent ? firstRootChild_ : objects_[size_t(parent)].firstChild;
    for (int child = first; child >= 0; child = objects_[size_t(child)].nextSibling) {
        if (objects_[size_t(child)].name == "script") return child;
    }
    for (int child = first; child >= 0; child = objects_[size_t(child)].nextSibling) {
        const int found = findScript(child);
        if (found >= 0) return found;
    }
    return -1;
}

bool DocumentScan::finish() {
    // An empty document, or one that ends with elements still open, is unfinished.
    if (!rootSeen_ || !open_.empty()) return malformed("an unfinished document");
    const int script = findScript(kRootParent);
    // The script object's own runs are left out here; only the script limit below bounds its text.
    size_t longest = longestOtherText_;
    for (size_t k = 0; k < objects_.size(); ++k) {
        if (int(k) != script) longest = std::max(longest, objects_[k].longestText);
    }
    if (longest > limits_.maxTextBytes) {
        return refused("a text of its layout is longer than " + std::to_string(limits_.maxTextBytes) + " bytes");
    }
    if (script >= 0) {
        const ObjectRecord& record = objects_[size_t(script)];
        verdict_.hasScript = true;
        // This compares raw bytes, before references are decoded and line ends normalised, so
        // decoding can only shrink the result.
        if (record.textEnd - record.textBegin > limits_.maxScriptBytes) {
            return refused("its script is longer than " + std::to_string(limits_.maxScriptBytes) + " bytes");
        }
        const std::string_view raw = text_.substr(record.textBegin, record.textEnd - record.textBegin);
        // A script object with no text is still a script: hasScript is true and the script is
        // empty.
        if (!record.hasText) {
            verdict_.script.clear();
        } else if (record.textIsCData) {
            appendNormalised(raw, &verdict_.script);
        } else if (!decodeText(raw, &verdict_.script)) {
            return malformed("an unknown reference in the script");
        }
        // The script's content leaves the layout; comments inside it were dropped with it.
        dropped_.erase(std::remove_if(dropped_.begin(), dropped_.end(),
                                      [&](const auto& range) {
                                          // Comments inside the script content are removed because
                                          // the content range added next covers them. This keeps
                                          // dropped_ free of overlaps, which the subtraction and
                                          // the copy loop below rely on.
                                          return range.first >= record.contentBegin && range.second <= record.contentEnd;
                                      }),
                       dropped_.end());
        dropped_.emplace_back(record.contentBegin, record.contentEnd);
        // Sorting by start offset makes the copy loop walk the ranges from front to back.
        std::sort(dropped_.begin(), dropped_.end());
    }
    // For example, a 1000-byte document with a 40-byte comment and 300 bytes of script content
    // keeps 660 bytes.
    size_t kept = text_.size();
    for (const auto& range : dropped_) kept -= range.second - range.first;
    if (kept > limits_.maxLayoutBytes) {
        return refused("its layout is " + std::to_string(kept) + " bytes, more than " +
                       std::to_string(limits_.maxLayoutBytes));
    }
    verdict_.layout.reserve(kept);
    // The layout is built from the gaps between the dropped ranges, each copied in order.
    size_t from = 0;
    for (const auto& range : dropped_) {
        verdict_.layout.append(text_.substr(from, range.first - from));
        from = range.second;
    }
    verdict_.layout.append(text_.substr(from));
    return true;
}

}  // namespace

AdminDocumentVerdict AdminDocumentCheck::check(const uint8_t* data, size_t size, const std::atomic<bool>* stop) const {
    AdminDocumentVerdict verdict;
    // Oversized input is refused before any byte is read.
    if (size > limits_.maxDocumentBytes) {
        verdict.outcome = Outcome::refused;
        verdict.reason = "it is " + std::to_string(size) + " bytes, more than " + std::to_string(limits_.maxDocumentBytes);
        return verdict;
    }
    // These two cases leave the outcome at its default, malformed.
    if (!validUtf8(data, size)) {
        verdict.reason = "it is not UTF-8 text";
        return verdict;
    }
    // The size check keeps memchr away from empty input.
    if (size && std::memchr(data, 0, size)) {
        verdict.reason = "it holds a zero byte";
        return verdict;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    return DocumentScan(limits_, text, stop).run();
}
