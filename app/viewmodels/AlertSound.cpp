#include "app/viewmodels/AlertSound.h"

#include <QSound>

#include <utility>

// Q_INIT_RESOURCE declares the resource's initializer, which must live in
// the global namespace.
static void initAppResources() {
    Q_INIT_RESOURCE(app_resources);
}

namespace ViewModel {
namespace AlertSound {

namespace {

void playWithQSound(const QString& path) {
    QSound::play(path);
}

Player& currentPlayer() {
    static Player player = playWithQSound;
    return player;
}

}  // namespace

QString resource() {
    static const bool initialised = (initAppResources(), true);
    (void)initialised;
    return QStringLiteral(":/audio/alert.wav");
}

void play() {
    currentPlayer()(resource());
}

Player setPlayer(Player player) {
    Player previous = std::move(currentPlayer());
    currentPlayer() = player ? std::move(player) : Player(playWithQSound);
    return previous;
}

}  // namespace AlertSound
}  // namespace ViewModel
