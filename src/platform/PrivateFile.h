// PrivateFile: writes a file that only this user can read, at a path in a shared directory such as /tmp.
//
// replace() never follows a symbolic link and never writes into a file of another user: an existing
// entry at the path is removed only when it is a regular file owned by this user; the new file is then
// created exclusively (so nothing planted in between is opened) with mode 0600.
// Stateless; any thread.
#pragma once

#include <string>

class PrivateFile {
public:
    // Writes `content` as the new file at `path`. False with the reason in `error` when the path holds
    // something else (a link, a directory, another user's file) or the file cannot be written.
    static bool replace(const std::string& path, const std::string& content, std::string* error);
};
