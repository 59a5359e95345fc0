// The smart-group editor: opening it on a group, OK and Cancel, the tag criteria, and the
// commands that add, edit and duplicate smart groups and step their relative dates.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMListAppearance.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMSmartPlaylistPanel.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "ui/commands/SmartPlaylistInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

using namespace smartPlaylistInternal;

namespace {

// An item of the sidebar's menus that sends the action along the responder chain.
QAction* actionItem(QMenu* menu, const QString& title, const char* action, qint64 tag = 0, const Value& represented = Value())
{
    // The action belongs to the menu, so the item and the connection made below last exactly as
    // long as the menu.
    QAction* item = menu->addAction(title);
    platform::setMenuItemTag(item, tag);
    // Only a real value is attached, so the New items carry no represented object at all.
    if (!represented.isNull())
        platform::setMenuItemRepresentedObject(item, represented);
    // The name is copied into a string that the lambda keeps. The item itself is sent along as the
    // sender, which is how a handler can reach the tag and the represented object set above.
    const QString name = QString::fromLatin1(action);
    QObject::connect(item, &QAction::triggered, item, [item, name] { platform::sendAction(name, item); });
    return item;
}

// Shared by the add button's menu and the context menu. Two items send the same action,
// "addContainer", and only their tag tells them apart: 1 for a playlist, 0 for a folder.
void addNewItems(QMenu* menu)
{
    actionItem(menu, localized("New Smart Playlist..."), "addSmartPlaylist");
    actionItem(menu, localized("New Playlist"), "addContainer", 1);
    actionItem(menu, localized("New Folder"), "addContainer", 0);
}

} // namespace

// The button is looked up by its object name before it is made, so a second call adds no second
// button.
void PMSmartPlaylistEditor::installSmartPlaylistCommands()
{
    // The sidebar's add button: new smart playlists, playlists and folders.
    if (auto* window = qobject_cast<PMMainWindow*>(c.mainWindow()); window && window->sourceListContainer()
        && !window->sourceListContainer()->findChild<QToolButton*>(QStringLiteral("PMSidebarAddButton"))) {
        QWidget* container = window->sourceListContainer();
        auto* button = new QToolButton(container);
        button->setObjectName(QStringLiteral("PMSidebarAddButton"));
        button->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        // A tool button shows its icon alone by default; the plus sign appears only where the
        // theme has no such icon.
        button->setText(QStringLiteral("+"));
        button->setToolTip(localized("New Smart Playlist, Playlist or Folder"));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        // Setting a menu on a tool button does not pass ownership, hence the button as parent.
        auto* menu = new QMenu(button);
        addNewItems(menu);
        button->setMenu(menu);
        if (auto* layout = qobject_cast<QVBoxLayout*>(container->layout())) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(6, 2, 6, 4);
            row->addWidget(button);
            row->addStretch();
            // The row goes below whatever the container already holds, and its stretch keeps the
            // button at the left edge.
            layout->addLayout(row);
        }
    }
    // The sidebar's context menu, unless a fuller one answers (the context menus' replaces
    // this one when they are installed).
    QObject::connect(&c.libraryWindowController(), &PMLibraryWindowController::libraryListRowsContextMenuRequested, &c, [this](const QList<qsizetype>* rows, QMenu** answer) {
        // Slots share one out pointer, so a menu already stored there is left alone instead of
        // being overwritten and lost.
        if (*answer)
            return;
        // Made without a parent and not deleted here: the pointer goes back through the answer,
        // and its receiver has to dispose of it.
        auto* menu = new QMenu;
        PMLibraryContainerPtr clicked;
        // With no row or several rows selected, nothing counts as clicked and the menu holds just
        // the New items.
        if (rows && rows->size() == 1 && c.libraryWindowController().libraryListView())
            clicked = PMContainerPtr(c.libraryWindowController().libraryListView()->itemAtRow(rows->first()));
        if (clicked && clicked->isSmartGroup()) {
            actionItem(menu, localized("Edit Smart Playlist..."), "editSmartPlaylist", 0, Value(clicked));
            // An ordinary smart group passes at the first test. A subdivision of one can be
            // duplicated only if a non-volatile ancestor is found for it.
            if (!clicked->isSmartGroupSubdivision() || c.nonVolatileAncestorOfLibraryItem(Value(clicked), nullptr))
                actionItem(menu, localized("Duplicate Smart Playlist"), "duplicateSmartPlaylist", 0, Value(clicked));
            menu->addSeparator();
        }
        addNewItems(menu);
        *answer = menu;
    });

    // The names are the link between menu and command: the first three must match the strings the
    // items above send. Each lambda captures this editor, so the editor has to exist whenever the
    // table is used.
    c.actions().insert(QStringLiteral("addSmartPlaylist"), [this](QObject* s) { c.addSmartPlaylist(s); });
    c.actions().insert(QStringLiteral("editSmartPlaylist"), [this](QObject* s) { c.editSmartPlaylist(s); });
    c.actions().insert(QStringLiteral("duplicateSmartPlaylist"), [this](QObject* s) { c.duplicateSmartPlaylist(s); });
    c.actions().insert(QStringLiteral("changeSmartGroupRelativeDateCriteriaUnits"), [this](QObject* s) { c.changeSmartGroupRelativeDateCriteriaUnits(s); });
}
