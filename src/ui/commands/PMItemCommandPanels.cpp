/*
 * Passes area selection to the main controller and image saving to the drag-source view's static
 * saver, and holds the one process-wide slot that `install` fills and `installed` looks at on each
 * call.
 */
#include "ui/commands/PMItemCommandPanels.h"

#include "library/model/PMMainController.h"
#include "platform/Image.h"
#include "ui/images/PMDragSourceImageView.h"

namespace {

std::unique_ptr<PMItemCommandPanels>& replacement()
{
    static std::unique_ptr<PMItemCommandPanels> panels;
    return panels;
}

} // namespace

PMItemCommandPanels::~PMItemCommandPanels() = default;

QRect PMItemCommandPanels::selectArea(const QRect&, bool indicateThumbnailAspectRatio)
{
    return PMMainController::mainController().selectAreaInContainerCoordinates(false, -1, indicateThumbnailAspectRatio, nullptr).toRect();
}

void PMItemCommandPanels::saveImage(const platform::ImagePtr& image, const QString& suggestedFilename, QWidget* referenceWindow)
{
    const QString className = QStringLiteral("PMDragSourceImageView");
    PMDragSourceImageView::saveImage(image, PMDragSourceImageView::JPEGCompressionFactor(className), QString(), suggestedFilename, nullptr, referenceWindow,
                                     className);
}

PMItemCommandPanels& PMItemCommandPanels::installed()
{
    static PMItemCommandPanels real;
    return replacement() ? *replacement() : real;
}

void PMItemCommandPanels::install(std::unique_ptr<PMItemCommandPanels> panels)
{
    // The move destroys the replacement held before, so a reference that `installed` returned to
    // it ends here: fetch the panels anew after each `install`.
    replacement() = std::move(panels);
}
