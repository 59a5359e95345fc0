// The controller's share of the main menu: the one validation of every command that
// reaches the controller (enabled, state, title, visibility) and the submenus refilled as
// they open. The commands themselves are in PMMainController+MenuCommands.cpp.
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "platform/ResponderChain.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMSmartPlaylistEditor.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/PMPreferencesControls.h"
#include <QtGui/QGuiApplication>

#include "foundation/PMLog.h"
#include "library/maintenance/PMMergeableMovies.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "ui/images/PMIndexImageView.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include <QtWidgets/QCheckBox>
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMPlayback.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMActionNames.h"
#include "ui/commands/PMMenuValidationSupport.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMRange.h"
#include "library/model/PMLibraryWindowState.h"
#include "ui/kit/PMAppearance.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/commands/MenuValidationInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtWidgets/QWidgetAction>

#include <cmath>
#include <limits>

using platform::Array;
using platform::ArrayPtr;
using platform::DictionaryPtr;
using platform::UserDefaults;
using platform::Value;
using namespace pmmenus;

using namespace menuValidationInternal;

// The value pop-up of an info panel row, completed when it opens: "Import" with the
// references to add, a switch per value of the row's tag, then the row's "Clear".
// False, and the menu untouched, for any other menu.
bool PMInfoPanelController::populateInfoTagValueMenu(QMenu* menu)
{
    // The value pop-up of an info row: its title, "New..." and the row's "Clear", which
    // stands for the row.
    if (!c.tagTables().infoWindow() || !c.tagTables().infoWindow()->isVisible() || !menu || menu->actions().size() != 3)
        return false;
    QAction* kept = menu->actions().at(2);
    const platform::DictionaryPtr record = platform::menuItemRepresentedObject(kept).dictionary();
    if (!record || !c.infoPanelState().infoTags())
        return false;
    bool isInfoRow = false;
    for (const Value& v : *c.infoPanelState().infoTags())
        isInfoRow = isInfoRow || v.dictionary() == record;
    const QString tagName = record->value(QStringLiteral("Tag")).string();
    if (!isInfoRow || tagName.isEmpty())
        return false;
    menu->removeAction(kept);

    // Values of the other rows (and of the files themselves) to add to this one.
    c.tagTables().infoNewTagEntry() = record;
    QAction* import = menu->addAction(localized("Import"));
    platform::setMenuItemTargetsNothing(import);
    import->setMenu(c.populateMetaReferenceMenu(new QMenu(localized("Import"), menu), c.tagTables().infoWindow(), QStringLiteral("addInfoTagValueViaMenuItem"), &c,
                                              Value(record)));
    menu->addSeparator();

    // A switch per value: on for every edited movie, off for none, mixed as they are.
    const std::uint64_t threshold = defaults().boolForKey(prefs::keys::ToggleTagValuesViaContextMenu) ? 0 : PMNotFound;
    QHash<QString, ArrayPtr> carriers;
    QStringList values = c.valuesForTag(tagName.toLower(), QString(), c.infoPanelState().infoMovieRepresentations(), threshold, &carriers);
    if (values.isEmpty())
        values << checkMarkString();
    const qsizetype n = count(c.infoPanelState().infoMovieRepresentations());
    const auto containsIgnoringCase = [&](const QString& key, const QString& value) {
        const ArrayPtr list = record->value(key).array();
        if (!list)
            return false;
        for (const Value& v : *list)
            if (v.isString() && v.string().compare(value, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (const QString& value : std::as_const(values)) {
        if (value.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        PMTagValueSwitch* valueSwitch = PMTagValueSwitch::make(stringByMakingMetaReferencesReadableWithMetaPrefix(value, false), nullptr, menu, nullptr);
        valueSwitch->tagName = tagName;
        valueSwitch->tagValue = value;
        valueSwitch->setTarget(&c);
        valueSwitch->setAction(QStringLiteral("toggleInfoTagValue"));
        const qsizetype m = count(carriers.value(value));
        valueSwitch->setAllowsMixedState(m > 0 && m < n);
        int state;
        if (containsIgnoringCase(QStringLiteral("Checked Separate Values"), value))
            state = 1;
        else if (containsIgnoringCase(QStringLiteral("Unchecked Separate Values"), value))
            state = 0;
        else
            state = m > 0 && m < n ? -1 : (m > 0 ? 1 : 0);
        valueSwitch->setSwitchState(state);
    }
    menu->addSeparator();
    menu->addAction(kept);
    indentToAlignWithMenuItemSwitches(menu);
    return true;
}

void PMInfoPanelController::toggleInfoTagValueFromSwitch(QObject* sender)
{
    auto* valueSwitch = qobject_cast<PMTagValueSwitch*>(sender);
    if (!valueSwitch)
        return;
    c.toggleInfoTagValue(valueSwitch->tagName, valueSwitch->tagValue, valueSwitch->switchState());
    c.updateInfoTagButtonsAvailability();
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    for (PMAutoCompleteTableView* table : {c.libraryWindowController().infoTagTagList().data(), c.libraryWindowController().infoTagPropertyList().data()})
        if (table)
            table->viewport()->update();
}
