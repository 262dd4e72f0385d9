// qv-admin-doc: builds a server administration document for tests: an XRC resource file holding a dialog
// named "mainDialog" and an object named "script" whose CDATA is the script.
// The options are one table (kOptions below; --help prints it): the controls go into one vertical sizer of
// the dialog in the order given, --script and --script-lines append to the script in the order given, and
// the hostile forms (--nest-objects, --nest-panels, --many-buttons, --notebook, --comment, --long-label,
// --script-lines) make documents a hostile server might send. --encrypt PASSWORD writes the document
// encrypted as a server sends it (Blowfish CFB64, key = the password's bytes zero-padded to 8, IV 5c e2 3a
// 91 b4 0f 8d 26); without it the plain XML is written.
#include <mbedtls/blowfish.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/ToolOptions.h"

namespace {
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string cdata(const std::string& text) {
    std::string out = "<![CDATA[";
    size_t from = 0;
    for (size_t at; (at = text.find("]]>", from)) != std::string::npos; from = at + 3) {
        out += text.substr(from, at - from) + "]]]]><![CDATA[>";
    }
    return out + text.substr(from) + "]]>";
}

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

bool readFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// One control of the dialog as an XRC sizer item; empty for an unknown kind.
std::string control(const std::string& kind, const std::string& spec) {
    const size_t colon = spec.find(':');
    const std::string name = escape(spec.substr(0, colon));
    const std::string rest = colon == std::string::npos ? spec.substr(0, colon) : spec.substr(colon + 1);
    std::string object;
    auto items = [&]() {
        std::string list = "<content>";
        for (const std::string& item : split(rest, ',')) list += "<item>" + escape(item) + "</item>";
        return list + "</content>";
    };
    if (kind == "--button") object = "<object class=\"wxButton\" name=\"" + name + "\"><label>" + escape(rest) + "</label></object>";
    if (kind == "--check") object = "<object class=\"wxCheckBox\" name=\"" + name + "\"><label>" + escape(rest) + "</label></object>";
    if (kind == "--radio") object = "<object class=\"wxRadioButton\" name=\"" + name + "\"><label>" + escape(rest) + "</label></object>";
    if (kind == "--text") object = "<object class=\"wxTextCtrl\" name=\"" + name + "\"><value>" + escape(colon == std::string::npos ? "" : rest) + "</value></object>";
    if (kind == "--label") object = "<object class=\"wxStaticText\" name=\"" + name + "\"><label>" + escape(rest) + "</label></object>";
    if (kind == "--choice") object = "<object class=\"wxChoice\" name=\"" + name + "\">" + items() + "</object>";
    if (kind == "--combo") object = "<object class=\"wxComboBox\" name=\"" + name + "\">" + items() + "</object>";
    if (object.empty()) return "";
    return "<object class=\"sizeritem\"><flag>wxALL|wxEXPAND</flag><border>4</border>" + object + "</object>\n";
}

std::string menu(const std::string& spec) {
    const size_t colon = spec.find(':');
    std::string out = "<object class=\"wxMenu\" name=\"" + escape(spec.substr(0, colon)) + "\">";
    if (colon != std::string::npos) {
        for (const std::string& item : split(spec.substr(colon + 1), ',')) {
            out += "<object class=\"wxMenuItem\" name=\"" + escape(item) + "\"><label>" + escape(item) + "</label></object>";
        }
    }
    return out + "</object>\n";
}

std::vector<unsigned char> encrypt(const std::string& password, const std::string& plain) {
    std::vector<unsigned char> key(password.begin(), password.end());
    if (key.size() < 8) key.resize(8, 0);
    std::vector<unsigned char> out(plain.size());
    if (plain.empty()) return out;
    const unsigned char fixedIv[8] = {0x5c, 0xe2, 0x3a, 0x91, 0xb4, 0x0f, 0x8d, 0x26};
    unsigned char iv[8];
    std::memcpy(iv, fixedIv, 8);
    size_t offset = 0;
    mbedtls_blowfish_context context;
    mbedtls_blowfish_init(&context);
    mbedtls_blowfish_setkey(&context, key.data(), unsigned(key.size() * 8));
    mbedtls_blowfish_crypt_cfb64(&context, MBEDTLS_BLOWFISH_ENCRYPT, plain.size(), &offset, iv,
                                 reinterpret_cast<const unsigned char*>(plain.data()), out.data());
    mbedtls_blowfish_free(&context);
    return out;
}

// `count` panels, each the only item of its parent's sizer.
std::string nestedPanels(long count) {
    std::string open, close;
    for (long i = 0; i < count; ++i) {
        open += "<object class=\"sizeritem\"><object class=\"wxPanel\" name=\"p" + std::to_string(i) +
                "\"><object class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>";
        close += "</object></object></object>";
    }
    return open + close + "\n";
}

std::string nestedObjects(long count) {
    std::string open, close;
    for (long i = 0; i < count; ++i) {
        open += "<object class=\"wxPanel\" name=\"n" + std::to_string(i) + "\">";
        close += "</object>";
    }
    return "<object class=\"sizeritem\">" + open + close + "</object>\n";
}

std::string manyButtons(long count) {
    std::string out;
    for (long i = 0; i < count; ++i) out += control("--button", "b" + std::to_string(i) + ":B");
    return out;
}

std::string notebook(const std::string& spec) {
    const size_t colon = spec.find(':');
    const long pages = std::atol(spec.substr(0, colon).c_str());
    const long perPage = colon == std::string::npos ? 0 : std::atol(spec.substr(colon + 1).c_str());
    static const char* const kinds[] = {"--button", "--check", "--text", "--label"};
    std::string out = "<object class=\"sizeritem\"><flag>wxALL|wxEXPAND</flag><object class=\"wxNotebook\" name=\"book\">\n";
    for (long page = 0; page < pages; ++page) {
        const std::string p = std::to_string(page);
        out += "<object class=\"notebookpage\"><label>Page " + p + "</label><object class=\"wxPanel\" name=\"page" + p +
               "\"><object class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>\n";
        for (long i = 0; i < perPage; ++i) {
            const std::string name = "p" + p + "c" + std::to_string(i);
            out += control(kinds[i % 4], name + ":" + name);
        }
        out += "</object></object></object>\n";
    }
    return out + "</object></object>\n";
}

// The parts beside the dialog, in order: texts, and comments kept as their size until written, so that a
// document of tens of megabytes is written in small pieces instead of being copied whole several times.
class Beside {
public:
    void addText(const std::string& text) { parts_.push_back({text, false, 0}); }
    void addComment(long bytes) { parts_.push_back({std::string(), true, size_t(std::max(0L, bytes - 7))}); }
    void writeTo(std::ostream& out) const {
        static const std::string block(65536, 'c');
        for (const Part& part : parts_) {
            if (!part.comment) {
                out << part.text;
                continue;
            }
            out << "<!--";
            for (size_t left = part.commentFill; left > 0; left -= std::min(left, block.size()))
                out.write(block.data(), std::streamsize(std::min(left, block.size())));
            out << "-->\n";
        }
    }

private:
    struct Part {
        std::string text;
        bool comment;
        size_t commentFill;  // a comment's 'c's
    };
    std::vector<Part> parts_;
};

std::string longLabel(long bytes) {
    std::string text;
    while (long(text.size()) < bytes) text += std::string(39, 'l') + "\n";
    return control("--label", "long:" + text.substr(0, size_t(bytes)));
}

std::string scriptLines(long bytes) {
    std::string text;
    for (long i = 0; long(text.size()) < bytes; ++i) text += "var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    return text;
}

// What the command line builds, in the order given.
struct Document {
    std::string out, script, layout, controls, password;
    Beside menus;
    bool encrypted = false;
};

using Row = tooloptions::Option<Document>;

// A row for a control of the dialog's sizer.
Row controlRow(const char* name, const char* value, const char* help) {
    return {name, value, help, [name](Document& d, const std::string& v) {
                const std::string item = control(name, v);
                d.controls += item;
                return !item.empty();
            }};
}

const std::vector<Row> kOptions = {
    {"--out", "FILE", "the document to write (required)", [](Document& d, const std::string& v) { return d.out = v, true; }},
    {"--script", "FILE", "appends FILE to the script (with --script-lines, in the order given)",
     [](Document& d, const std::string& v) {
         std::string text;
         if (!readFile(v, &text)) return false;
         return d.script += text, true;
     }},
    {"--layout", "FILE", "the whole dialog object from FILE (named \"mainDialog\") instead of the controls",
     [](Document& d, const std::string& v) { return readFile(v, &d.layout); }},
    controlRow("--button", "NAME[:LABEL]", "a button"),
    controlRow("--check", "NAME[:LABEL]", "a check box"),
    controlRow("--radio", "NAME[:LABEL]", "a radio button"),
    controlRow("--text", "NAME[:VALUE]", "a text field"),
    controlRow("--choice", "NAME:ITEM,ITEM...", "a choice"),
    controlRow("--combo", "NAME:ITEM,ITEM...", "a combo box"),
    controlRow("--label", "NAME:TEXT", "a label"),
    {"--menu", "NAME:ITEM,ITEM...", "a wxMenu resource beside the dialog (item names are the items)",
     [](Document& d, const std::string& v) { return d.menus.addText(menu(v)), true; }},
    {"--encrypt", "PASSWORD", "writes the document encrypted as a server sends it (else the plain XML)",
     [](Document& d, const std::string& v) { return d.password = v, d.encrypted = true; }},
    {"--nest-objects", "N", "N objects nested in one another inside the dialog (no sizers)",
     [](Document& d, const std::string& v) { return d.controls += nestedObjects(std::atol(v.c_str())), true; }},
    {"--nest-panels", "N", "N panels nested in one another, each in a sizer of its parent",
     [](Document& d, const std::string& v) { return d.controls += nestedPanels(std::atol(v.c_str())), true; }},
    {"--many-buttons", "N", "N buttons side by side in the dialog's sizer",
     [](Document& d, const std::string& v) { return d.controls += manyButtons(std::atol(v.c_str())), true; }},
    {"--notebook", "P:C", "a notebook of P pages of C controls each: 1 + P * (3 + 2 * C) objects",
     [](Document& d, const std::string& v) { return d.controls += notebook(v), true; }},
    {"--comment", "BYTES", "one comment of that size beside the dialog",
     [](Document& d, const std::string& v) { return d.menus.addComment(std::atol(v.c_str())), true; }},
    {"--long-label", "BYTES", "a label of that many bytes (lines of 40) on one more control",
     [](Document& d, const std::string& v) { return d.controls += longLabel(std::atol(v.c_str())), true; }},
    {"--script-lines", "BYTES", "appends a script of short lines (\"var vNNN = NNN;\") of about that size",
     [](Document& d, const std::string& v) { return d.script += scriptLines(std::atol(v.c_str())), true; }},
};

const tooloptions::Usage kUsage = {
    "qv-admin-doc", "--out FILE [--script FILE] [--layout FILE] [control]... [--encrypt PASSWORD]",
    "Builds a server administration document for tests and trials: an XRC resource holding a dialog named\n"
    "\"mainDialog\" (the controls in the order given, in one vertical sizer) and an object \"script\".",
    "Encryption: Blowfish CFB64, key = the password's bytes zero-padded to 8, IV 5c e2 3a 91 b4 0f 8d 26.\n"};

}  // namespace

int main(int argc, char** argv) {
    Document d;
    switch (tooloptions::parse(argc, argv, kOptions, kUsage, &d)) {
        case tooloptions::Outcome::HelpShown: return 0;
        case tooloptions::Outcome::Refused: return 2;
        case tooloptions::Outcome::Parsed: break;
    }
    if (d.out.empty()) {
        std::fprintf(stderr, "qv-admin-doc: --out FILE is missing (--help lists the options)\n");
        return 2;
    }
    if (d.layout.empty()) {
        d.layout = "<object class=\"wxDialog\" name=\"mainDialog\"><style>wxDEFAULT_DIALOG_STYLE</style>\n"
                   "<object class=\"wxBoxSizer\"><orient>wxVERTICAL</orient>\n" + d.controls + "</object>\n</object>\n";
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n" +
                             d.layout;
    const std::string tail = "<object class=\"script\" name=\"script\">" + cdata(d.script) + "</object>\n</resource>\n";
    std::ofstream file(d.out, std::ios::binary);
    if (d.encrypted) {
        std::ostringstream document;
        document << head;
        d.menus.writeTo(document);
        document << tail;
        const std::vector<unsigned char> bytes = encrypt(d.password, document.str());
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    } else {
        file << head;
        d.menus.writeTo(file);
        file << tail;
    }
    return file.good() ? 0 : 1;
}
