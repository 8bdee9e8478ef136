#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace OrgManagerTips {

// The size of each page of the manager, below its header.
constexpr int kPageWidth = 460;
constexpr int kPageHeight = 420;

// Makes the manager's pictures and its industry list available; once is enough.
void registerResources();

// The "other ways" block of the manager's pages, placed in `view` (height `height`) by the
// bottom-left frames they are given in: a title at (75, 200, 280, 20), three pictures at
// (70 + 110·i, 100, 75, 75) and three captions at (75 + 110·i, 70, 80, 20).
void addOtherWays(QWidget* view, int height, const QString& title, const QStringList& pictures,
                  const QStringList& captions);

} // namespace OrgManagerTips
