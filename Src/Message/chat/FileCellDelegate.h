#pragma once

class AppButton;

// The owner of incoming-file rows: told which row's button was pressed; the button's tag is the
// row number.
class FileCellDelegate
{
public:
    virtual ~FileCellDelegate() = default;
    virtual void recipientSaveDown(AppButton* sender) = 0;
    virtual void recipientCancelDown(AppButton* sender) = 0;
};
