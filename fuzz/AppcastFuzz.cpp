// Outside feeds through the appcast reader. The outcome must be consistent:
// an error has its text, an offered update is newer than the running
// version and brings its own notes.
#include "softwareupdate/Appcast.h"

#include "base/Version.h"

#include <boost/log/core/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static corvane::logger_t<false> log("SoftwareUpdate", "Manager");
    boost::log::core::get()->set_logging_enabled(false);
    if (size < 1) return 0;
    // The first byte chooses the inputs the document is read with.
    SoftwareUpdate::AppcastInputs inputs;
    inputs.appVersion = QStringLiteral("2.0.1.1055");
    inputs.platform = QStringLiteral("debian-64");
    inputs.betaAccessEnabled = data[0] & 1;
    inputs.silent = data[0] & 2;
    inputs.manualOnly = data[0] & 4;
    if (data[0] & 8) inputs.skipVersion = QStringLiteral("3.0");
    const QByteArray xml(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    const SoftwareUpdate::AppcastOutcome outcome = SoftwareUpdate::readAppcast(xml, inputs, log);
    using Kind = SoftwareUpdate::AppcastOutcome::Kind;
    if ((outcome.kind == Kind::Error) == outcome.error.isEmpty()) std::abort();
    if (outcome.kind != Kind::Update) return 0;
    const SoftwareUpdate::Patch& patch = outcome.patch;
    if (!Base::Version::isLess(inputs.appVersion, patch.version)) std::abort();
    if (inputs.silent && !inputs.skipVersion.isEmpty() &&
        !Base::Version::isLess(inputs.skipVersion, patch.version))
        std::abort();
    if (patch.descriptions.isEmpty()) std::abort();
    if (!patch.manual && (patch.autoUrl.isEmpty() || inputs.manualOnly)) std::abort();
    return 0;
}
