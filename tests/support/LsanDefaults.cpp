// Built into every test program: the leak checker ignores the known leaks inside the window toolkit's
// libraries (fontconfig, glib, GTK and friends), which the toolkit never frees.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgtk-3.so\n"
           "leak:libgdk-3.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libcairo.so\n"
           "leak:libatk-1.0.so\nleak:libatk-bridge-2.0.so\nleak:libatspi.so\nleak:libdbus-1.so\nleak:libgio-2.0.so\n"
           "leak:libX11.so\nleak:libavahi-client.so\nleak:libavahi-common.so\n";
}
