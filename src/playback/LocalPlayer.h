#pragma once

// The player of a TV file that streams on this computer.
class LocalPlayer {
public:
    virtual ~LocalPlayer() = default;

    virtual void pause() = 0;
};
