/*
 * Keeps the views around self-sizing fields fitted to them. When a batch-rename find field or
 * token field changes height, its parent view is measured and resized, then the scroll document or
 * the preferences window follows. Inside a scroll area the fields are then fitted again; resizes
 * can nest, so a shared counter lets only the outermost call start that round.
 */
#include "ui/commands/PMSelfSizingFieldsDelegate.h"

#include "foundation/PMLog.h"
#include "library/model/PMMainController.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMPreferencesControls.h"
#include "ui/commands/PMPreferencesWindow.h"
#include "ui/library_window/PMStatusFields.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>

#include <cmath>

PMSelfSizingFieldsDelegate& PMSelfSizingFieldsDelegate::shared()
{
    static PMSelfSizingFieldsDelegate delegate;
    return delegate;
}

std::optional<double> PMSelfSizingFieldsDelegate::maximumHeightForTextField(QWidget* textField)
{
    // The null test is needed because the preferences field may itself be null, and two nulls
    // would match.
    if (textField && textField == PMMainController::mainController().preferencesControls().autoNameField.data())
        return 1.0;
    return -1.0;
}

namespace {

// The scroll area whose document the view is, if any.
QScrollArea* enclosingScrollArea(QWidget* view)
{
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    return nullptr;
}

} // namespace

bool PMSelfSizingFieldsDelegate::textFieldDidResizeAndMoveSiblingsByDelta(QWidget* textField, double)
{
    PMMainController& c = PMMainController::mainController();
    const PMInfoPanel* panel = c.infoPanelController().infoPanel();
    const bool findField = panel && textField == panel->infoBatchRenameFFindField;
    if (!textField || (!findField && !qobject_cast<PMMetaReferenceTokenField*>(textField)))
        return false;

    // 1. The enclosing view holds its subviews with a 10-point margin below the lowest.
    ++_textFieldResizeNestingLevel;
    QWidget* enclosing = textField->parentWidget();
    if (enclosing) {
        if (QLayout* layout = enclosing->layout())
            layout->activate();
        int bottom = 0;
        // Unlike !isVisible(), isHidden() stays false for a subview whose window is merely not on
        // screen. geometry().bottom() is top plus height minus one, hence the + 1.
        for (QWidget* subview : enclosing->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!subview->isHidden() && !subview->isWindow())
                bottom = std::max(bottom, subview->geometry().bottom() + 1);
        // A lowest subview ending at 120 in a view 100 high gives 30, so the view grows to 130; a
        // negative difference shrinks it.
        const double difference = bottom + 10.0 - enclosing->height();
        QScrollArea* scroll = enclosingScrollArea(enclosing);
        if (std::abs(difference) > 0.5) {
            const int height = int(std::lround(enclosing->height() + difference));
            // A parent's layout could undo a plain resize, so there the height is set as a
            // minimum. With neither layout nor scroll area the bottom edge stays put: y 50, height
            // 100 becomes y 20, height 130.
            if (enclosing->parentWidget() && enclosing->parentWidget()->layout())
                enclosing->setMinimumHeight(height);
            else if (scroll)
                enclosing->resize(enclosing->width(), height);
            else
                enclosing->setGeometry(enclosing->x(), enclosing->y() - int(std::lround(difference)), enclosing->width(), height);
        }
        // 2. Inside a scroll view its document takes the height; the outermost change fits
        // the view's fields again.
        if (scroll) {
            if (QWidget* document = scroll->widget(); document && document != enclosing)
                document->resize(document->width(), std::max(document->height(), enclosing->geometry().bottom() + 1));
            // The fit stands left of the logging test so that it runs with debug logging off too.
            if (_textFieldResizeNestingLevel == 1 && adjustTextFieldHeightsOfSuitableSubviews(enclosing) && PMDebugLogEnabled())
                PMLog("[Debug] adjusted text field sizes at recursion level: %lu", _textFieldResizeNestingLevel);
        } else if (c.preferencesControls().preferencesWindow && textField->window() == c.preferencesControls().preferencesWindow.data()) {
            c.preferencesControls().updatePreferencesWindowFrame();
        }
    }
    // 3.
    --_textFieldResizeNestingLevel;
    return true;
}
