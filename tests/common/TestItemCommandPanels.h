// The frame commands' windows for tests: the area selection and the save panel answer what
// the test set (unset: the area is cancelled and nothing is saved), so that no window opens.
#pragma once

#include "platform/Image.h"
#include "ui/commands/PMItemCommandPanels.h"

#include <functional>
#include <memory>

namespace testsupport {

class TestItemCommandPanels : public PMItemCommandPanels {
public:
    std::function<QRect(const QRect& fullRect, bool indicateThumbnailAspectRatio)> selectAreaHandler;
    std::function<void(const platform::ImagePtr& image, const QString& suggestedFilename, QWidget* referenceWindow)> saveImageHandler;

    QRect selectArea(const QRect& fullRect, bool indicateThumbnailAspectRatio) override
    {
        return selectAreaHandler ? selectAreaHandler(fullRect, indicateThumbnailAspectRatio) : QRect();
    }
    void saveImage(const platform::ImagePtr& image, const QString& suggestedFilename, QWidget* referenceWindow) override
    {
        if (saveImageHandler)
            saveImageHandler(image, suggestedFilename, referenceWindow);
    }

    // The test's panels in use, installed on first use.
    static TestItemCommandPanels& installed()
    {
        if (auto* panels = dynamic_cast<TestItemCommandPanels*>(&PMItemCommandPanels::installed()))
            return *panels;
        auto panels = std::make_unique<TestItemCommandPanels>();
        TestItemCommandPanels& result = *panels;
        PMItemCommandPanels::install(std::move(panels));
        return result;
    }
};

} // namespace testsupport
