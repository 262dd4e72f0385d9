// TempDir: a fresh directory under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    static void writeFile(const std::string& path, const std::string& text);
    static std::string readFile(const std::string& path);
    static bool exists(const std::string& path);

private:
    std::string path_;
};
