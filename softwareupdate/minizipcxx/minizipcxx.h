// Unpacking of ZIP update packages (over minizip).
//
// unzip blocks the calling thread and throws nothing: it answers with a
// result code and sends its error texts through the delegate, which it also
// tells the share of entries done and asks, after every entry, whether to
// stop. Entries land only below the destination folder (see
// softwareupdate/package/PackagePaths.h); output made before a failure
// stays, unless the package was refused (see below).
#pragma once

#include "softwareupdate/package/UnpackLimits.h"

#include <string>

namespace corvane {
namespace minizipcxx {

// Called on the unpacking thread; owned by the caller for the whole call.
class UnzipDelegate {
public:
    // Share of entries done, 0 to 100.
    virtual void progress(double percent) = 0;
    // True when the unpacking shall stop; asked after every entry.
    virtual bool isCancelled() = 0;
    // One error text, UTF-8.
    virtual void error(const std::string& message) = 0;
};

// Result codes of unzip.
enum UnzipResult {
    UnzipOk = 0,            // all entries unpacked, or none in the archive
    UnzipException = 1,     // an exception stopped the unpacking (its text was sent)
    UnzipArchiveError = 2,  // a minizip call failed, a checksum included
    UnzipCreateError = 3,   // a folder or output file could not be made, a refused name
    UnzipOpenError = 4,     // the archive could not be opened (no error text)
    UnzipCancelled = 5,     // isCancelled answered true (no error text)
    UnzipWriteError = 6     // a block could not be written, or the limits were reached
};

// Unpacks the ZIP archive at archivePath into destination (both UTF-8).
// A permission that cannot be set is reported through error and does not
// change the result. A package over the limits, with a name that cannot be
// placed, or whose output the disk does not take, is refused
// (UnzipWriteError, UnzipCreateError) and what it made is removed.
int unzip(UnzipDelegate& delegate, const std::string& archivePath, const std::string& destination,
          const package::Limits& limits = package::Limits());

}  // namespace minizipcxx
}  // namespace corvane
