// The context menus of the library: tiles of the grid, rows of the file list, rows of the
// sidebar and the current movie. One builder looks at the clicked items and assembles the
// sections that apply, in a fixed order. Every item carries what it acts on, so a menu
// acts on the items it was made for even when the selection changes while it is open.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMenuController.h"
#include "ui/commands/PMItemCommandPanels.h"

#include "foundation/NSDate+PMExtensions.h"
#include "ui/images/PMDragSourceImageView.h"
#include "images/PMIndexImageWrapper.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/FileOperations.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/SavePanel.h"
#include "library/model/PMMovie.h"
#include "platform/Queues.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "library/model/PMLibraryWindowState.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuItemSwitch.h"
#include "ui/commands/PMQuickLookPanel.h"
#include "ui/commands/PMSaveConvertedMovie.h"
#include "ui/commands/PMTagValueSwitch.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMovieOutlineView.h"
#include "playback/PMPlaybackController.h"
#include "ui/kit/PMMainMenuOutlets.h"
#include "ui/commands/ContextMenusInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QDir>
#include <QtCore/QRandomGenerator>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidgetAction>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::Value;

using namespace contextMenusInternal;

namespace {

// An item sending the action along the responder chain with what it stands for.
QAction* addActionItem(QMenu* menu, const QString& title, const char* action, qint64 tag = 0, const Value& represented = Value())
{
    // The title reaches Qt as it is, and Qt reads an ampersand in it as the mark of a keyboard
    // mnemonic. Callers that build a title from data, such as a file or application name,
    // therefore pass it through platform::escapedMenuTitle first.
    QAction* item = menu->addAction(title);
    platform::setMenuItemAction(item, QString::fromLatin1(action));
    platform::setMenuItemTag(item, tag);
    // A null value is not attached, so an item made without one differs from an item that stands
    // for something. Handlers can tell "act on these movies" from "act on whatever is current" by
    // that.
    if (!represented.isNull())
        platform::setMenuItemRepresentedObject(item, represented);
    return item;
}

// The counterpart of addActionItem for commands without a named action: the closure runs directly.
// It runs long after the builder has returned, so handlers capture the movies, dates and strings
// they need by value; a reference to a local of the builder would be dangling by then.
QAction* addHandlerItem(QMenu* menu, const QString& title, std::function<void(QAction*)> handler)
{
    QAction* item = menu->addAction(title);
    platform::setMenuItemHandler(item, std::move(handler));
    return item;
}

// A small disabled line of text built from data (an address, a path).
QAction* addSmallLine(QMenu* menu, const QString& text)
{
    // Addresses often contain ampersands. Unescaped, "?a=1&b=2" would lose its ampersand on screen
    // and show an underlined b.
    QAction* line = menu->addAction(platform::escapedMenuTitle(text));
    QFont font = line->font();
    // Two points below the application font but not below 7: a 10 point font gives 8, an 8 point
    // font gives 7 and not 6. Qt reports -1 for a font sized in pixels, and the lower bound also
    // turns the resulting -3 into a valid size.
    font.setPointSizeF(std::max(7.0, QGuiApplication::font().pointSizeF() - 2));
    line->setFont(font);
    platform::setMenuItemTargetsNothing(line);
    line->setEnabled(false);
    return line;
}

// A separator only when something stands before it that is not one.
void addSeparatorIfNeeded(QMenu* menu)
{
    // Sections call this just before their first item, so none of them needs to know what an
    // earlier section added. An empty menu gets no separator, and neither does one that already
    // ends in a separator.
    const QList<QAction*> items = menu->actions();
    if (!items.isEmpty() && !items.constLast()->isSeparator())
        menu->addSeparator();
}

// Sections may leave a separator behind for a successor that then adds nothing, so both ends are
// cleaned once the menu is filled. The action list is read anew on every pass because each removal
// changes it. Separators between items stay: separator, A, separator, B, separator becomes A,
// separator, B.
void trimSeparators(QMenu* menu)
{
    while (!menu->actions().isEmpty() && menu->actions().constLast()->isSeparator())
        menu->removeAction(menu->actions().constLast());
    while (!menu->actions().isEmpty() && menu->actions().constFirst()->isSeparator())
        menu->removeAction(menu->actions().constFirst());
}

// Decides whether an address may be handed to the desktop to open. An address without a scheme,
// such as "example.org/film", has an empty scheme and so does not count as a web address, even
// though a browser would accept it.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Lets the sections treat a null array like an empty one. A result above zero also proves the
// pointer is set, which is what allows the loops behind such a check to dereference it.
qsizetype count(const ArrayPtr& items)
{
    return items ? items->count() : 0;
}

// Setting the movies' date added to their newest, their oldest or the default date, or
// back to the creation date where it lies later; nothing when no choice changes a date.
void addAlignDateSubmenu(PMMainController& controller, QMenu* menu, const ArrayPtr& movies, bool oneClicked, QAction* alternateOf)
{
    // newest and oldest collect the extremes of all movies, while newestSeen and oldestSeen hold
    // the values of the movie before. Comparing neighbours is enough to learn whether the dates
    // differ at all: with days 3, 3, 5 the third movie meets the 3 of the second. The first movie
    // has no predecessor and so reports no difference.
    std::optional<platform::Date> newest, oldest, newestSeen, oldestSeen;
    bool newestDiffer = false;
    bool oldestDiffer = false;
    bool oldestBeforeAdded = false;
    QList<PMMovieRepresentationPrototype*> resettable;
    auto targets = Array::make();
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* m = PMMovie(v);
        if (!m)
            continue;
        const platform::Date n = m->newestDate();
        const platform::Date o = m->oldestDate();
        newestDiffer |= newestSeen && !(*newestSeen == n);
        oldestDiffer |= oldestSeen && !(*oldestSeen == o);
        newestSeen = n;
        oldestSeen = o;
        newest = newest ? std::max(*newest, n) : n;
        oldest = oldest ? std::min(*oldest, o) : o;
        // This makes "Oldest" useful for a single movie too: one added on day 9 whose oldest date
        // is day 4 has nothing to differ from, yet aligning would still move its date.
        oldestBeforeAdded |= o < m->additionDate();
        // The two lists grow together and have the same length. The raw pointers serve only the
        // titles made during this call; the handler keeps the array of values, which it can hold
        // until the menu is used.
        if (m->creationDate() < m->additionDate()) {
            resettable.append(m);
            targets->append(v);
        }
    }
    // oldest and newest are set in the same pass, so this one test also covers the later uses of
    // *newest. It ends the call when no entry of the list was a movie.
    if (!oldest)
        return;
    // The preference may be stored as a number or as a date. A value of another type leaves
    // defaultDate empty, and the default is then not offered.
    const Value defaultValue = defaults().objectForKey(prefs::keys::AlignDateDefault);
    std::optional<platform::Date> defaultDate;
    if (defaultValue.isNumber())
        defaultDate = platform::Date{defaultValue.toDouble()};
    else if (defaultValue.type() == Value::Type::Date)
        defaultDate = defaultValue.date();
    // The default must lie before the oldest date of all the movies. With an oldest date of day 4,
    // a default of day 1 is offered and one of day 4 is not.
    const bool offerDefault = defaultDate && *defaultDate < *oldest;
    const bool offerOldest = oldestDiffer || oldestBeforeAdded;
    if (!newestDiffer && !offerOldest && !offerDefault && resettable.isEmpty())
        return;

    // Two settings shape the submenu: the fuzzy preference alters its title and how it is reached,
    // and onlyResets renames it when resetting is the sole choice. At this point at least one
    // choice exists, so the submenu cannot end up empty.
    const bool fuzzy = defaults().boolForKey(prefs::keys::DetermineFuzzyOldestDate);
    const bool onlyResets = !newestDiffer && !offerOldest && !offerDefault;
    auto* submenu = new QMenu(onlyResets ? localized("Reset Date Added") : fuzzy ? localized("Align Date") : localized("Align Date Added"), menu);
    // Shared by all the choices. With a date every movie gets that date; without one each movie
    // gets its own creation date. The library is updated and saved once after the loop, not per
    // movie. The controller is captured by reference and so has to outlive the menu.
    const auto align = [&controller](const ArrayPtr& targets, std::optional<platform::Date> date) {
        for (const Value& v : *targets)
            if (PMMovieRepresentationPrototype* m = PMMovie(v))
                m->setAdditionDate(date ? *date : m->creationDate());
        controller.updateLibrary();
        controller.saveLibrarySoon();
    };
    const auto describe = [](const platform::Date& date) { return fuzzyDescriptionForEndOfYearOnly(date, true); };
    // The chosen date is copied out of the optional into the closure, because the optional is a
    // local that is gone when the item is chosen. A single movie never gets "Newest", as that
    // needs two differing dates.
    if (newestDiffer)
        addHandlerItem(submenu, localized("Newest: %1").arg(describe(*newest)), [align, movies, d = *newest](QAction*) { align(movies, d); });
    if (offerOldest)
        addHandlerItem(submenu, localized("Oldest: %1").arg(describe(*oldest)), [align, movies, d = *oldest](QAction*) { align(movies, d); });
    if (offerDefault)
        addHandlerItem(submenu, localized("Default: %1").arg(describe(*defaultDate)), [align, movies, d = *defaultDate](QAction*) { align(movies, d); });
    if (!resettable.isEmpty()) {
        if (!onlyResets)
            submenu->addSeparator();
        // One clicked item with one resettable movie shows the date it would go back to. Otherwise
        // the title counts only the movies that change: of five clicked movies, two of them added
        // later than created, it reads "Reset 2 Files".
        const QString title = oneClicked && resettable.size() == 1 ? localized("Reset: %1").arg(describe(resettable.constFirst()->creationDate()))
                              : resettable.size() == 1         ? localized("Reset 1 File")
                                                               : localized("Reset %1 Files").arg(resettable.size());
        addHandlerItem(submenu, title, [align, targets](QAction*) { align(targets, std::nullopt); });
    }
    platform::installMenuConventions(submenu);
    QAction* item = menu->addMenu(submenu);
    // Without fuzzy dates the submenu hides behind the given item and takes its place while Alt is
    // held. With them it stays a visible entry of its own.
    if (!fuzzy && alternateOf)
        platform::setAlternateMenuItem(item, alternateOf, Qt::AltModifier);
}

// The application's icon from its desktop entry (a theme name or a file).
QIcon applicationIcon(const QString& desktopEntryPath)
{
    // An entry that cannot be read, or names no icon, gives a null icon, and the menu item then
    // simply has none. An absolute path is loaded as a file; anything else, such as
    // "video-player", is looked up in the icon theme.
    platform::DesktopApplication application;
    if (!platform::readDesktopEntry(desktopEntryPath, QFileInfo(desktopEntryPath).fileName(), &application) || application.icon.isEmpty())
        return {};
    return QFileInfo(application.icon).isAbsolute() ? QIcon(application.icon) : QIcon::fromTheme(application.icon);
}

// The file an image folder keeps an image in (its base path with the extension it was
// stored with); empty when there is none. Pictures are stored only as JPEG or TIFF: the two
// names are looked up, as listing an image folder of a big library at every right-click
// takes far longer than a menu may.
QString storedImageFile(const QString& basePath)
{
    if (basePath.isEmpty())
        return {};
    // The order matters when both files exist: for the base path "images/ab12" the file ab12.jpg
    // is returned and ab12.tiff is not looked at. At most two file checks are made per call.
    for (const QString& extension : {QStringLiteral(".jpg"), QStringLiteral(".tiff")}) {
        const QString path = basePath + extension;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace

// The applications that open the movies (name → desktop entry), their default for
// every movie, and the switches that hide some of them from the menu. With every movie
// present there are two such menus: `always` fills the one that changes the default
// viewer ("Always Open with"), else the one that opens once.
void PMMenuController::populateOpenWithMenu(QMenu* menu, const ArrayPtr& movies, const platform::DictionaryPtr& applications, const QString& common,
                                            bool everyMoviePresent, bool always)
{
    // Applications are hidden by name, whereas the default is recognised by the path of its
    // desktop entry. A missing preference gives an empty list, so nothing is hidden.
    const ArrayPtr hiddenList = defaults().arrayForKey(prefs::keys::OpenWithHiddenApplications);
    QStringList hidden;
    for (const Value& v : hiddenList ? *hiddenList : Array())
        hidden.append(v.string());
    // A null dictionary yields no names, and the loops below, which dereference it, then do not
    // run. The names are sorted because the order of the dictionary's keys is not meant for
    // display.
    QStringList names = applications ? applications->keys() : QStringList();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
    for (const QString& name : std::as_const(names)) {
        const QString path = applications->value(name).string();
        // An empty common path matches no application here; the Pellis item further down carries
        // the check mark in that case. The default is listed even when its name is hidden, since
        // otherwise the menu could not show which application is in force.
        const bool isDefault = !common.isEmpty() && path == common;
        if (hidden.contains(name) && !isDefault)
            continue;
        // "Player - Beta" shows as "Player" with the rest dimmer.
        QString title = name;
        // The first kind of dash found wins, in the order hyphen, en dash, em dash, even if
        // another kind stands further left. "Player - Beta" splits into "Player" and " - Beta". A
        // dash at position 0 does not count, as it would leave an empty title.
        QString suffix;
        for (const QString& dash : {QStringLiteral(" - "), QStringLiteral(" \u2013 "), QStringLiteral(" \u2014 ")})
            if (const qsizetype at = name.indexOf(dash); at > 0) {
                title = name.left(at);
                suffix = name.mid(at);
                break;
            }
        // Each item gets a record of its own because the path differs, while the movies in it are
        // the same array value for all of them. The action reads its work from the record and not
        // from the selection.
        auto record = platform::Dictionary::make(); // `PMOpenWithRecord`
        record->setValue(QStringLiteral("Movies"), Value(movies));
        record->setValue(QStringLiteral("Application"), Value(path));
        const QIcon icon = applicationIcon(path);
        // With every movie present, "Open with" opens once and "Always Open with" (its
        // alternate beside it) changes the default viewer; each lists the applications once.
        if (everyMoviePresent && !always) {
            QAction* open = addActionItem(menu, platform::escapedMenuTitle(title), "openWithApplicationFromMenuItem", 0, Value(record));
            open->setIcon(icon);
            // This menu opens once and changes no setting, so the default is named in words here.
            // The check mark is kept for the menu that changes the default.
            if (!suffix.isEmpty() || isDefault)
                setTitleSuffix(open, suffix + (isDefault ? localized(" (Default)") : QString()), -1);
            continue;
        }
        QAction* alwaysItem = addActionItem(menu, platform::escapedMenuTitle(title), "alwaysOpenWithApplicationFromMenuItem", 0, Value(record));
        alwaysItem->setIcon(icon);
        if (!suffix.isEmpty())
            setTitleSuffix(alwaysItem, suffix, -1);
        // Only the default is checkable at all, so the other applications show no empty check box.
        alwaysItem->setCheckable(isDefault);
        alwaysItem->setChecked(isDefault);
    }
    menu->addSeparator();
    // This record has no "Application" entry. The item below uses the same action as the
    // applications above it, and the absent entry is what tells the two cases apart.
    auto own = platform::Dictionary::make();
    own->setValue(QStringLiteral("Movies"), Value(movies));
    QAction* pellis = nullptr;
    // The menu that opens once leaves Pellis out. Where the item is shown it is checked when there
    // is no common default path, so the check mark stands either on it or on one of the
    // applications.
    if (!everyMoviePresent || always) {
        pellis = addActionItem(menu, QStringLiteral("Pellis"), "alwaysOpenWithApplicationFromMenuItem", 0, Value(own));
        pellis->setIcon(QGuiApplication::windowIcon());
        pellis->setCheckable(common.isEmpty());
        pellis->setChecked(common.isEmpty());
    }
    // Which applications the menu offers: one switch each, the default one always shown.
    auto* filter = new QMenu(localized("Open With: Hide"), menu);
    // Hidden applications are listed as well, or they could not be switched on again. The default
    // is left out because its switch would have no effect: the loop above shows it regardless.
    for (const QString& name : std::as_const(names)) {
        if (!common.isEmpty() && applications->value(name).string() == common)
            continue;
        PMMenuItemSwitch* control = PMMenuItemSwitch::menuItemSwitchWithTitle(name, nullptr, filter, nullptr);
        // The plain name is kept on the item, in the same form the list of hidden applications
        // uses, independent of how the switch displays it.
        control->enclosingMenuItem()->setProperty("PMApplicationTitle", name);
        control->setTarget(&c);
        control->setAction(QStringLiteral("filterOpenWithApplicationFromMenuItemSwitch"));
        control->setSwitchState(hidden.contains(name) ? 0 : 1);
    }
    QAction* filterItem = menu->addMenu(filter);
    filterItem->setText(localized("Filter"));
    // Where the Pellis item exists, "Filter" takes its place while Control is held. In the menu
    // that opens once there is no such item, and "Filter" is an ordinary entry.
    if (pellis)
        platform::setAlternateMenuItem(filterItem, pellis, Qt::ControlModifier);
    platform::installMenuConventions(menu);
}

// Copies the rating menu of the main menu, so both offer the same ratings in the same order, and
// attaches the movies to each copy. The originals cannot be reused, as they would carry these
// movies into the main menu. Returns null, and adds nothing, without a menu or without movies.
QMenu* PMMenuController::addRatingSubmenuForMovieRepresentations(const ArrayPtr& movies, QMenu* toMenu)
{
    if (!toMenu || count(movies) == 0)
        return nullptr;
    std::vector<double> ratings;
    const long long common = movies ? commonRatingAmongRatings(*movies, &ratings) : -1;
    auto* submenu = new QMenu(localized("Rating"), toMenu);
    if (c.mainMenu().ratingMenu) {
        for (QAction* original : c.mainMenu().ratingMenu->actions()) {
            if (original->isSeparator()) {
                submenu->addSeparator();
                continue;
            }
            QAction* item = submenu->addAction(original->text());
            platform::setMenuItemAction(item, platform::menuItemAction(original));
            const qint64 tag = platform::menuItemTag(original);
            platform::setMenuItemTag(item, tag);
            platform::setMenuItemRepresentedObject(item, Value(movies));
            item->setCheckable(true);
            // A tag is the rating its item sets. The item is checked when the rating is the common
            // one or occurs among the movies, and shown as mixed when it occurs without being
            // common. If the list holds 2 and 4 and there is no common rating, both items are
            // checked and mixed.
            const bool among = std::find(ratings.begin(), ratings.end(), double(tag)) != ratings.end();
            item->setChecked(tag == common || among);
            platform::setMenuItemMixedState(item, tag != common && among);
        }
    }
    platform::installMenuConventions(submenu);
    toMenu->addMenu(submenu);
    return submenu;
}

// Runs for both "Mark as Opened" and "Mark as Unopened"; the tag tells them apart, 1 for opened. A
// menu item acts on the movies it carries, while a sender that is no menu item leads to the cached
// movies of the info panel. installContextMenus registers this under its action name.
void PMMenuController::setWatchedFromMenuItem(QObject* sender)
{
    auto* item = qobject_cast<QAction*>(sender);
    const ArrayPtr movies = item ? infoMovieRepresentationsForMenuItem(item) : c.cachedInfoMovieRepresentationsSorted(true);
    if (count(movies) == 0)
        return;
    const bool opened = platform::menuItemTag(item) == 1;
    // Filled only when movies are marked as unopened, so marking as opened leaves the history
    // untouched. Online items are skipped in both directions.
    QSet<QString> ids;
    for (const Value& v : *movies) {
        PMMovieRepresentationPrototype* movie = PMMovie(v);
        if (!movie || movie->isOnlineItem())
            continue;
        if (opened) {
            movie->incrementCounterOnlyIfNecessary(true);
        } else {
            movie->invalidateCounter();
            ids.insert(movie->uniqueLibraryID());
        }
    }
    if (!ids.isEmpty()) {
        // Forgetting the plays also forgets them in the history of the last watched.
        const ArrayPtr lastWatched = defaults().objectForKey(prefs::keys::LastWatched).array();
        if (lastWatched) {
            // The history is rebuilt instead of edited while it is walked. An entry that is not a
            // dictionary cannot be matched to a movie and is kept as it is.
            auto kept = Array::make();
            for (const Value& entry : *lastWatched) {
                const platform::DictionaryPtr record = entry.dictionary();
                if (record && ids.contains(record->value(QStringLiteral("Movie")).string()))
                    continue;
                kept->append(entry);
            }
            // Entries are only dropped, never changed, so equal counts mean an unchanged list and
            // the preference is not written. Ten entries of which two match give eight, and the
            // shorter list is stored.
            if (kept->count() != lastWatched->count())
                defaults().setObject(Value(kept), prefs::keys::LastWatched);
        }
    }
    c.updateLibrary();
    c.saveLibrarySoon();
}

// Adds one entry per kind of tag, either straight into the menu or, when there are many, into a
// "Metadata" submenu. That submenu is handed back through getMetadataMenu so the caller can add to
// it. In all other cases the pointer is left alone, so the caller has to set it to null
// beforehand.
void PMMenuController::addTagValueSwitchesToContextMenu(QMenu* menu, const ArrayPtr& movies, QMenu** getMetadataMenu)
{
    // One limit serves twice: for the number of tag kinds and for the number of values of the tags
    // line. It is 5 when nothing is stored. Negative values become 0 before the conversion,
    // because as an unsigned number they would be huge and no submenu would ever be made.
    const std::uint64_t threshold = std::uint64_t(std::max<std::int64_t>(0, defaults().hasPersistentValueForKey(prefs::keys::SubmenuThreshold)
                                                                                 ? defaults().integerForKey(prefs::keys::SubmenuThreshold)
                                                                                 : 5));
    const bool includeNotes = defaults().boolForKey(prefs::keys::ToggleTagValuesViaContextMenuIncludeNotes);

    // The tags line first: its values, made at once.
    QList<QAction*> tagsItems;
    if (c.libraryIndex().tagTypes().contains(QStringLiteral("tags"))) {
        // The items are made without a menu to go into. Whether they belong in the context menu,
        // in "Metadata" or in a submenu of their own depends on counts that are known only further
        // down.
        auto* generator = PMTagValueSwitchGenerator::generatorForTag(QStringLiteral("Tags"), movies, &c, QStringLiteral("didTogglePropertyValue"),
                                                                      nullptr, menu);
        tagsItems = generator->populateMenu(nullptr, threshold, qsizetype(threshold), QString());
    }
    QStringList entries;
    // Kinds without any value are skipped, since there would be nothing to switch. "tags" is
    // handled above, and "notes" needs its own preference. The entry shows the spelling stored
    // with the tag and falls back to the key when there is none.
    for (auto it = c.libraryIndex().tagTypes().cbegin(); it != c.libraryIndex().tagTypes().cend(); ++it) {
        if (it.key() == QLatin1String("tags") || it.value().values.isEmpty())
            continue;
        if (it.key() == QLatin1String("notes") && !includeNotes)
            continue;
        entries.append(it.value().tag.isEmpty() ? it.key() : it.value().tag);
    }
    if (tagsItems.isEmpty() && entries.isEmpty())
        return;
    std::sort(entries.begin(), entries.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    QMenu* target = menu;
    // The whole tags line counts as one entry, however many values it has. With the limit at 5,
    // five other kinds stay in the menu, but five kinds plus tags make six and move into the
    // submenu.
    if (std::uint64_t(entries.size() + (tagsItems.isEmpty() ? 0 : 1)) > threshold) {
        target = new QMenu(localized("Metadata"), menu);
        QAction* metadata = menu->addMenu(target);
        platform::setMenuItemAction(metadata, QStringLiteral("showMovieInfo"));
        platform::setMenuItemRepresentedObject(metadata, Value(PMInfoPanelController::PMInfoScopeRecord(movies, nullptr)));
        platform::installMenuConventions(target);
        *getMetadataMenu = target;
    }
    if (!tagsItems.isEmpty()) {
        // The second use of the limit: more tag values than it allows go into a "Tags" submenu.
        // Fewer stand in line and need a separator, as nothing else would mark where the values
        // end and the other kinds begin.
        if (std::uint64_t(tagsItems.size()) > threshold) {
            auto* tagsMenu = new QMenu(localized("Tags"), target);
            tagsMenu->addActions(tagsItems);
            target->addMenu(tagsMenu);
        } else {
            target->addActions(tagsItems);
            target->addSeparator();
        }
    }
    for (const QString& tag : entries)
        PMTagValueSwitchGenerator::generatorForTag(tag, movies, &c, QStringLiteral("didTogglePropertyValue"), target);
}

// "Index Image" for the hover frame a clicked tile shows: use it as the preview, save,
// copy or reveal it, go to its time. Nothing while the tile shows no frame.
void PMMenuController::addIndexImageSubmenu(QMenu* menu, const Value& movieValue, const PMGroupViewTile& tile)
{
    // Only while the tile shows one of the movie's hover frames: the submenu acts on that frame.
    PMMovieRepresentationPrototype* movie = PMMovie(movieValue);
    // A negative index means the tile shows no hover frame. Ruling it out first also makes the
    // conversion to an unsigned index below valid.
    const std::int64_t index = tile.hover.indexImageIndex();
    if (!movie || index < 0)
        return;
    // The cached frames can be absent, be fewer than the index asks for, have an empty slot or
    // hold a wrapper without a picture. The tests run in that order because each one relies on
    // those before it.
    const auto frames = movie->cachedStandardIndexImageWrappers();
    if (!frames || std::size_t(index) >= frames->size() || !(*frames)[std::size_t(index)] || !(*frames)[std::size_t(index)]->image())
        return;
    // The frame and its picture are held from here on. The handlers therefore act on the picture
    // that was shown when the menu opened, even if the tile moves on to another frame meanwhile.
    const PMIndexImageWrapperPtr frame = (*frames)[std::size_t(index)];
    const platform::ImagePtr image = frame->image();
    auto* submenu = new QMenu(localized("Index Image"), menu);
    addHandlerItem(submenu, localized("Use as Preview"), [this, movieValue, image](QAction*) {
        if (PMMovieRepresentationPrototype* m = PMMovie(movieValue)) {
            m->setPosterImage(image);
            c.updatePreviewForMovieRepresentation(movieValue);
        }
    });
    submenu->addSeparator();
    const double timestamp = frame->timestamp();
    QString suggestedName;
    // A negative timestamp stands for a frame without a known time. It is then named by its
    // position counted from 1, so index 0 of "Film" gives "Film (1)", and the items that go to a
    // time are left out below.
    if (timestamp >= 0) {
        suggestedName = PMMenuController::savedFrameFilename(movie->displayNameWithExtension(true), timestamp);
    } else {
        suggestedName = QStringLiteral("%1 (%2)").arg(movie->displayNameWithExtension(true)).arg(index + 1);
    }
    addHandlerItem(submenu, localized("Save..."), [this, image, suggestedName](QAction*) {
        PMItemCommandPanels::installed().saveImage(image, suggestedName, c.mainWindow());
    });
    addHandlerItem(submenu, localized("Copy"), [image](QAction*) {
        if (image && image->isValid())
            QGuiApplication::clipboard()->setImage(image->pixels());
    });
    // The file is looked for while the menu is built, so the item does not appear for a picture
    // that has no file or whose file is gone.
    if (const QString source = image->associatedSourcePath; !source.isEmpty() && QFileInfo::exists(source)) {
        submenu->addSeparator();
        addActionItem(submenu, localized("Show in File Manager"), "showInFinder", 0, Value(source));
    }
    if (timestamp >= 0)
        movie->addGoToTimestampMenuItemsToMenu(submenu, timestamp, frame->timestampDescription(), nullptr, false, true);
    platform::installMenuConventions(submenu);
    menu->addMenu(submenu);
}

// Every context menu is made of these sections, in this order; each adds what applies to
// the clicked items. Online items have a section of their own and nothing else.
QMenu* PMMenuController::populateContextMenu(QMenu* menu, const ArrayPtr& items, const ArrayPtr& infoPool, const PMGroupViewTile* previewView,
                                             bool addAspectRatioMenu, bool addSortAndRearrangeMenus)
{
    // A menu made here has no parent, so it belongs to whoever receives the result. The submenus
    // and items are created as its children and go away with it.
    if (!menu)
        menu = new QMenu(localized("Context"));
    platform::installMenuConventions(menu);
    // The scope carries what the sections share. Most of it is only read, but deleteTitle is
    // written by addContainerItems and used by addMoveAndDeleteItems, so the first has to run
    // before the second.
    ContextMenuScope s;
    s.items = items;
    s.infoPool = infoPool;
    s.previewView = previewView;
    s.addAspectRatioMenu = addAspectRatioMenu;
    s.addSortAndRearrangeMenus = addSortAndRearrangeMenus;
    s.itemCount = count(items);
    // clicked, and with it container, is set only for exactly one item. movie depends on the
    // resolved movies instead, so the number of clicked items and the number of movies have to be
    // tested separately in the sections.
    s.clicked = s.itemCount == 1 ? items->at(0) : Value();
    s.container = PMContainer(s.clicked);
    s.movies = s.itemCount ? c.uniqueMovieRepresentationsFromItems(items, {}, true, false, true) : Array::make();
    s.movieCount = count(s.movies);
    s.movie = s.movieCount == 1 ? PMMovie(s.movies->at(0)) : nullptr;

    addPresentationModeItems(menu, s);
    addContainerItems(menu, s);
    // A menu for online items ends here. The final steps below are skipped for it, which is why
    // that section trims its own separators.
    if (addOnlineItems(menu, s))
        return menu;
    addMovieInfoItems(menu, s);
    addSeriesAndFilterItems(menu, s);
    addTurnAndCropItems(menu, s);
    addPreviewCropItems(menu, s);
    addOriginalAddressAndChapterItems(menu, s);
    addOpenWithItems(menu, s);
    addOpenedStateItems(menu, s);
    addQuickLookItem(menu, s);
    addPlayAsMovieItem(menu, s);
    addRevealItems(menu, s);
    addConvertedMovieItems(menu, s);
    addMoveAndDeleteItems(menu, s);
    addSortItems(menu, s);

    // Trimming comes after all sections because several of them end with a separator without
    // knowing whether anything follows.
    trimSeparators(menu);
    indentToAlignWithMenuItemSwitches(menu);
    return menu;
}

// Presentation mode: leave it, or switch how it presents.
void PMMenuController::addPresentationModeItems(QMenu* menu, ContextMenuScope& s)
{
    const qsizetype itemCount = s.itemCount;
    PMLibraryContainer* container = s.container;
    // The clicked item must be a single one that is not a container, and playback must be
    // presenting. The same movie clicked outside presentation mode gets none of these items.
    if (itemCount == 1 && !container && c.mainMenu().presentationModeMenu && c.playbackController().isPresenting()) {
        QAction* exit = addActionItem(menu, localized("Exit Full Screen"), "togglePresentation");
        exit->setShortcut(QKeySequence(Qt::Key_Escape));
        menu->addSeparator();
        const qint64 mode = defaults().integerForKey(prefs::keys::PresentationMode);
        for (QAction* original : c.mainMenu().presentationModeMenu->actions()) {
            if (original->isSeparator()) {
                menu->addSeparator();
                continue;
            }
            // The copies are checked against the stored mode and not against the state of the
            // originals, so they are right even if the main menu has not been updated.
            QAction* copy = addActionItem(menu, original->text(), "setPresentationModeFromMenuItem", platform::menuItemTag(original));
            copy->setCheckable(true);
            copy->setChecked(platform::menuItemTag(original) == mode);
        }
        menu->addSeparator();
    }
}

// A smart group: edit, duplicate, emancipate.
void PMMenuController::addContainerItems(QMenu* menu, ContextMenuScope& s)
{
    const Value& clicked = s.clicked;
    PMLibraryContainer* container = s.container;
    QString& deleteTitle = s.deleteTitle;
    if (container && container->isSmartGroup()) {
        // A subdivision of a smart group cannot be edited or duplicated by itself and gets none of
        // these items, but it still receives the title for deleting below.
        if (!container->isSmartGroupSubdivision()) {
            addActionItem(menu, localized("Edit Smart Playlist"), "editSmartPlaylist", 0, clicked);
            addActionItem(menu, localized("Duplicate Smart Playlist"), "duplicateSmartPlaylist", 0, clicked);
            if (defaults().boolForKey(prefs::keys::EnableSmartPlaylistEmancipation)) {
                // The handlers hold the group through a shared pointer, so it stays alive while
                // the menu is open. The raw container pointer of the scope would not ensure that.
                const auto group = std::static_pointer_cast<PMLibraryContainer>(clicked.object());
                const auto toggle = [this, group](const QString& key) {
                    // Off is stored as the absence of the key and not as false, so a group that
                    // was switched on and off again looks like one that was never touched.
                    if (group->value(key).toBool())
                        group->remove(key);
                    else
                        group->setValue(key, Value(true));
                    c.updateLibrary();
                };
                QAction* emancipate = addHandlerItem(menu, localized("Emancipate"), [toggle](QAction*) { toggle(QStringLiteral("Emancipate")); });
                emancipate->setCheckable(true);
                emancipate->setChecked(group->value(QStringLiteral("Emancipate")).toBool());
                // The item count matters only for a group that is not emancipated and only while
                // counts are shown at all. The item takes the place of "Emancipate" while Alt is
                // held.
                if (!emancipate->isChecked() && !defaults().boolForKey(prefs::keys::HideItemCounts)) {
                    QAction* counts = addHandlerItem(menu, localized("Show Item Count"), [toggle](QAction*) { toggle(QStringLiteral("Hide Item Count")); });
                    counts->setCheckable(true);
                    // The stored key says "hide" while the title says "show", so the check mark is
                    // the inverse of the value: a group without the key shows its count and is
                    // checked.
                    counts->setChecked(!group->value(QStringLiteral("Hide Item Count")).toBool());
                    platform::setAlternateMenuItem(counts, emancipate, Qt::AltModifier);
                }
            }
            menu->addSeparator();
        }
        // Setting the title here also spares the delete section its trial run, which it makes only
        // while the title is still empty.
        deleteTitle = localized("Delete Smart Playlist");
    } else if (container && !container->isOnlineItem()) {
        // A folder or playlist: a new child inside it.
        const bool smartPlaylistsFolder = container->value(QStringLiteral("Smart Playlists Folder")).toBool();
        // Both titles send the same action with the clicked container attached, which becomes the
        // parent. A plain folder leaves deleteTitle empty, so the delete section works out its
        // wording.
        addActionItem(menu, smartPlaylistsFolder ? localized("New Child Playlist") : localized("New Subfolder"), "addContainer", 0, clicked);
        if (smartPlaylistsFolder)
            deleteTitle = localized("Delete Playlist");
        menu->addSeparator();
    }
}

// Online items: their addresses, opened or copied; nothing else applies to them.
// An online item's address: a record's own URL, else what the item is called.
bool PMMenuController::addOnlineItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& items = s.items;
    const qsizetype itemCount = s.itemCount;
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    struct OnlineItem {
        Value item;
        QString address;
    };
    QList<OnlineItem> online;
    const auto addOnline = [&online](const Value& v) {
        if (PMMovieRepresentationPrototype* m = PMMovie(v); m && m->isOnlineItem())
            online.append({v, m->URL().toString()});
        else if (PMLibraryContainer* c = PMContainer(v); c && c->isOnlineItem())
            online.append({v, c->displayName()});
    };
    // The clicked items are searched first, and the movies resolved from them only if none of
    // those is online. Searching both at once could list the same address twice.
    for (qsizetype i = 0; i < itemCount; ++i)
        addOnline(items->at(i));
    if (online.isEmpty())
        for (qsizetype i = 0; i < movieCount; ++i)
            addOnline(movies->at(i));
    // A single online item among the clicked ones is enough to make this an online menu. The other
    // clicked items are then not listed, and returning true keeps the remaining sections from
    // running.
    if (!online.isEmpty()) {
        addSeparatorIfNeeded(menu);
        // At most ten lines appear. Ten addresses are all shown; eleven give nine addresses and
        // "(2 more)". The last line therefore never stands for a single address that could have
        // been shown in its place.
        const qsizetype shown = online.size() > 10 ? 9 : online.size();
        QStringList addresses;
        for (const OnlineItem& o : online)
            addresses.append(o.address);
        for (qsizetype i = 0; i < shown; ++i)
            addSmallLine(menu, addresses.at(i));
        if (shown < online.size())
            addSmallLine(menu, localized("(%1 more)").arg(online.size() - shown));
        if (online.size() == 1) {
            // Only web addresses open from here; any other scheme can only be copied.
            if (isWebAddress(QUrl(addresses.constFirst())))
                addHandlerItem(menu, localized("Open URL"), [url = QUrl(addresses.constFirst())](QAction*) { QDesktopServices::openUrl(url); });
            addHandlerItem(menu, localized("Copy URL"), [address = addresses.constFirst()](QAction*) {
                QGuiApplication::clipboard()->setText(address);
            });
        } else {
            menu->addSeparator();
            // All addresses are copied, one per line, including those the menu only counts as
            // more.
            addHandlerItem(menu, localized("Copy URLs"), [joined = addresses.join(QLatin1Char('\n'))](QAction*) {
                QGuiApplication::clipboard()->setText(joined);
            });
        }
        trimSeparators(menu);
        return true;
    }

    return false;
}

// Tag-value switches and the metadata.
void PMMenuController::addMovieInfoItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& infoPool = s.infoPool;
    const PMGroupViewTile* previewView = s.previewView;
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    PMMovieRepresentationPrototype* movie = s.movie;
    bool switchesSection = false;
    QMenu* metadataMenu = nullptr;
    // An unset preference counts as on; only a stored false turns the switches off. Asking for the
    // boolean alone could not tell these two cases apart.
    const bool toggleTagValues =
        defaults().objectForKey(prefs::keys::ToggleTagValuesViaContextMenu).isNull() || defaults().boolForKey(prefs::keys::ToggleTagValuesViaContextMenu);
    if (movieCount > 0 && toggleTagValues && !c.libraryIndex().tagTypes().isEmpty()) {
        addSeparatorIfNeeded(menu);
        // Counted after the separator has been added, so the separator alone does not pass for a
        // section of switches.
        const qsizetype before = menu->actions().size();
        addTagValueSwitchesToContextMenu(menu, movies, &metadataMenu);
        switchesSection = menu->actions().size() > before;
    }
    if (movieCount > 0) {
        // The rating submenu is added once per menu, but its place varies. With switches it
        // follows them here; without them the branches below add it, for several movies at their
        // start and for a single movie after the info items.
        if (switchesSection) {
            addRatingSubmenuForMovieRepresentations(movies, menu);
            menu->addSeparator();
        }
        // Editing and exporting join the "Metadata" submenu when the switches were moved there and
        // otherwise stand in the menu itself.
        QMenu* into = metadataMenu ? metadataMenu : menu;
        if (metadataMenu)
            metadataMenu->addSeparator();
        const Value scope = Value(PMInfoPanelController::PMInfoScopeRecord(movies, infoPool));
        QAction* edit = addActionItem(into, localized("Edit Metadata"), "showMovieInfo", 0, scope);
        QAction* csv = addActionItem(into, localized("Export Metadata CSV..."), "exportMetadataCSV", 0, Value(movies));
        platform::setAlternateMenuItem(csv, edit, Qt::AltModifier);
    }
    const bool namesAutomatically = defaults().boolForKey(prefs::keys::DetermineNamesAutomatically);
    if (movieCount > 1) {
        if (!switchesSection) {
            addRatingSubmenuForMovieRepresentations(movies, menu);
            menu->addSeparator();
        } else if (metadataMenu) {
            menu->addSeparator();
        }
        // Renaming by hand is offered only while names are not determined automatically, here for
        // several movies and below for one.
        if (!namesAutomatically)
            addActionItem(menu, localized("Batch Rename..."), "showMovieInfo", 1, Value(PMInfoPanelController::PMInfoScopeRecord(movies, infoPool)));
        if (const ArrayPtr mergeable = c.mergeableMovieRepresentations(movies); count(mergeable) > 0)
            addActionItem(menu, localized("<< Merge >>"), "mergeSequence", 0, Value(mergeable));
    } else if (movie) {
        addSeparatorIfNeeded(menu);
        const Value scope = Value(PMInfoPanelController::PMInfoScopeRecord(movies, infoPool));
        QAction* info = addActionItem(menu, localized("Show Info"), "showMovieInfo", 1, scope);
        if (!namesAutomatically) {
            QAction* rename = addActionItem(menu, localized("Rename..."), "showMovieInfo", 11, scope);
            // Normally "Rename..." hides behind "Show Info" and appears with Alt. With the
            // preference set it is a visible entry of its own.
            if (!defaults().boolForKey(prefs::keys::BatchRenameResumePrefixGroupSequences))
                platform::setAlternateMenuItem(rename, info, Qt::AltModifier);
        }
        if (movie->canShowIndexImage())
            addActionItem(menu, localized("Show Index Image"), "generateIndexImage", 0, movies->at(0));
        if (previewView)
            addIndexImageSubmenu(menu, movies->at(0), *previewView);
        // Only for a menu that was not opened on a tile, and only if the clicked movie is the one
        // playing with video. The movies are compared by the address of their originals, so two
        // representations of the same original count as the same movie.
        if (!previewView && c.playbackController().currentMovieHasVideo() && c.mainMenu().currentFrameMenu && PMMovie(c.playbackController().currentMovieRepresentation())
            && &PMMovie(c.playbackController().currentMovieRepresentation())->original() == &movie->original()) {
            auto* frame = new QMenu(localized("Current Frame"), menu);
            for (QAction* original : c.mainMenu().currentFrameMenu->actions()) {
                if (original->isSeparator()) {
                    frame->addSeparator();
                    continue;
                }
                // The copies take over title, action and tag but carry no movie. That suffices
                // because the submenu exists only when the clicked movie is the current one.
                QAction* copy = frame->addAction(original->text());
                platform::setMenuItemAction(copy, platform::menuItemAction(original));
                platform::setMenuItemTag(copy, platform::menuItemTag(original));
            }
            frame->addSeparator();
            addActionItem(frame, localized("Copy"), "copy");
            addActionItem(frame, localized("Copy Selection..."), "copySelection");
            platform::installMenuConventions(frame);
            menu->addMenu(frame);
        }
        if (!switchesSection)
            addRatingSubmenuForMovieRepresentations(movies, menu);
        menu->addSeparator();
        // The browsers, filled when they open: other containers of the movie, similar movies.
        menu->addMenu(tagBrowserMenuWithTitle(localized("Other Contexts"), PMMenuController::PMTagBrowserPopulator(movies->at(0), true), menu));
        if (const QStringList tagNames = PMMenuController::similarTagNamesOfMovieRepresentation(*movie); !tagNames.isEmpty()) {
            const platform::DictionaryPtr populator = PMMenuController::PMTagBrowserPopulator(movies->at(0), false);
            // A single shared kind of tag is named directly and gives the browser its header, in
            // the spelling the movie's tag has or, failing that, the name itself. Several kinds
            // are passed on as a list of names instead.
            if (tagNames.size() == 1) {
                const platform::DictionaryPtr entry = movie->cachedTags()->value(tagNames.constFirst()).dictionary();
                QString typed = entry ? entry->value(QStringLiteral("Tag")).string() : QString();
                if (typed.isEmpty())
                    typed = tagNames.constFirst();
                populator->setValue(QStringLiteral("Tag"), Value(typed));
                populator->setValue(QStringLiteral("Header"), Value(typed));
            } else {
                auto names = Array::make();
                for (const QString& name : tagNames)
                    names->append(Value(name));
                populator->setValue(QStringLiteral("Lowercase Tag Names"), Value(names));
            }
            menu->addMenu(tagBrowserMenuWithTitle(localized("Similar"), populator, menu));
        }
        if (const Value splittable = c.splittableMovieRepresentation(movies); !splittable.isNull()) {
            addSeparatorIfNeeded(menu);
            addActionItem(menu, localized("<< Split >>"), "splitSequence", 0, splittable);
        }
    }
}

// Series, filtering and date alignment belong to the views that sort.
void PMMenuController::addSeriesAndFilterItems(QMenu* menu, ContextMenuScope& s)
{
    const qsizetype itemCount = s.itemCount;
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    const bool addSortAndRearrangeMenus = s.addSortAndRearrangeMenus;
    if (addSortAndRearrangeMenus && movieCount > 0) {
        addSeparatorIfNeeded(menu);
        // Counts the clicked movies per series. The map is ordered by its keys, so the series keep
        // the same order every time the menu opens. Movies without a series are not counted.
        QMap<QString, qsizetype> seriesCounts;
        for (const Value& v : *movies)
            if (PMMovieRepresentationPrototype* m = PMMovie(v); m && !m->seriesIDPrefix().isEmpty())
                seriesCounts[m->seriesIDPrefix()] += 1;
        QMenu* sequenceMenu = nullptr;
        if (!seriesCounts.isEmpty()) {
            sequenceMenu = new QMenu(localized("Sequence"), menu);
            for (auto it = seriesCounts.cbegin(); it != seriesCounts.cend(); ++it) {
                // The series' own size, however many of it were clicked.
                const platform::DictionaryPtr series = c.libraryIndex().seriesByIDPrefix().value(it.key());
                const ArrayPtr members = series ? series->value(QStringLiteral("Items")).array() : nullptr;
                // If one movie of a series of twelve was clicked, the title says "12 files". The
                // number of clicked movies is used only when the index knows no members for the
                // series.
                const qsizetype size = members && !members->isEmpty() ? members->count() : it.value();
                const QString suffix = size == 1 ? localized("1 file") : localized("%1 files").arg(size);
                const QString seriesName = c.displayNameForSeriesIDPrefix(it.key());
                const QString title = seriesName.isEmpty() ? localized("Show Series")
                                                           : localized("Show \"%1\"").arg(platform::escapedMenuTitle(seriesName));
                // The filter action takes either text or movies. Here it gets a text such as "==A"
                // for the series A, while the plain "Filter" item further down passes the movies
                // themselves.
                addActionItem(sequenceMenu, title + QStringLiteral(" — ") + suffix, "filter", 0, Value(QStringLiteral("==") + it.key()));
            }
            if (seriesCounts.size() > 1) {
                // One "==" token: what follows it is split at "|" into identifiers.
                const QStringList prefixes = seriesCounts.keys();
                addActionItem(sequenceMenu, localized("Show All"), "filter", 0, Value(QStringLiteral("==") + prefixes.join(QLatin1Char('|'))));
            }
            sequenceMenu->addSeparator();
            platform::installMenuConventions(sequenceMenu);
        }
        const auto finishSeries = [this] {
            c.updateLibrary();
            c.saveLibrarySoon();
        };
        if (movieCount > 1 && defaults().boolForKey(prefs::keys::Serialize)) {
            // Makes the movies one series: the library ID of the first becomes the ID of all, and
            // they are numbered from 1 in the order of the list. Three movies get the positions 1,
            // 2 and 3. The item stands directly in the menu when none of the movies belongs to a
            // series yet.
            addHandlerItem(sequenceMenu ? sequenceMenu : menu, localized("Sequence"), [movies, finishSeries](QAction*) {
                PMMovieRepresentationPrototype* first = PMMovie(movies->at(0));
                const QString id = first ? first->uniqueLibraryID() : QString();
                std::uint64_t index = 1;
                for (const Value& v : *movies)
                    if (PMMovieRepresentationPrototype* m = PMMovie(v))
                        m->setSeriesID(id, index++);
                finishSeries();
            });
        }
        if (sequenceMenu) {
            // An empty ID with position 0 takes a movie out of its series. Movies in the list that
            // belong to no series are given the same values, so no test is needed.
            addHandlerItem(sequenceMenu, seriesCounts.size() == 1 ? localized("Remove from Sequence") : localized("Remove from Sequences"),
                           [movies, finishSeries](QAction*) {
                               for (const Value& v : *movies)
                                   if (PMMovieRepresentationPrototype* m = PMMovie(v))
                                       m->setSeriesID(QString(), 0);
                               finishSeries();
                           });
            menu->addMenu(sequenceMenu);
        }
        // The filter item is kept because the submenu for dates may attach itself to it as its Alt
        // alternate. It has to exist, and stand in the menu, before that call.
        QAction* filterItem = addActionItem(menu, localized("Filter"), "filter", 0, Value(movies));
        addAlignDateSubmenu(c, menu, movies, itemCount == 1, filterItem);
    }
}

// Turning, mirroring and cropping.
void PMMenuController::addTurnAndCropItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    PMMovieRepresentationPrototype* movie = s.movie;
    const bool addAspectRatioMenu = s.addAspectRatioMenu;
    if (movieCount > 0 && c.canFlipOrRotateMovieRepresentations(movies, nullptr)) {
        addSeparatorIfNeeded(menu);
        // The tag gives the direction: both items send the same action with the same movies, and 1
        // means the other way.
        addActionItem(menu, localized("<< Rotate >>"), "rotate", 0, Value(movies));
        addActionItem(menu, localized("<< Rotate the Other Way >>"), "rotate", 1, Value(movies));
        addActionItem(menu, localized("Mirror"), "flip", 0, Value(movies));
    }
    const bool isCurrent = movie && PMMovie(c.playbackController().currentMovieRepresentation()) && &PMMovie(c.playbackController().currentMovieRepresentation())->original() == &movie->original();
    if (isCurrent && c.playbackController().currentMovieHasVideo()) {
        addSeparatorIfNeeded(menu);
        // This item carries no movie, unlike most others here, so it is offered only when the
        // clicked movie is the current one and shows video.
        addActionItem(menu, localized("<< Crop >>"), "cropMovie");
        if (addAspectRatioMenu) {
            QMenu* aspect = c.populateAspectRatioMenu(nullptr);
            aspect->setTitle(localized("Aspect Ratio"));
            // The menu was made without a parent and is given one here so that it is deleted with
            // the context menu. The window flags have to be passed along: setParent without them
            // would reset them, and the menu would become a plain child widget instead of a popup.
            aspect->setParent(menu, aspect->windowFlags());
            menu->addMenu(aspect);
        }
    }
}

// A clicked tile in a cropping layout: whether the movies' previews are cropped.
void PMMenuController::addPreviewCropItems(QMenu* menu, ContextMenuScope& s)
{
    const PMGroupViewTile* previewView = s.previewView;
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    if (previewView && movieCount > 0 && (PMGroupView::currentLayout() & (1 | 8)) == 0
        && defaults().boolForKey(prefs::keys::ScalePreviewsToFitIndividually)) {
        const QString key = QStringLiteral("Scale Preview To Fit");
        // A movie has one of three states: the key is true, false or absent. Movies without the
        // key raise neither counter, so on equals the number of movies only when every one of them
        // stores true.
        qsizetype on = 0, off = 0;
        for (const Value& v : *movies)
            if (PMMovieRepresentationPrototype* m = PMMovie(v); m && m->userSettings()->contains(key))
                (m->userSettings()->value(key).toBool() ? on : off) += 1;
        // The layout is asked for when the item is chosen and not when the menu is built, because
        // it decides how the change becomes visible at that moment.
        const auto refresh = [this, movies, previewView] {
            // A layout that places tiles by their pictures lays out anew; others redraw.
            if (PMGroupView::currentLayout() & 8)
                platform::NotificationCenter::defaultCenter().postNotificationName(
                    QStringLiteral("com.tolvane.PMPreviewViewLayoutUpdateNotification"), static_cast<const void*>(c.libraryWindowController().groupView().data()));
            else
                for (const Value& v : *movies)
                    c.updatePreviewForMovieRepresentation(v);
            (void)previewView;
        };
        addSeparatorIfNeeded(menu);
        if (on == movieCount) {
            // Every movie is explicitly scaled to fit, and the next step is to forget the choice.
            // Removing the key returns the movies to the automatic behaviour.
            addHandlerItem(menu, localized("Crop Preview Automatically"), [movies, key, refresh](QAction*) {
                for (const Value& v : *movies)
                    if (PMMovieRepresentationPrototype* m = PMMovie(v))
                        m->userSettings()->remove(key);
                refresh();
            });
        } else {
            // The stored key says "scale to fit", so false means cropped. For two movies without a
            // value the first choice stores false for both, and the item is then checked. The next
            // choice finds none unset and stores true for both. After that the menu offers the
            // automatic cropping, which removes the key.
            QAction* crop = addHandlerItem(menu, localized("Crop Preview"), [movies, key, refresh](QAction*) {
                bool someUnset = false;
                for (const Value& v : *movies)
                    if (PMMovieRepresentationPrototype* m = PMMovie(v); m && !m->userSettings()->contains(key))
                        someUnset = true;
                for (const Value& v : *movies)
                    if (PMMovieRepresentationPrototype* m = PMMovie(v))
                        m->userSettings()->setValue(key, Value(!someUnset));
                refresh();
            });
            crop->setCheckable(true);
            crop->setChecked(off > 0);
            // With two movies scaled to fit and one cropped, the item is checked and shown as
            // mixed. With only cropped ones it is plainly checked.
            platform::setMenuItemMixedState(crop, off > 0 && on > 0);
        }
    }
}

// The address the file came from.
void PMMenuController::addOriginalAddressAndChapterItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    PMMovieRepresentationPrototype* movie = s.movie;
    if (movie) {
        // The settings may be absent, which counts as having no original address.
        const QString original = movie->userSettings() ? movie->userSettings()->value(QStringLiteral("Original URL")).string() : QString();
        if (!original.isEmpty()) {
            addSeparatorIfNeeded(menu);
            addSmallLine(menu, original);
            const Value item = movies->at(0);
            if (isWebAddress(QUrl(original)))
                addHandlerItem(menu, localized("Open Original URL"), [item](QAction*) {
                    if (PMMovieRepresentationPrototype* m = PMMovie(item))
                        m->openOriginalURL();
                });
            addHandlerItem(menu, localized("Copy Original URL"), [original](QAction*) { QGuiApplication::clipboard()->setText(original); });
        }
        bool hasChapters = false;
        // The menu is created before it is known whether there is anything to show, because
        // filling it is the only way to find out. If it stays empty it is deleted at once; as a
        // child it would otherwise linger until the context menu goes.
        auto* chapters = new QMenu(menu);
        c.playbackController().populateChaptersMenu(chapters, movies->at(0), &hasChapters);
        if (!chapters->actions().isEmpty()) {
            chapters->setTitle(hasChapters ? localized("Chapters") : localized("Markers"));
            addSeparatorIfNeeded(menu);
            menu->addMenu(chapters);
        } else {
            delete chapters;
        }
    }
}

// Open With: the applications that open every movie.
void PMMenuController::addOpenWithItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    if (movieCount > 0) {
        QString common;
        // Also fills in common, the path of the default application the movies share.
        // populateOpenWithMenu reads an empty path as "no other application is the default".
        const platform::DictionaryPtr applications = c.playbackController().applicationsForMovieRepresentations(movies, false, &common);
        if (applications && !applications->isEmpty()) {
            // One missing movie is enough to change the menu: opening once is then not offered,
            // and only the choice of a default remains.
            bool everyMoviePresent = true;
            for (const Value& v : *movies)
                if (PMMovieRepresentationPrototype* m = PMMovie(v); m && m->isMissing())
                    everyMoviePresent = false;
            addSeparatorIfNeeded(menu);
            auto* openWith = new QMenu(localized("Open With"), menu);
            populateOpenWithMenu(openWith, movies, applications, common, everyMoviePresent);
            if (everyMoviePresent) {
                QAction* open = menu->addMenu(openWith);
                open->setText(localized("Open with"));
                // The same applications are filled into a second menu because each item is tied to
                // one action, and the two menus need different ones. Holding Alt swaps the second
                // for the first.
                auto* copy = new QMenu(localized("Open With"), menu);
                populateOpenWithMenu(copy, movies, applications, common, everyMoviePresent, true);
                QAction* always = menu->addMenu(copy);
                always->setText(localized("Always Open with"));
                platform::setAlternateMenuItem(always, open, Qt::AltModifier);
            } else {
                menu->addMenu(openWith)->setText(localized("Always Open with"));
            }
        }
    }
}

// Opened state.
void PMMenuController::addOpenedStateItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    if (movieCount > 0) {
        // One movie that was never played decides for all: play counts of 3, 0 and 5 give "Mark as
        // Opened". The opposite item appears only when every movie has been played. The tags 1 and
        // 0 are what setWatchedFromMenuItem reads.
        bool someNeverPlayed = false;
        for (const Value& v : *movies)
            if (PMMovieRepresentationPrototype* m = PMMovie(v); m && m->counter() == 0)
                someNeverPlayed = true;
        addSeparatorIfNeeded(menu);
        if (someNeverPlayed)
            addActionItem(menu, localized("Mark as Opened"), "setWatchedFromMenuItem", 1, Value(movies));
        else
            addActionItem(menu, localized("Mark as Unopened"), "setWatchedFromMenuItem", 0, Value(movies));
    }
}

// The preview panel, for movies that can play and that it would show.
void PMMenuController::addQuickLookItem(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    if (movieCount > 0 && c.infoPanelController().quickLookOffersMovieRepresentations(movies)) {
        addSeparatorIfNeeded(menu);
        QAction* look = addActionItem(menu, localized("Quick Look"), "toggleQuickLook");
        // The movies are attached only when they are not already the current items of the panel,
        // for instance when the click fell outside the selection.
        if (!c.infoPanelController().quickLookMovieRepresentationsAreCurrentItems(movies))
            platform::setMenuItemRepresentedObject(look, Value(movies));
    }
}

// Still images played one after another as a movie.
void PMMenuController::addPlayAsMovieItem(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    const qint64 framesPerSecond = defaults().integerForKey(prefs::keys::ImageSelectionMovieFramesPerSecond);
    // A rate of zero or below turns the command off, and one image alone would make no movie.
    if (movieCount > 1 && framesPerSecond > 0) {
        PMMovieRepresentationPrototype* current = PMMovie(c.playbackController().currentMovieRepresentation());
        // When nothing plays here, a movie shown in an external viewer that is being watched
        // counts as the current one.
        if (!current && c.playbackController().isMonitoringExternalViewer())
            current = PMMovie(c.playbackController().externalViewerMovieRepresentation());
        bool allStill = true;
        for (const Value& v : *movies) {
            PMMovieRepresentationPrototype* m = PMMovie(v);
            // One entry that does not fit rules out the command: something other than a still
            // image, an image with a duration of its own, or the movie that is current already.
            if (!m || !m->isConsideredStillImage() || m->duration() > 0 || (current && &current->original() == &m->original())) {
                allStill = false;
                break;
            }
        }
        if (allStill) {
            addSeparatorIfNeeded(menu);
            addHandlerItem(menu, localized("Play as Movie"), [this, movies](QAction*) {
                PMMovieRepresentationPrototype* first = PMMovie(movies->at(0));
                if (!first)
                    return;
                // The first image is the movie itself; the others follow it as its frames.
                auto frames = std::make_shared<PMMovieRepresentationPrototype::FrameImageMovieRepresentations>();
                for (qsizetype i = 1; i < movies->count(); ++i)
                    if (PMMovieRepresentationPrototype* m = PMMovie(movies->at(i)))
                        frames->push_back({m->URL(), m->uniqueLibraryID()});
                // The frames must be in place before the movie is chosen in the next line, as
                // choosing it is what starts it. With four images the first is chosen and carries
                // the other three as frames.
                first->original().setFrameImageMovieRepresentations(frames);
                c.chooseMovieRepresentation(movies->at(0), false, false, true, false);
            });
        }
    }
}

// Revealing the file, and the pictures shown for it.
void PMMenuController::addRevealItems(QMenu* menu, ContextMenuScope& s)
{
    PMMovieRepresentationPrototype* movie = s.movie;
    if (movie) {
        // Stays null when the movie has no path or its file is missing. The items for the preview
        // and the cover then have nothing to hide behind and are shown as ordinary entries.
        QAction* reveal = nullptr;
        if (!movie->path().isEmpty() && !movie->isMissing()) {
            addSeparatorIfNeeded(menu);
            const std::optional<QStringList> parts = sequencePaths(movie->path());
            if (parts && !parts->isEmpty()) {
                // A sequence bundle: the bundle itself first, then each of its parts.
                auto* partsMenu = new QMenu(localized("Show in File Manager"), menu);
                addActionItem(partsMenu, platform::escapedMenuTitle(QFileInfo(movie->path()).fileName()), "showInFinder", 0, Value(movie->path()));
                partsMenu->addSeparator();
                for (const QString& part : *parts)
                    addActionItem(partsMenu, platform::escapedMenuTitle(QFileInfo(part).fileName()), "showInFinder", 0, Value(part));
                platform::installMenuConventions(partsMenu);
                reveal = menu->addMenu(partsMenu);
            } else {
                reveal = addActionItem(menu, localized("Show in File Manager"), "showInFinder", 0, Value(movie->path()));
            }
        }
        // An image file can serve as its own preview or cover. Showing it a second time would
        // repeat the item above, so only files other than the movie itself are offered.
        const auto differs = [movie](const QString& file) { return !file.isEmpty() && file != movie->path(); };
        const QString preview = storedImageFile(movie->posterImageBasePath());
        const QString cover = storedImageFile(movie->coverImageBasePath());
        QAction* previewItem = nullptr;
        if (differs(preview)) {
            previewItem = addActionItem(menu, localized("Show Preview in File Manager"), "showInFinder", 0, Value(preview));
            if (reveal)
                platform::setAlternateMenuItem(previewItem, reveal, Qt::AltModifier);
        }
        if (differs(cover)) {
            QAction* coverItem = addActionItem(menu, localized("Show Cover in File Manager"), "showInFinder", 0, Value(cover));
            // The cover takes Alt when there is no preview item and Alt with Shift when there is
            // one, so that the two alternates of the same item do not compete for one key.
            if (reveal)
                platform::setAlternateMenuItem(coverItem, reveal, previewItem ? Qt::AltModifier | Qt::ShiftModifier : Qt::AltModifier);
        }
    }
}

// Offers to keep or show the movie an animated image was converted to. The image must be the
// current movie, the preference must be on and a converted file must be known for its library ID.
// With several movies clicked, movie is null and the first test fails.
void PMMenuController::addConvertedMovieItems(QMenu* menu, ContextMenuScope& s)
{
    PMMovieRepresentationPrototype* movie = s.movie;
    const auto isCurrentMovie = [this](PMMovieRepresentationPrototype* m) {
        PMMovieRepresentationPrototype* current = PMMovie(c.playbackController().currentMovieRepresentation());
        return m && current && &current->original() == &m->original();
    };

    // An animated image that plays as the movie made of it: that movie can be kept.
    if (isCurrentMovie(movie) && defaults().boolForKey(prefs::keys::PlayGIFsAsMoviesExport) && PMIsAnimatedImageURL(movie->URL())) {
        const QString converted = PMAutoConvertedAssetPath(movie->uniqueLibraryID());
        if (!converted.isEmpty()) {
            addSeparatorIfNeeded(menu);
            // Path and name are copied into the handlers, so they do not depend on the movie
            // object once the menu is open.
            const QString name = movie->displayName();
            QAction* save = addHandlerItem(menu, localized("Save as Movie..."), [converted, name](QAction*) { PMSaveConvertedMovie(converted, name); });
            QAction* show = addHandlerItem(menu, localized("Show Auto-Converted Movie in File Manager"),
                                           [converted](QAction*) { platform::revealInFileManager({converted}); });
            platform::setAlternateMenuItem(show, save, Qt::AltModifier);
        }
    }
}

// Moving into the library folder, and deleting.
void PMMenuController::addMoveAndDeleteItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& items = s.items;
    const qsizetype itemCount = s.itemCount;
    const ArrayPtr& movies = s.movies;
    const qsizetype movieCount = s.movieCount;
    QString& deleteTitle = s.deleteTitle;
    if (movieCount > 0) {
        addSeparatorIfNeeded(menu);
        c.addMoveToLibraryFolderSubmenuForMovieRepresentations(movies, menu);
    }
    // Both flags are filled in by the call below and choose the wording: deletion from the
    // library, ignoring, or mere removal from a playlist.
    bool byRemoving = false;
    bool blacklisting = false;
    if (itemCount > 0 && c.canDragOrDeleteItems(items, &byRemoving, &blacklisting)) {
        std::function<bool()> diskCheck;
        if (deleteTitle.isEmpty()) {
            if (byRemoving) {
                // What needs the disk (the files a deletion would offer to trash) is
                // looked at off the main thread; the title follows when it answers.
                bool confirmationRequired = false;
                // The trial run answers at once what can be told without the disk and hands back
                // the remaining check as a function. If that function is empty, the title chosen
                // here is final.
                diskCheck = c.libraryUpkeep().deleteItemsDryRunDeferringDiskWork(items, &confirmationRequired);
                deleteTitle = confirmationRequired ? localized("Delete from Library...") : localized("Delete from Library");
            } else {
                deleteTitle = blacklisting ? localized("Ignore") : localized("Remove from Playlist");
            }
        }
        addSeparatorIfNeeded(menu);
        QAction* deleteItem = addActionItem(menu, deleteTitle, "deleteItemsFromMenuItem", 0, Value(items));
        if (diskCheck) {
            // The menu may be closed and deleted before the disk answers. The guarded pointer
            // turns null in that case, and it is tested on the main thread, where the menu lives.
            // The late answer can only add the dots that announce a question; it does not take
            // them away.
            QPointer<QAction> guarded(deleteItem);
            platform::dispatchAsyncGlobal([diskCheck, guarded] {
                if (!diskCheck())
                    return;
                platform::dispatchAsyncMain([guarded] {
                    if (guarded)
                        guarded->setText(localized("Delete from Library..."));
                });
            });
        }
    }
}

// Sorting the shown container: the library's own top-level sections keep their order
// unless they may be rearranged, as in the main menu.
void PMMenuController::addSortItems(QMenu* menu, ContextMenuScope& s)
{
    const ArrayPtr& movies = s.movies;
    PMMovieRepresentationPrototype* movie = s.movie;
    const bool addSortAndRearrangeMenus = s.addSortAndRearrangeMenus;
    // Null when the view does not sort, and every step below depends on it. The container sorted
    // here is the one being shown, which need not be what was clicked.
    const PMLibraryContainerPtr shown = addSortAndRearrangeMenus ? c.selectedContainer() : nullptr;
    const bool canRearrange = shown && shown->rearrangeChildrenAsPreflightCheck(true);
    if (shown && (shown->topLevelRole().isEmpty() || canRearrange)) {
        const QString name = shown->displayName();
        const Value sortMovie = movie ? movies->at(0) : Value();
        addSeparatorIfNeeded(menu);
        const QString sortTitle = name.isEmpty() ? localized("Sort by") : localized("Sort \"%1\" by").arg(platform::escapedMenuTitle(name));
        const QString rearrangeTitle = name.isEmpty() ? localized("Rearrange by") : localized("Rearrange \"%1\" by").arg(platform::escapedMenuTitle(name));
        // The menu is still empty when no section found anything to offer, as with a click on
        // empty space. The sort commands then stand directly in it under header lines; otherwise
        // they go into submenus so as not to crowd the other items.
        if (menu->actions().isEmpty()) {
            // Header lines: styles draw a section without its text.
            const auto addHeader = [menu](const QString& title) {
                QAction* header = menu->addAction(title);
                platform::setMenuItemTargetsNothing(header);
                header->setEnabled(false);
            };
            addHeader(sortTitle);
            c.populateSortMenu(menu, false, sortMovie);
            if (canRearrange) {
                menu->addSeparator();
                addHeader(rearrangeTitle);
                c.populateRearrangeMenu(menu, sortMovie);
            }
        } else {
            auto* sort = new QMenu(sortTitle, menu);
            // The title depends on the language and on the container's name, so the submenu gets a
            // fixed object name by which it can be found.
            sort->setObjectName(QStringLiteral("ContextSortBy"));
            c.populateSortMenu(sort, false, sortMovie);
            platform::installMenuConventions(sort);
            menu->addMenu(sort);
            if (canRearrange) {
                auto* rearrange = new QMenu(rearrangeTitle, menu);
                rearrange->setObjectName(QStringLiteral("ContextRearrangeBy"));
                c.populateRearrangeMenu(rearrange, sortMovie);
                // What can be rearranged by is known only after filling, so an empty submenu is
                // discarded instead of being shown.
                if (!rearrange->actions().isEmpty()) {
                    platform::installMenuConventions(rearrange);
                    menu->addMenu(rearrange);
                } else {
                    delete rearrange;
                }
            }
        }
    }
}

// ---- One builder per menu ---------------------------------------------------------------

QMenu* PMMenuController::contextMenuForCurrentMovie()
{
    // Without a current movie there is no menu at all, and callers have to expect null. With one,
    // the menu is built without sorting but with the aspect ratio, the reverse of what the grid
    // asks for.
    if (c.playbackController().currentMovieRepresentation().isNull())
        return nullptr;
    auto items = Array::make();
    items->append(c.playbackController().currentMovieRepresentation());
    return populateContextMenu(nullptr, items, nullptr, nullptr, true, false);
}

// The movies of the shown group serve as the info pool, so the info items know which movies
// surround the clicked ones. An empty list of items is allowed and leaves a menu for sorting the
// shown container.
QMenu* PMMenuController::contextMenuForGroupViewItems(const ArrayPtr& items, const PMGroupViewTile* previewView)
{
    return populateContextMenu(nullptr, items, c.libraryWindowState().groupMovieItems(), previewView, false, true);
}

// A row has no tile, so null is passed for it, and the sections for the hover frame and the
// cropped preview stay out of the list's menu.
QMenu* PMMenuController::contextMenuForGroupListRows(const QList<qsizetype>& rows)
{
    return contextMenuForGroupViewItems(c.groupListItemsForIndexSet(rows), nullptr);
}

// A null pointer counts as no rows, and so does a sidebar that does not exist yet. Rows that yield
// no item are skipped, so a click beside the rows also ends in the options at the bottom.
QMenu* PMMenuController::contextMenuForLibraryListRows(const QList<qsizetype>* rows)
{
    auto items = Array::make();
    if (rows && c.libraryWindowController().libraryListView())
        for (qsizetype row : *rows)
            if (Value item = c.libraryWindowController().libraryListView()->itemAtRow(row); !item.isNull())
                items->append(item);
    ArrayPtr pool;
    // Only a single movie gets its siblings as the pool; for a folder or several items there is no
    // one list they all stand in.
    if (items->count() == 1 && PMMovie(items->at(0)))
        pool = c.sortedSiblingsOfLibraryItem(items->at(0));
    QMenu* menu = items->isEmpty() ? nullptr : populateContextMenu(nullptr, items, pool, nullptr, false, false);
    // A menu that was built but stayed empty is not thrown away: it is filled with the sidebar's
    // options below.
    if (menu && !menu->actions().isEmpty())
        return menu;
    // Empty space, or nothing that applies: the sidebar's own options.
    if (!menu)
        menu = new QMenu;
    menu->setTitle(localized("Library List Options"));
    platform::installMenuConventions(menu);
    // No container is attached, unlike the item of addContainerItems with the same action, so the
    // new one has no clicked parent. The tag tells a folder, 0, from a playlist, 1.
    addActionItem(menu, localized("New Folder"), "addContainer", 0);
    addActionItem(menu, localized("New Playlist"), "addContainer", 1);
    addActionItem(menu, localized("New Smart Playlist..."), "addSmartPlaylist");
    // The switch appears only once the preference holds some value, true or false. The item passes
    // on the name of the preference, which the general toggle action needs to know what to change.
    if (!defaults().objectForKey(prefs::keys::AutomaticallyHideAndShowSidebar).isNull()) {
        menu->addSeparator();
        QAction* toggle = addActionItem(menu, localized("Automatically Hide and Show Sidebar"), "toggleBooleanPreferenceViaMenuItem", 0,
                                        Value(QStringLiteral("Automatically Hide And Show Sidebar")));
        toggle->setCheckable(true);
        toggle->setChecked(defaults().boolForKey(prefs::keys::AutomaticallyHideAndShowSidebar));
    }
    return menu;
}

// May be called again: each connection is removed before it is made, since a second one would run
// its handler twice. The handlers capture this object, but their connections end with the receiver
// c, so this object must live as long as c does.
void PMMenuController::installContextMenus()
{
    // Once: the menu of the grid (and of the list, below) for the items it asks about.
    QObject::disconnect(&c, &PMMainController::groupViewContextMenuRequested, &c, nullptr);
    QObject::connect(&c, &PMMainController::groupViewContextMenuRequested, &c,
                     [this](const ArrayPtr& items, const PMGroupViewTile* previewView, QMenu** menu) {
                         // The menu is returned through the pointer the signal carries, so the
                         // handlers have to run directly during the signal. A menu that another
                         // receiver has already supplied is left in place.
                         if (!*menu)
                             *menu = contextMenuForGroupViewItems(items, previewView);
                     });
    // The list's and the sidebar's menus: these replace any plainer sidebar menu installed before.
    PMLibraryWindowController& window = c.libraryWindowController();
    QObject::disconnect(&window, &PMLibraryWindowController::groupListRowsContextMenuRequested, &c, nullptr);
    QObject::connect(&window, &PMLibraryWindowController::groupListRowsContextMenuRequested, &c,
                     [this](const QList<qsizetype>& rows, QMenu** menu) {
                         if (!*menu)
                             *menu = contextMenuForGroupListRows(rows);
                     });
    // Null as the receiver removes every connection to this signal, including those of other
    // objects, whereas the calls above remove only those of c.
    QObject::disconnect(&window, &PMLibraryWindowController::libraryListRowsContextMenuRequested, nullptr, nullptr);
    QObject::connect(&window, &PMLibraryWindowController::libraryListRowsContextMenuRequested, &c,
                     [this](const QList<qsizetype>* rows, QMenu** menu) {
                         if (!*menu)
                             *menu = contextMenuForLibraryListRows(rows);
                     });
    // This entry replaces one of the same name, while the Quick Look action is added only if it is
    // not yet registered.
    c.actions().insert(QStringLiteral("setWatchedFromMenuItem"), [this](QObject* s) { setWatchedFromMenuItem(s); });
    if (!c.actions().contains(QStringLiteral("toggleQuickLook")))
        c.actions().insert(QStringLiteral("toggleQuickLook"), [this](QObject* s) { c.toggleQuickLook(s); });
    installContextBrowserCommands();
}
