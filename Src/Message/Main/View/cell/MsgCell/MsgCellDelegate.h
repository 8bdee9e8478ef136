#pragma once

class AppButton;

// How the message cells report clicks to their list. Every operation is optional: the defaults do
// nothing. Rows are the cell's `cellTag`; a button arrives with its tag set to that row.
class MsgCellDelegate
{
public:
    virtual ~MsgCellDelegate() = default;
    virtual void msgCellDidClickFile(long long row) { (void)row; }
    virtual void msgCellClickReSendBtn(long long row) { (void)row; }
    virtual void refreshApplicationCell(long long row) { (void)row; }
    virtual void msgCellClickUserHead(long long row) { (void)row; }
    virtual void messageUploadFileDown(AppButton* button) { (void)button; }
    virtual void messageCancelFileDown(AppButton* button) { (void)button; }
    virtual void messageDownloadFileDown(AppButton* button) { (void)button; }
    virtual void messageForwardingDown(AppButton* button) { (void)button; }
    virtual void didClickImage(long long row) { (void)row; }
    virtual void updateCurrentCell(long long row) { (void)row; }
    virtual void didClickReSendBtn(long long row) { (void)row; }
    virtual void didClickDeleteBtn(long long row) { (void)row; }
    virtual void msgFileIsMove(long long row) { (void)row; }
};
