// The completion sound: one call, with a replaceable player so that a test
// can hear what was asked for. The default player is QSound.
//
// GUI thread only.
#pragma once

#include <QString>

#include <functional>

namespace ViewModel {
namespace AlertSound {

// Resource path of the sound played when a slideshow has been made.
QString resource();

// Plays resource() through the current player.
void play();

using Player = std::function<void(const QString& resource)>;
// Replaces the player and returns the previous one; an empty player puts
// QSound back.
Player setPlayer(Player player);

}  // namespace AlertSound
}  // namespace ViewModel
