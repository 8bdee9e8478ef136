#pragma once

// The voice cell that started a clip. The player holds it weakly: a cell that goes away is
// forgotten by the player at once.
class amrPlayingDelegate
{
public:
    virtual ~amrPlayingDelegate();
    virtual void playingStoped() = 0;
};
