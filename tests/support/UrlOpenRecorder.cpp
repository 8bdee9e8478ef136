/*
 * Points QDesktopServices at the recorder's open slot for each given scheme, and unsets those
 * handlers when it ends.
 */
#include "support/UrlOpenRecorder.h"

#include <QtGui/QDesktopServices>

UrlOpenRecorder::UrlOpenRecorder(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlOpenRecorder::~UrlOpenRecorder()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
