// qv-script: runs scripts in the administration dialog's interpreter, without a dialog.
//   qv-script [--max-steps N] [--max-depth N] [--max-string BYTES] [--max-output BYTES] [--max-memory BYTES]
//             [--max-millis MS] [-e TEXT | FILE | -]...     qv-script --help
// Texts run in order in one engine, so later ones see the functions and globals of earlier ones.
// print() writes to standard output. The first error is printed on standard error and the exit
// status is 1; bad arguments give 2.
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "admin/script/Engine.h"

namespace {
const char kUsage[] =
    "usage: qv-script [OPTION]... [-e TEXT | FILE | -]...\n"
    "Runs scripts in one engine of the administration dialog's interpreter: each text in order, so later\n"
    "ones see the functions and globals of earlier ones. print() writes to standard output; the first error\n"
    "goes to standard error with status 1; bad arguments give status 2.\n"
    "  -e TEXT              run TEXT\n"
    "  FILE                 run the file's text ('-': standard input)\n"
    "  --max-steps N        evaluation steps per text\n"
    "  --max-depth N        nested script function calls (default: as deep as the stack allows)\n"
    "  --max-string BYTES   the longest string a script may make\n"
    "  --max-output BYTES   bytes print() may write per text\n"
    "  --max-memory BYTES   bytes all live strings and containers may hold\n"
    "  --max-millis MS      wall-clock time per text (0: none)\n"
    "  --help               show this and exit\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

bool isLimitOption(const std::string& option) {
    return option == "--max-steps" || option == "--max-depth" || option == "--max-string" ||
           option == "--max-output" || option == "--max-memory" || option == "--max-millis";
}

bool number(const char* text, unsigned long long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    return errno == 0 && end && *end == '\0' && end != text;
}

bool readText(const std::string& path, std::string* text) {
    if (path == "-") {
        text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    script::ScriptLimits limits;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        unsigned long long value = 0;
        const std::string option = argv[first];
        if (!isLimitOption(option)) break;
        if (!number(argv[first + 1], &value)) return usage();
        if (option == "--max-steps") limits.maxSteps = value;
        if (option == "--max-depth") limits.maxCallDepth = int(value > 100000 ? 100000 : value);
        if (option == "--max-string") limits.maxStringBytes = size_t(value);
        if (option == "--max-output") limits.maxOutputBytes = value;
        if (option == "--max-memory") limits.maxLiveBytes = size_t(value);
        if (option == "--max-millis") limits.maxMillis = uint32_t(value > UINT32_MAX ? UINT32_MAX : value);
    }
    if (first >= argc) return usage();
    script::Engine engine(limits);
    engine.setPrintHandler([](const std::string& line) { std::cout << line << '\n' << std::flush; });
    for (int i = first; i < argc; ++i) {
        std::string text;
        std::string source = argv[i];
        if (source == "-e") {
            if (++i >= argc) return usage();
            text = argv[i];
            source = "-e";
        } else if (!readText(source, &text)) {
            std::cerr << "qv-script: cannot read " << source << ": " << std::strerror(errno) << '\n';
            return 2;
        }
        try {
            engine.eval(text, source);
        } catch (const script::ScriptError& error) {
            std::cerr << "error: " << error.what() << '\n';
            return 1;
        }
    }
    return 0;
}
