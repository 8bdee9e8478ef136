#pragma once

class VerifyButton;

// Told when a countdown is stopped from outside.
class VerifyButtonDelegate
{
public:
    virtual ~VerifyButtonDelegate() = default;
    // The second argument is always empty.
    virtual void wattingButton(VerifyButton* button, void* willEndTimer)
    {
        (void)button;
        (void)willEndTimer;
    }
};
