/*
 * Fills menus with the contents of a library container or a folder at the moment they open. A
 * menu's aboutToShow signal leads to fillMenu, which counts the entries, adds a first batch of
 * items and, for a longer list, a "(N more)" item that reveals the next batch in the open menu.
 * Counting, filling and revealing share one cached entry list, in which a null value stands for a
 * separator; it is dropped when the menu closes. Folder items get slow submenus of their own, so
 * each level is read only when it opens.
 */
#include "ui/commands/PMSlowMenuDelegate.h"

#include "ui/kit/NSMenu+PMExtensions.h"

#include "foundation/NSString+PMHelpManagerIcons.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileManager.h"
#include "platform/Image.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMMenuController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleFactory>

#include <algorithm>
#include <memory>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::Value;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

// Whether the companion program is running: it owns its name on the session bus.
bool companionIsRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(kPMCompanionBundleIdentifier)).value();
}

QIcon iconOfPath(const QString& path)
{
    const platform::ImagePtr image = cachedIconFromPath(path);
    return image ? QIcon(QPixmap::fromImage(image->currentFrameImage())) : QIcon();
}

// Puts a null value, the separator, between groups but never first or doubled, because empty
// groups are skipped. With no tagged files, two folders and one plain file the list becomes
// folder, folder, null, file.
void appendSeparated(Array& into, const Array& group)
{
    if (group.isEmpty())
        return;
    if (!into.isEmpty())
        into.append(Value());
    for (const Value& v : group)
        into.append(v);
}

// Long lists scroll in one column, as a folder of hundreds of movies would otherwise
// spread over the screen in columns.
class ScrollingMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_Menu_Scrollable)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

const char* const kRevealItemProperty = "PMMenuListRevealItem";

QString moreTitle(qsizetype remaining)
{
    return localized("(%1 more)").arg(remaining);
}

// The part of the screen a menu may cover, where the menu is.
QRect menuScreenArea(const QMenu* menu)
{
    QScreen* screen = menu->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Choosing the "(N more)" item reveals instead of closing the menus: its click and its
// keys are taken before the menu would run the item and close.
class RevealItemFilter : public QObject {
public:
    // The menu owns the filter, and the object name is how addMenuListWithLimit finds that one is
    // already installed.
    explicit RevealItemFilter(QMenu* menu) : QObject(menu), m_menu(menu) { setObjectName(QStringLiteral("PMMenuListRevealFilter")); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_menu)
            return false;
        QAction* item = nullptr;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            item = m_menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select)
                item = m_menu->activeAction();
            break;
        }
        default:
            break;
        }
        // Also ends the call for events that picked no item, since isMenuListRevealItem is false
        // for null. Ordinary items go on to the menu and close it as usual.
        if (!isMenuListRevealItem(item))
            return false;
        platform::performMenuItemHandler(item);
        return true;
    }

private:
    QMenu* m_menu;
};

// The progress of one long list, shared by the copies of the reveal handler. Entries from 0 up to
// `shown` have been handed to `fill`, and `shown` never exceeds `count`.
struct MenuList {
    qsizetype count = 0;
    qsizetype shown = 0;
    PMMenuListFiller fill;
};

// Adds the next batch in front of the "(N more)" item, then updates or removes that item and, in
// an open menu, fits the window again. If the limit were 100, a list of 250 would start with 100
// and "(150 more)", go to 200 and "(50 more)", and end at 250 without the item.
void revealMore(QMenu* menu, QAction* more, const std::shared_ptr<MenuList>& list)
{
    if (!menu || !more || list->shown >= list->count)
        return;
    const bool visible = menu->isVisible();
    const QRect area = menuScreenArea(menu);
    // Never taller than the screen: a window far taller than the screen cannot even be drawn.
    if (visible && area.isValid())
        menu->setMaximumHeight(area.height());
    // The filler does not report what it added, so the new items are found by comparison with this
    // snapshot.
    const QList<QAction*> before = menu->actions();
    const qsizetype from = list->shown;
    const qsizetype to = std::min(list->count, from + kPMMenuListLimit);
    // An open menu measures all its items again at every item added (hundreds of times
    // over hundreds of items): it is measured once, after the last.
    if (visible)
        menu->setAttribute(Qt::WA_WState_Visible, false);
    list->fill(from, to, more);
    if (visible)
        menu->setAttribute(Qt::WA_WState_Visible, true);
    list->shown = to;
    QAction* firstNew = nullptr;
    for (QAction* item : menu->actions())
        if (!before.contains(item) && !item->isSeparator()) {
            firstNew = item;
            break;
        }
    // The item is deleted later, not at once, because this code runs from its own handler.
    // Clearing the pointer keeps it from being highlighted below.
    if (list->shown >= list->count) {
        menu->removeAction(more);
        more->deleteLater();
        more = nullptr;
    } else {
        more->setText(moreTitle(list->count - list->shown));
    }
    if (!visible)
        return;
    // The new items get their states as at an opening.
    platform::validateMenu(menu);
    QSize size = menu->sizeHint();
    QRect geometry(menu->pos(), size);
    if (area.isValid()) {
        geometry.setHeight(std::min(size.height(), area.height()));
        // The height is already cut to the screen, so moving is enough. On a screen from 0 to 999,
        // a menu at y 700 that needs 600 would end at 1299; it is moved up to start at 400.
        if (geometry.bottom() > area.bottom())
            geometry.moveBottom(area.bottom());
        if (geometry.top() < area.top())
            geometry.moveTop(area.top());
    }
    menu->setGeometry(geometry);
    // The first new item is highlighted and scrolled to, where the user's eyes are.
    if (QAction* target = firstNew ? firstNew : more)
        menu->setActiveAction(target);
    menu->update();
}

} // namespace

bool isMenuListRevealItem(const QAction* item)
{
    return item && item->property(kRevealItemProperty).toBool();
}

// Calls `fill` at once for the first batch, with a null `before` meaning the end of the menu, and
// keeps a copy of it for the later ones. What the filler captures must therefore stay usable for
// as long as the reveal item can be chosen.
void addMenuListWithLimit(QMenu* menu, qsizetype count, const PMMenuListFiller& fill)
{
    if (!menu || count <= 0)
        return;
    auto list = std::make_shared<MenuList>();
    list->count = count;
    list->shown = std::min(count, kPMMenuListLimit);
    list->fill = fill;
    fill(0, list->shown, nullptr);
    if (list->shown >= count)
        return;
    // A menu is filled again at each opening, so without this test filters and connections would
    // pile up on it.
    if (!menu->findChild<RevealItemFilter*>(QStringLiteral("PMMenuListRevealFilter"), Qt::FindDirectChildrenOnly)) {
        menu->installEventFilter(new RevealItemFilter(menu));
        // The next opening measures the screen afresh.
        QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->setMaximumHeight(QWIDGETSIZE_MAX); });
    }
    QAction* more = addNonActionItemWithSmallTitle(menu, moreTitle(count - list->shown));
    more->setProperty(kRevealItemProperty, true);
    // The handler must not keep a bare menu pointer; revealMore does nothing once the guarded one
    // has turned null.
    QPointer<QMenu> guarded(menu);
    platform::setMenuItemHandler(more, [guarded, list](QAction* chosen) { revealMore(guarded, chosen, list); });
}

void makeMenuScroll(QMenu* menu)
{
    // One style serves all these menus, since setStyle does not take ownership; the application
    // owns it. The guarded pointer lets it be made again after it has been destroyed.
    static QPointer<QStyle> style;
    if (!style) {
        // A fresh base style is created because QProxyStyle takes ownership of its base, which
        // must not happen to the application's own style.
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        style = new ScrollingMenuStyle(base);
        style->setParent(qApp);
    }
    if (menu)
        menu->setStyle(style);
}

PMSlowMenuDelegate* PMSlowMenuDelegate::slowMenuDelegateForContainerOrPath(const Value& containerOrPath, QObject* parent)
{
    auto* delegate = new PMSlowMenuDelegate;
    delegate->setParent(parent);
    delegate->_representedContainerOrPath = containerOrPath;
    delegate->_representsContainer = PMContainer(containerOrPath) != nullptr;
    return delegate;
}

// Lists a folder as records with Name, Path and Folder, in three groups: tagged files, folders,
// other files. Each group keeps the name order because the names are sorted before they are
// divided. An empty path or a missing folder gives an empty list.
ArrayPtr PMSlowMenuDelegate::folderSourceItems(const QString& path)
{
    auto items = Array::make();
    QDir folder(path);
    if (path.isEmpty() || !folder.exists())
        return items;
    QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.removeIf([](const QString& name) { return isNegligibleFilename(name); });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
    const bool extensions = prefs::get(prefs::keys::ShowFileExtensions);
    Array tagged, folders, plain;
    for (const QString& name : std::as_const(names)) {
        const QString full = folder.filePath(name);
        const QFileInfo info(full);
        const bool isFolder = info.isDir();
        auto record = Dictionary::make();
        // Only the last suffix is dropped when extensions are off: "trip.mov" shows as "trip" and
        // "notes.tar.gz" as "notes.tar". Folders keep their full names, as a dot there starts no
        // file type.
        record->setValue(QStringLiteral("Name"), Value(extensions || isFolder || info.suffix().isEmpty() ? name : info.completeBaseName()));
        record->setValue(QStringLiteral("Path"), Value(full));
        record->setValue(QStringLiteral("Folder"), Value(isFolder));
        // Folders are tested first, so a tagged folder still goes with the folders.
        if (isFolder)
            folders.append(Value(record));
        else if (!platform::fileTags(full).isEmpty())
            tagged.append(Value(record));
        else
            plain.append(Value(record));
    }
    appendSeparated(*items, tagged);
    appendSeparated(*items, folders);
    appendSeparated(*items, plain);
    return items;
}

// Builds the list on first use and returns the same one until fillMenu or menuDidClose resets it,
// which keeps item indexes steady in between. The result is never null.
ArrayPtr PMSlowMenuDelegate::sourceItems()
{
    if (_sourceItems)
        return _sourceItems;
    if (_representsContainer) {
        PMLibraryContainer* container = PMContainer(_representedContainerOrPath);
        _sourceItems = container ? slowMenuSourceItems(container->sortedChildren()) : Array::make();
    } else {
        _sourceItems = folderSourceItems(_representedContainerOrPath.string());
    }
    if (!_sourceItems)
        _sourceItems = Array::make();
    return _sourceItems;
}

qsizetype PMSlowMenuDelegate::numberOfItemsInMenu(QMenu*)
{
    // A container's contents are made only for a menu that really opens on screen.
    if (_representsContainer && !_opening && !PMMainController::mainController().populateSlowMenusProperly() && !companionIsRunning())
        return 0;
    // At least one, so that an empty list still gets a row, which updateItem turns into "Empty".
    return std::max<qsizetype>(1, sourceItems()->count());
}

// Turns the item into entry `index` of the list. False comes back only for a null menu or item and
// stops the filling loop; an index past the end gives the disabled "Empty" item.
bool PMSlowMenuDelegate::updateItem(QMenu* menu, QAction* item, qsizetype index)
{
    if (!menu || !item)
        return false;
    const ArrayPtr list = sourceItems();
    if (index >= list->count()) {
        item->setText(localized("Empty"));
        platform::setMenuItemTargetsNothing(item);
        item->setEnabled(false);
        return true;
    }
    const Value entry = list->at(index);
    if (entry.isNull()) {
        item->setSeparator(true);
        return true;
    }
    item->setSeparator(false);
    if (_representsContainer) {
        PMMainController::mainController().menuController().updateLibraryMenuItem(item, menu, entry, index, false, list);
        return true;
    }
    const platform::DictionaryPtr record = entry.dictionary();
    if (!record)
        return true;
    const QString path = record->value(QStringLiteral("Path")).string();
    item->setText(platform::escapedMenuTitle(record->value(QStringLiteral("Name")).string()));
    item->setIcon(iconOfPath(path));
    platform::setMenuItemRepresentedObject(item, entry);
    if (record->value(QStringLiteral("Folder")).toBool()) {
        // The submenu only gets a delegate here; its folder is read at its own opening, so deep
        // trees, or links that lead back up, cost nothing now. The path given as title is replaced
        // by the item's text at once.
        QMenu* submenu = slowMenuWithTitle(path, Value(path), menu);
        submenu->setTitle(item->text());
        item->setMenu(submenu);
    } else {
        platform::setMenuItemHandler(item, [this](QAction* chosen) { openFileFromRepresentedObject(chosen); });
    }
    return true;
}

void PMSlowMenuDelegate::menuDidClose(QMenu*)
{
    // The next opening reads everything afresh. A chosen file item does not need the list, as it
    // carries its record as represented object.
    _sourceItems.reset();
}

// Decides whether openFileFromRepresentedObject opens a file or only reveals it. A link is judged
// by what it points to. False is returned for a missing target, anything but a regular file, an
// executable, a listed suffix in any letter case, or a listed type.
bool PMSlowMenuDelegate::isSafeToOpen(const QString& path)
{
    const QFileInfo info(path);
    const QFileInfo target(info.isSymLink() ? info.symLinkTarget() : path);
    if (!target.exists() || !target.isFile())
        return false;
    if (target.isExecutable())
        return false;
    const QString suffix = target.suffix().toLower();
    static const QStringList kRunnable = {QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("zsh"),
                                          QStringLiteral("csh"),     QStringLiteral("py"),   QStringLiteral("pl"),   QStringLiteral("rb"),
                                          QStringLiteral("run"),     QStringLiteral("bin"),  QStringLiteral("appimage"), QStringLiteral("jar"),
                                          QStringLiteral("exe"),     QStringLiteral("msi"),  QStringLiteral("bat"),  QStringLiteral("cmd"),
                                          QStringLiteral("com"),     QStringLiteral("command"), QStringLiteral("js"), QStringLiteral("ps1")};
    if (kRunnable.contains(suffix))
        return false;
    static const QStringList kRunnableTypes = {QStringLiteral("application/x-desktop"), QStringLiteral("application/x-executable"),
                                               QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-shellscript"),
                                               QStringLiteral("application/x-pie-executable"), QStringLiteral("text/x-script")};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(target.absoluteFilePath());
    // inherits() is also true for the type itself, so this covers the listed types and the types
    // derived from them.
    for (const QString& runnable : kRunnableTypes)
        if (type.inherits(runnable))
            return false;
    return true;
}

void PMSlowMenuDelegate::openFileFromRepresentedObject(QAction* item)
{
    const platform::DictionaryPtr record = item ? platform::menuItemRepresentedObject(item).dictionary() : nullptr;
    const QString path = record ? record->value(QStringLiteral("Path")).string() : QString();
    if (path.isEmpty())
        return;
    // A program, a script or a desktop entry is shown in the file manager instead of run.
    if (!isSafeToOpen(path)) {
        platform::revealInFileManager({path});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PMSlowMenuDelegate::fillMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The submenus of the last opening go with their items.
    for (QAction* item : menu->actions())
        if (QMenu* submenu = item->menu(); submenu && submenu->parent() == menu)
            submenu->deleteLater();
    menu->clear();
    _sourceItems.reset();
    _opening = true;
    const qsizetype n = numberOfItemsInMenu(menu);
    _opening = false;
    // The list is read again at a reveal: the one of this opening, kept while the menu is open.
    const ArrayPtr shownList = n > 0 ? sourceItems() : ArrayPtr();
    QPointer<QMenu> guarded(menu);
    addMenuListWithLimit(menu, n, [this, guarded, shownList](qsizetype from, qsizetype to, QAction* before) {
        QMenu* m = guarded;
        if (!m)
            return;
        // updateItem reads through sourceItems(), which would build a new list if the cache had
        // been reset. Putting this opening's list back keeps the indexes in step with the count
        // taken above.
        if (shownList && !_sourceItems)
            _sourceItems = shownList;
        for (qsizetype i = from; i < to; ++i) {
            auto* item = new QAction(m);
            m->insertAction(before, item);
            if (!updateItem(m, item, i))
                break;
        }
    });
}

// A null value gives a plain scrolling menu without a delegate. Otherwise the menu owns its
// delegate and stays empty until it is about to show.
QMenu* slowMenuWithTitle(const QString& title, const Value& containerOrPath, QWidget* parent)
{
    auto* menu = new QMenu(platform::escapedMenuTitle(title), parent);
    makeMenuScroll(menu);
    if (containerOrPath.isNull())
        return menu;
    PMSlowMenuDelegate* delegate = PMSlowMenuDelegate::slowMenuDelegateForContainerOrPath(containerOrPath, menu);
    delegate->setObjectName(QStringLiteral("PMSlowMenuDelegate"));
    QObject::connect(menu, &QMenu::aboutToShow, delegate, [delegate, menu] { delegate->fillMenu(menu); });
    QObject::connect(menu, &QMenu::aboutToHide, delegate, [delegate, menu] { delegate->menuDidClose(menu); });
    platform::installMenuConventions(menu);
    return menu;
}

PMSlowMenuDelegate* slowMenuDelegate(const QMenu* menu)
{
    // Submenus are children of the menu and have delegates of the same name, so a recursive search
    // could return one of theirs.
    return menu ? menu->findChild<PMSlowMenuDelegate*>(QStringLiteral("PMSlowMenuDelegate"), Qt::FindDirectChildrenOnly) : nullptr;
}

// Inserts separators and, when enabled, places the contents of emancipating containers right after
// them. With a threshold of 5, the containers X, A, B, where A emancipates three children, become
// X, null, A, a1, a2, a3, B. The input list itself is returned when nothing is inserted, so
// callers must not change the result.
ArrayPtr slowMenuSourceItems(const ArrayPtr& children)
{
    if (!children || children->isEmpty())
        return children ? children : Array::make();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const qint64 threshold = defaults.integerForKey(prefs::keys::SubmenuThreshold);
    const bool emancipation = defaults.boolForKey(prefs::keys::EnableSmartPlaylistEmancipation) && threshold >= 1;
    const bool includeFiles = defaults.boolForKey(prefs::keys::EnableSmartPlaylistEmancipationMenuIncludeFiles);
    // With emancipation off only a separator after leading containers could be added, and a list
    // that starts with another item needs none. With it on, a container further down still
    // matters, so the whole list is walked.
    if (!emancipation && !PMContainer(children->at(0)))
        return children;
    const QString mark = QStringLiteral("Emancipate: Menu");
    ArrayPtr out; // a copy made at the first insertion; the caller's list stays as it was
    // Copies the entries before `upTo` once; from then on each branch of the loop must append its
    // own child.
    const auto ensureCopy = [&](qsizetype upTo) {
        if (out)
            return;
        out = Array::make();
        for (qsizetype k = 0; k < upTo; ++k)
            out->append(children->at(k));
    };
    bool leadingContainers = true;
    bool sawContainer = false;
    for (qsizetype i = 0; i < children->count(); ++i) {
        const Value child = children->at(i);
        PMLibraryContainer* container = PMContainer(child);
        if (!container) {
            // Happens at most once, at the first item after the leading containers: C1, C2, f1, f2
            // becomes C1, C2, null, f1, f2.
            if (leadingContainers && sawContainer) {
                ensureCopy(i);
                out->append(Value());
            }
            leadingContainers = false;
            if (out)
                out->append(child);
            continue;
        }
        sawContainer = true;
        if (emancipation && container->emancipatesChildrenIfEnabled()) {
            ensureCopy(i);
            if (!out->isEmpty() && !out->at(out->count() - 1).isNull())
                out->append(Value());
            const ArrayPtr inner = slowMenuSourceItems(includeFiles ? container->sortedChildren() : container->sortedGroupChildren());
            out->append(child);
            // The count includes what the recursive call inserted, separators too. With a
            // threshold of 5, six entries leave the container alone in the list and its mark
            // removed.
            if (inner && inner->count() <= threshold) {
                container->setValue(mark, Value(true));
                for (const Value& v : *inner)
                    out->append(v);
            } else {
                container->remove(mark);
            }
            continue;
        }
        // Clears a mark left from an earlier pass, when this container still had its children
        // placed after it.
        container->remove(mark);
        if (out)
            out->append(child);
    }
    return out ? out : children;
}
