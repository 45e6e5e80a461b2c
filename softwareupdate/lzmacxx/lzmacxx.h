// Unpacking of 7z update packages (over libarchive's 7-Zip reader).
//
// extract blocks the calling thread and throws nothing: it answers with a
// result code and sends its error texts through the delegate, which it also
// tells the share of entries done and asks, after every entry, whether to
// stop. Entries land only below the destination folder (see
// softwareupdate/package/PackagePaths.h); output made before a failure
// stays, unless the package was refused (see below).
#pragma once

#include "softwareupdate/package/UnpackLimits.h"

#include <string>

namespace corvane {
namespace lzmacxx {

// Called on the unpacking thread; owned by the caller for the whole call.
class DecodeDelegate {
public:
    // Share of entries done, 0 to 100.
    virtual void progress(double percent) = 0;
    // True when the unpacking shall stop; asked after every entry.
    virtual bool isCancelled() = 0;
    // One error text, UTF-8.
    virtual void error(const std::string& message) = 0;
};

// Result codes of extract.
enum ExtractResult {
    ExtractOk = 0,              // all entries unpacked, or none in the archive
    ExtractCancelled = 1,       // isCancelled answered true (no error text)
    ExtractArchiveError = 2,    // opening, reading the headers or decoding failed (CRC included)
    ExtractWriteError = 3,      // a folder or file could not be made or written, a refused
                                // name, the limits reached
    ExtractNoMemory = 4,        // out of memory
    ExtractFileSystemError = 5  // removing a replaced file, making a link, any other failure
};

// Unpacks the 7z archive at archivePath into destination (both UTF-8). A
// package over the limits, with a name that cannot be placed, or whose
// output the disk does not take, is refused (ExtractWriteError) and what it
// made is removed.
int extract(DecodeDelegate& delegate, const std::string& archivePath,
            const std::string& destination, const package::Limits& limits = package::Limits());

}  // namespace lzmacxx
}  // namespace corvane
