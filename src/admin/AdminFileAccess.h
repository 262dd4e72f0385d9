// AdminFileAccess: the files a server's administration script may touch on this machine, and the file
// functions it reaches them by. A script reaches only the files the user chose in this dialog run: paths
// chosen to open may be measured and read, paths chosen to save may also be appended to and deleted. Any
// other path is refused (false, 0 or "") with an error log naming it. Reads are capped at kMaxReadBytes.
// Owned by the dialog's controller; main thread only. No toolkit headers: the file dialogs are the caller's.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class AdminFileAccess {
public:
    static constexpr uint64_t kMaxReadBytes = 8u * 1024u * 1024u;

    // Records a path the user chose in a file dialog (empty: nothing chosen, nothing recorded).
    void choseForOpen(const std::string& path);
    void choseForSave(const std::string& path);

    // Appends the bytes of a hexadecimal text (AdminScriptText::decodeHex), creating the file when absent.
    bool appendFile(const std::string& path, const std::string& hex);
    // True when no file is at the path afterwards.
    bool deleteFile(const std::string& path);
    // The size reduced to its low 32 bits; 0 when it cannot be measured.
    uint64_t fileSize(const std::string& path);
    // The bytes, each as "\\xNN"; empty when the file cannot be read, or is over kMaxReadBytes (logged).
    std::string fileData(const std::string& path);

private:
    bool mayRead(const std::string& path, const char* function) const;
    bool mayWrite(const std::string& path, const char* function) const;

    std::set<std::string> openable_;
    std::set<std::string> writable_;
};
