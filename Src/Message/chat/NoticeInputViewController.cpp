/*
 * Sets up an empty widget that carries only an object name.
 */
#include "NoticeInputViewController.h"

NoticeInputViewController::NoticeInputViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NoticeInputViewController"));
}
