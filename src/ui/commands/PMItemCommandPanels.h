// The windows the frame commands open: the area the user selects over the movie, and the
// save panel of an image. The real ones are installed from the start; a test replaces them
// with its own answers.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>

#include <memory>

class QWidget;

namespace platform {
class Image;
using ImagePtr = std::shared_ptr<Image>;
} // namespace platform

class PMItemCommandPanels {
public:
    virtual ~PMItemCommandPanels();

    // The area the user selects in the movie view, in global coordinates; empty when
    // cancelled. The tiles' ratio is offered when asked for.
    virtual QRect selectArea(const QRect& fullRect, bool indicateThumbnailAspectRatio);
    // Saves the image where the user chooses, under a free name.
    virtual void saveImage(const platform::ImagePtr& image, const QString& suggestedFilename, QWidget* referenceWindow);

    // The panels the commands use now.
    static PMItemCommandPanels& installed();
    // Replaces them; null puts the real ones back.
    static void install(std::unique_ptr<PMItemCommandPanels> panels);
};
