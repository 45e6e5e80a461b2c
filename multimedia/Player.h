// The play state shared by the preview players, and the uncreatable QML
// type through which QML reads it (Player.PlayState and so on).
//
// GUI thread only.
#pragma once

#include <QObject>

namespace Multimedia {

class Player : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum State { StopState = 0, PlayState = 1, PauseState = 2 };
    Q_ENUM(State)

    Player();

    State state() const { return state_; }

public slots:
    virtual void play() = 0;
    virtual void pause() = 0;

signals:
    void stateChanged(Multimedia::Player::State value);

protected:
    // Stores `state`; emits stateChanged only when it differs.
    void setState(State state);

private:
    State state_ = StopState;
};

}  // namespace Multimedia
