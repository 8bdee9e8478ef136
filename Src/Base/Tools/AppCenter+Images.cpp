/*
 * Forwards each image call to NSImageJPEGAlpha with its arguments and result unchanged, so the
 * rules for compressing and scaling have to be changed there, not here.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Category/NSImage+JPEGAlpha.h"

#include <QtGui/QImage>

QByteArray AppCenter::imageCompressImageData(const QByteArray& data)
{
    return NSImageJPEGAlpha::imageCompressImageData(data);
}

QImage AppCenter::imageWithData(const QByteArray& data, double scale)
{
    return NSImageJPEGAlpha::imageWithDataScale(data, scale);
}

double AppCenter::imageQualityData(double length)
{
    return NSImageJPEGAlpha::imageQualityData(length);
}

QImage AppCenter::imageCompressForWidth(const QImage& image, double width)
{
    return NSImageJPEGAlpha::imageCompressForWidth(image, width);
}
