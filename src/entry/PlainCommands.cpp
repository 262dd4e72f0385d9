#include "entry/PlainCommands.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {
// Keywords that no owner check guards and that carry no password in any argument.
const char* const kPlainKeywords[] = {
    "VERSION", "IS SERVICE", "HELP", "SHOW", "EXIT", "LIST", "GET CLIENT STATE", "DEVICE INFO", "DEVICE RENAME",
    "SERVER INFO", "SERVER RENAME", "STOP USING", "STOP USING ALL", "STOP USING ALL LOCAL", "AUTOFIND", "REVERSE",
    "REVERSE ON", "REVERSE OFF", "SSLREVERSE", "SSLREVERSE ON", "SSLREVERSE OFF", "AUTO USE ALL", "AUTO USE HUB",
    "AUTO USE PORT", "AUTO USE DEVICE", "AUTO USE DEVICE PORT", "AUTO USE CLEAR ALL", "MANUAL HUB ADD",
    "MANUAL HUB REMOVE", "MANUAL HUB REMOVE ALL", "MANUAL HUB LIST", "ADD REVERSE", "REMOVE REVERSE",
    "LIST REVERSE", "GET_CONNECTION_IP_AS_STRING", "GET_SSL_PEER_INFO_STRING"};

bool printableAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The text before the first comma, without blanks at its ends, in upper case.
std::string keywordOf(const std::string& command) {
    std::string keyword = command.substr(0, command.find(','));
    keyword.erase(0, keyword.find_first_not_of(' '));
    keyword.erase(keyword.find_last_not_of(' ') + 1);
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return keyword;
}
}  // namespace

bool PlainCommands::contains(const std::string& command) {
    if (!printableAscii(command)) return false;
    const std::string keyword = keywordOf(command);
    // "USE,<address>,<password>": only a request without a second comma surely carries no password.
    if (keyword == "USE") return std::count(command.begin(), command.end(), ',') <= 1;
    return std::find(std::begin(kPlainKeywords), std::end(kPlainKeywords), keyword) != std::end(kPlainKeywords);
}

std::vector<std::string> PlainCommands::keywords() { return {std::begin(kPlainKeywords), std::end(kPlainKeywords)}; }

const char* const PlainCommands::noCommandAnswer = "ERROR: no command was given";

bool PlainCommands::isBlank(const std::string& command) {
    return command.find_first_not_of(" \t\r\n") == std::string::npos;
}
