/*
 * Keeps the play state and signals changes.
 */
#include "multimedia/Player.h"

namespace Multimedia {

Player::Player() : QObject(nullptr) {}

void Player::setState(State state) {
    if (state == state_) return;
    // Stored before the emit: slots may read state().
    state_ = state;
    emit stateChanged(state_);
}

}  // namespace Multimedia
