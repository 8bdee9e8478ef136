#pragma once

#include <QtGui/QImage>
#include <memory>

class HMEmotion;

// Told of the emoticon the user picked in the emoticon grid.
class IconShelfSelectedImageDelegate
{
public:
    virtual ~IconShelfSelectedImageDelegate() = default;
    virtual void didSelectedImage(const QImage& image,
                                  const std::shared_ptr<HMEmotion>& emotion) = 0;
};
