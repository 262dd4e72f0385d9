#include "admin/AdminTokenizer.h"

#include <algorithm>
#include <cwctype>
#include <utility>

AdminTokenizer::AdminTokenizer(std::wstring text, const std::wstring& delimiters)
    : text_(std::move(text)), delimiterCount_(delimiters.size()) {
    for (wchar_t c : delimiters) {
        if (c >= 0 && c < 256) lowDelimiters_[size_t(c)] = true;
        else highDelimiters_.push_back(c);
        if (!std::iswspace(wint_t(c))) emptyTokens_ = true;
    }
    std::sort(highDelimiters_.begin(), highDelimiters_.end());
    highDelimiters_.erase(std::unique(highDelimiters_.begin(), highDelimiters_.end()), highDelimiters_.end());
}

bool AdminTokenizer::isDelimiter(wchar_t c) const {
    if (c >= 0 && c < 256) return lowDelimiters_[size_t(c)];
    return std::binary_search(highDelimiters_.begin(), highDelimiters_.end(), c);
}

size_t AdminTokenizer::firstNonDelimiter() {
    // Every character from position_ to seen_ is a delimiter (position_ only moves on): look on from there.
    size_t at = std::max(position_, seen_);
    while (at < text_.size() && isDelimiter(text_[at])) ++at;
    seen_ = at;
    return at;
}

bool AdminTokenizer::hasMoreTokens() {
    if (firstNonDelimiter() < text_.size()) return true;
    // Only delimiters are left: a text that is nothing but them still gives its one empty first token.
    return emptyTokens_ && !text_.empty() && position_ == 0;
}

std::wstring AdminTokenizer::nextToken() {
    std::wstring token;
    do {
        if (!hasMoreTokens()) break;
        size_t end = position_;
        while (end < text_.size() && !isDelimiter(text_[end])) ++end;
        token.assign(text_, position_, end - position_);
        position_ = end < text_.size() ? end + 1 : end;
    } while (!emptyTokens_ && token.empty());
    return token;
}
