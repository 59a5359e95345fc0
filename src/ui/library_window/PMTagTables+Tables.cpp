// The controller as the data source and delegate of the tables: the list of the shown
// container (one row per movie, with the user's columns, edits of names, ratings and tags
// in place, sorting by a header click, double clicks) and the panels' tables (the rename
// preview, the info panel's tag and property lists, the smart-group criteria), told apart
// by comparing the table with the outlets.
// Every operation tells the tables apart by comparing the table with the window part's
// outlets, in this order: rename preview, info tag list, info property list, smart
// criteria, else the list.
#include "library/maintenance/PMLibraryUpkeep.h"
#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "foundation/PMRange.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMInfoTagLists.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/library_window/PMTagTables.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/NSImage+PMDrawing.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMGroupTableView.h"
#include "ui/library_window/PMLibraryWindowAccess.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/TablesInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace tablesInternal;

void PMTagTables::updateInfoTagNotesFieldAndFixAttributes(bool fixAttributes)
{
    if (updateInfoTagNotesFieldAndFixAttributesHook())
        updateInfoTagNotesFieldAndFixAttributesHook()(fixAttributes);
}

bool PMTagTables::loadNewTagValuePanel()
{
    auto* panel = new QDialog(infoWindow() ? infoWindow()->window() : nullptr);
    panel->setObjectName(QStringLiteral("NewTagValue"));
    panel->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(panel);
    auto* title = new QLabel(panel);
    title->setObjectName(QStringLiteral("infoNewTagTitleField"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* field = new QLineEdit(panel);
    field->setObjectName(QStringLiteral("infoNewTagTokenField"));
    field->setPlaceholderText(localized("Values, separated by commas"));
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(localized("Cancel"), panel);
    auto* ok = new QPushButton(localized("OK"), panel);
    ok->setObjectName(QStringLiteral("infoNewTagOKButton"));
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addWidget(title);
    layout->addWidget(field);
    layout->addLayout(buttons);
    panel->resize(360, panel->sizeHint().height());
    QObject::connect(field, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
    QObject::connect(ok, &QPushButton::clicked, panel, [this] { c.newTagValueOK(nullptr); });
    QObject::connect(cancel, &QPushButton::clicked, panel, [this] { c.newTagValueCancel(nullptr); });
    infoNewTagPanel() = panel;
    infoNewTagTitleField() = title;
    infoNewTagTokenField() = field;
    infoNewTagOKButton() = ok;
    return true;
}

void PMTagTables::clearInfoTagValueViaMenuItem(const Value& representedObject)
{
    const DictionaryPtr entry = representedObject.dictionary();
    if (!entry)
        return;
    // Every value of the tag off for the movies being edited.
    c.setState(0, entry);
    const QString tag = stringOf(entry, QStringLiteral("Tag"));
    auto unchecked = Array::make();
    for (const QString& v : c.valuesForTag(tag, QString(), c.infoPanelState().infoMovieRepresentations(), PMNotFound))
        unchecked->append(Value(v));
    if (!unchecked->isEmpty())
        entry->setValue(QStringLiteral("Unchecked Separate Values"), Value(unchecked));
    entry->remove(QStringLiteral("Checked Separate Values"));
    c.determineEffectiveValueAndStateForInfoTag(entry, nullptr);
    c.updateInfoTagButtonsAvailability();
    for (PMAutoCompleteTableView* table : {c.libraryWindowController().infoTagTagList().data(), c.libraryWindowController().infoTagPropertyList().data()})
        if (table)
            table->viewport()->update();
}
