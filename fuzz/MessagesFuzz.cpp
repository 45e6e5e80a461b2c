// Outside bytes through the messages reader. Every message it keeps must
// have its id and its content.
#include "feedback/MessageFeed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the run count the launch conditions see.
    Feedback::Installation installation{QStringLiteral("2.0.1.1055"), QStringLiteral("ubuntu-64"),
                                        data[0]};
    const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    const auto messages = Feedback::readMessages(body, now, installation, {});
    for (const Feedback::Message& message : messages) {
        if (message.id.isEmpty() || message.content.isEmpty()) std::abort();
    }
    return 0;
}
