// LeakSanitizer defaults for the base test programs: Qt 5.15's offscreen
// platform plugin never deletes the screen it adds, and everything hanging
// off that screen is reported at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n";
}
