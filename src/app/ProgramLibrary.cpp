#include "app/ProgramLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "entry/DetachedLaunch.h"

std::string ProgramLibrary::pathBeside(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    return (slash == std::string::npos ? std::string(".") : programPath.substr(0, slash)) + "/" + fileName;
}

int ProgramLibrary::run(int argc, char** argv) {
    const std::string program = DetachedLaunch::ownProgramPath();
    if (program.empty()) {
        std::fprintf(stderr, "Cannot tell where this program lies, so its library %s cannot be loaded\n", fileName);
        return 1;
    }
    const std::string path = pathBeside(program);
    void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), ::dlerror());
        return 1;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs before the static objects of the toolkit, loaded just now, are destroyed, as it does
    // for libraries loaded with the executable: what they hold at exit is not a leak of ours.
    std::atexit([] { __lsan_do_leak_check(); });
#endif
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(library, entryName));
    if (!entry) {
        std::fprintf(stderr, "%s has no entry %s\n", path.c_str(), entryName);
        return 1;
    }
    return entry(argc, argv);  // the library stays loaded until the process ends
}
