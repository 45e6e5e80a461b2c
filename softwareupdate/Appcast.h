// Reading the appcast: an RSS document whose items describe released
// versions, with version and package data under the literal prefix
// "sparkle:" (no namespace processing). The reader walks the items of the
// first channel in document order and picks the update on offer: the first
// item newer than the running version (and, in a silent check, than the
// skipped version) with a package for this platform; later qualifying items
// add only their descriptions. An update whose link or package address is
// not an http or https address is no update. The update manager gathers the
// inputs and acts on the outcome.
//
// Stateless; any thread.
#pragma once

#include "softwareupdate/Patch.h"

#include <corvane/log_sources.h>

#include <QByteArray>
#include <QString>

namespace SoftwareUpdate {

// What the reader needs besides the document.
struct AppcastInputs {
    // The running version.
    QString appVersion;
    // Compared with an enclosure's "sparkle:os", e.g. "debian-64".
    QString platform;
    bool betaAccessEnabled = false;
    // A scheduled check; only these honour skipVersion.
    bool silent = false;
    // The version the user chose to skip, empty for none.
    QString skipVersion;
    // The application cannot replace itself (read-only folder, no
    // elevation): every chosen update goes the manual route.
    bool manualOnly = false;
    // Bounds on the document, checked before it is built: a larger or deeper
    // one is refused as unreadable.
    int maxBytes = 4 * 1024 * 1024;
    int maxDepth = 64;
};

struct AppcastOutcome {
    enum Kind { Error, Update, NoUpdate };
    Kind kind = NoUpdate;
    // "can't read xml data", "invalid xml data" or "xml parse exception".
    QString error;
    // The update on offer; default unless kind is Update.
    Patch patch;
};

// Reads `xml` and chooses the update. Writes "parsing" and, for a document
// it cannot use, the document itself through `log` (for one over the
// bounds, only why it was refused).
AppcastOutcome readAppcast(const QByteArray& xml, const AppcastInputs& inputs,
                           corvane::logger_t<false>& log);

}  // namespace SoftwareUpdate
