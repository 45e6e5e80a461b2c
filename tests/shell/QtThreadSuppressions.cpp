// ThreadSanitizer defaults of the shell test program, in force also where no
// suppressions file is given (the test listing at build time). Qt 5's QMutex
// waits on futexes the sanitizer does not see, so the X connection's event
// thread, ending as the application object goes, seems to race with the
// destruction of the wait condition it signalled last.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n";
}
