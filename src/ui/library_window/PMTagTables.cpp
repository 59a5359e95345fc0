/*
 * Builds the controller's tag-table state on first demand and lets the controller's five widget
 * getters read through it, so even a const getter may create the object.
 */
#include "ui/library_window/PMTagTables.h"
#include "library/model/PMMainControllerParts.h"

#include "library/model/PMMainController.h"

#include <QtWidgets/QWidget>

PMTagTables::PMTagTables(PMMainController& controller, QObject* parent) : QObject(parent), c(controller) {}

PMTagTables::~PMTagTables() = default;

PMTagTables& PMMainController::tagTables() const
{
    // Later calls return the same object. The controller is also its QObject parent, which deletes
    // it; the casts are needed because the creating getter is const.
    if (!_parts->tagTables)
        _parts->tagTables = new PMTagTables(*const_cast<PMMainController*>(this), const_cast<PMMainController*>(this));
    return *_parts->tagTables;
}

const QPointer<QWidget>& PMMainController::infoWindow() const
{
    return tagTables().infoWindow();
}

const QPointer<QWidget>& PMMainController::infoNewTagPanel() const
{
    return tagTables().infoNewTagPanel();
}

const QPointer<QWidget>& PMMainController::infoNewTagTitleField() const
{
    return tagTables().infoNewTagTitleField();
}

const QPointer<QWidget>& PMMainController::infoNewTagTokenField() const
{
    return tagTables().infoNewTagTokenField();
}

const QPointer<QWidget>& PMMainController::infoNewTagOKButton() const
{
    return tagTables().infoNewTagOKButton();
}
