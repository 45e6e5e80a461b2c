// LeakSanitizer defaults for the base test programs: Qt 5.15's offscreen
// platform plugin never deletes the screen it adds, and everything hanging
// off that screen is reported at exit. Under a real X display, fontconfig
// and D-Bus keep caches they never free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
