/*
 * Finds the help book on disk, indexes its pages and shows them in the browser window, with quick
 * access menus, search suggestions and links that can change settings. The various ways to open a
 * page end in a lookup of its relative path in the book's page map, and only then is the file
 * loaded. A committed load starts a background task that reads the page index and queues the quick
 * access update back to the main thread; a finished load marks a searched word. The folder, the
 * page map and the index are each built once, on first use, behind a lock.
 */
#include "services/help/PMHelpManager.h"
#include "platform/ResponderChain.h"
#include "ui/commands/PMMenuQueries.h"

#include "foundation/NSString+PMHelpManagerMatching.h"
#include "foundation/PMLog.h"
#include "library/model/PMMainController.h"
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "services/help/NSFileManager+PMHelpManagerHelpBook.h"
#include "services/help/NSString+PMHelpManagerHelpBook.h"
#include "ui/commands/PMServiceCommands.h"
#include "ui/kit/PMAppearance.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kQuickAccessHeight = 35;
// Compared with QUrl::scheme(), which is lower case whatever the link was typed as, so this text
// must stay lower case too.
const QString kHelpScheme = QStringLiteral("x-tolvane-help");

// The English text is both the lookup key and the fallback: without a translation it comes back
// unchanged.
QString localized(const char* text)
{
    return QCoreApplication::translate("PMHelpManager", text);
}

// Set by helpManager() alone and cleared by the destructor. A manager constructed directly never
// becomes this one.
PMHelpManager* gHelpManager = nullptr;

// The futures of background index requests, so that a manager going away waits for them.
QHash<const PMHelpManager*, QList<QFuture<void>>>& pendingTasks()
{
    // Touched when a load is committed and when a manager is destroyed, not by the tasks
    // themselves, so the hash has no lock.
    static QHash<const PMHelpManager*, QList<QFuture<void>>> tasks;
    return tasks;
}

// The value a help link stands for: nothing (remove), a boolean, a number or the text.
platform::Value valueOfHelpLink(const QString& text)
{
    // "x#" leaves an empty text, and the null value it gives makes handleHelpURL remove the key
    // instead of storing an empty string.
    if (text.isEmpty())
        return {};
    const QString lower = text.toLower();
    if (lower == QLatin1String("yes") || lower == QLatin1String("true"))
        return true;
    if (lower == QLatin1String("no") || lower == QLatin1String("false"))
        return false;
    // Reads the number at the start and drops what follows: " 42px" read as an integer is trimmed,
    // the scan stops at index 2, and "42" gives 42. With no digits the conversion yields 0.
    const auto leadingNumber = [](const QString& s, bool integer) -> platform::Value {
        const QString t = s.trimmed();
        qsizetype end = 0;
        if (end < t.size() && (t.at(end) == QLatin1Char('-') || t.at(end) == QLatin1Char('+')))
            ++end;
        while (end < t.size() && (t.at(end).isDigit() || (!integer && (t.at(end) == QLatin1Char('.') || t.at(end) == QLatin1Char('e') ||
                                                                         t.at(end) == QLatin1Char('-')))))
            ++end;
        if (integer)
            return platform::Value(qint64(t.left(end).toLongLong()));
        return platform::Value(t.left(end).toDouble());
    };
    // The marker may stand anywhere in the text, and 8 is its length. With nothing after the
    // marker the test fails and the link's text is used as it is.
    const qsizetype integerAt = lower.indexOf(QLatin1String("integer:"));
    if (integerAt >= 0 && integerAt + 8 < lower.size())
        return leadingNumber(lower.mid(integerAt + 8), true);
    const qsizetype doubleAt = lower.indexOf(QLatin1String("double:"));
    if (doubleAt >= 0 && doubleAt + 7 < lower.size())
        return leadingNumber(lower.mid(doubleAt + 7), false);
    // Returns the original text, not the lower case copy used for the comparisons, so a string
    // setting keeps its capitals.
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// PMHelpManagerHeaderView

PMHelpManagerHeaderView::PMHelpManagerHeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PMHelpManagerHeaderView"));
    setFixedHeight(kQuickAccessHeight);
}

void PMHelpManagerHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // The separator is the lowest pixel row, y = 34 at a height of 35. The row of buttons has a
    // bottom margin of 1 so that it does not cover this line.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgbF(0, 0, 0, 0.12f));
}

// ---------------------------------------------------------------------------
// The singleton

namespace {

// The zoom commands of the main menu act on the help text while its window is active.
class HelpTextSizeWindow : public PMTextSizeWindow {
public:
    // Three answers: -1 when the help window is not the active one, otherwise 1 or 0 for whether
    // one more step is possible. The manager is read from the global, so asking never creates it.
    int canChangeTextSize(bool larger) const override
    {
        PMHelpManager* manager = gHelpManager;
        if (!manager || !manager->window() || !manager->webView() || QApplication::activeWindow() != manager->window())
            return -1;
        return larger ? manager->webView()->canMakeTextLarger() : manager->webView()->canMakeTextSmaller();
    }
};

} // namespace

// Creates the manager on first call and hooks it into the application: deletion at quit, the zoom
// commands, and the page to open at start. The global is set before these steps because the
// lambdas read it when they run.
PMHelpManager* PMHelpManager::helpManager()
{
    if (gHelpManager)
        return gHelpManager;
    gHelpManager = new PMHelpManager();
    // Its window goes while the application still stands (an object the application owned
    // would be deleted after the widgets' world is gone).
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete gHelpManager; });
    // Static because its address is handed to install() and has to stay valid after this call
    // returns.
    static const HelpTextSizeWindow textSizeWindow;
    PMTextSizeWindow::install(&textSizeWindow);
    const QString openAtStart = prefs::get(prefs::keys::PMHelpManagerOpenRelativePath);
    // Opening waits for the event loop, so the caller has its manager before a window appears.
    // With the manager as context object, the timer does nothing if the manager is deleted first.
    if (!openAtStart.isEmpty())
        QTimer::singleShot(0, gHelpManager, [openAtStart] { gHelpManager->openPageAtRelativePathWithFragment(openAtStart); });
    return gHelpManager;
}

// Looks at the global directly: a mere question must not build the manager and its start page.
bool PMHelpManager::hasVisibleWindow()
{
    return gHelpManager && gHelpManager->window() && gHelpManager->window()->isVisible();
}

// The folder is only remembered here. It is checked and resolved at the first call of
// bookFolder(), so constructing a manager does not touch the disk.
PMHelpManager::PMHelpManager(const QString& bookFolder, QObject* parent)
    : PMBrowserWindowController(parent), _bookFolderOverride(bookFolder)
{
    // The book's name: "Pellis Help".
    _windowTitle = localized("%1 Help").arg(QStringLiteral("Pellis"));
}

PMHelpManager::~PMHelpManager()
{
    // Background tasks use this object through a plain pointer, so they must end before the
    // members are destroyed. Taking the entry out also keeps a later manager at the same address
    // from inheriting old futures.
    const QList<QFuture<void>> tasks = pendingTasks().take(this);
    for (QFuture<void> task : tasks) {
        task.waitForFinished();
        // What the task cached in this object (the pages' index) is ours again.
        platform::takeOver(this);
    }
    if (gHelpManager == this)
        gHelpManager = nullptr;
}

// ---------------------------------------------------------------------------
// The book

QString PMHelpManager::helpBookFolder(const QString& userDataFolder, const QStringList& dataFolders, const QString& programFolder,
                                      const QStringList& languageCandidates)
{
    // The order is the precedence: the user's own folder, then the shared data folders, then the
    // one beside the program. The first base with a help folder wins as a whole; books are not
    // merged.
    QStringList bases;
    bases.append(userDataFolder);
    bases.append(dataFolders);
    bases.append(programFolder);
    for (const QString& base : std::as_const(bases)) {
        if (base.isEmpty())
            continue;
        const QString folder = localizedPathToDirectory(QStringLiteral("help"), base, languageCandidates);
        if (!folder.isEmpty()) {
            // Links resolved, so that "inside the book" means one thing.
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            // canonicalFilePath() is empty when the path cannot be resolved; the unresolved folder
            // is then better than none.
            return canonical.isEmpty() ? folder : canonical;
        }
    }
    return {};
}

QString PMHelpManager::helpBookFolder()
{
    // The candidates are worked out once per process, so a later change of the interface languages
    // does not alter them.
    static const QStringList candidates = helpManagerLanguageFolderCandidates(QLocale().uiLanguages());
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QStringList dataFolders;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        // The user's location is normally among the standard ones as well. It is left out here
        // because it already goes first.
        if (folder != userData)
            dataFolders.append(folder + QStringLiteral("/Pellis"));
    }
    // A program in /opt/app/bin gives /opt/app/share/Pellis: the ".." is folded away as text,
    // without looking at the disk.
    const QString beside = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/Pellis"));
    // An empty user location stays empty, so that it is skipped; adding the suffix would turn it
    // into "/Pellis" at the root of the disk.
    return helpBookFolder(userData.isEmpty() ? QString() : userData + QStringLiteral("/Pellis"), dataFolders, beside, candidates);
}

QString PMHelpManager::bookFolder()
{
    // Once the flag is seen here, _bookFolder is no longer written, so it can be read without the
    // lock. The main thread and the index task can both arrive here.
    if (_bookFolderResolved.load(std::memory_order_acquire))
        return _bookFolder;
    QMutexLocker lock(&_bookFolderLock);
    if (!_bookFolderResolved.load(std::memory_order_relaxed)) {
        if (_bookFolderOverride.isEmpty()) {
            _bookFolder = helpBookFolder();
        } else if (QFileInfo(_bookFolderOverride).isDir()) {
            // An override that is not a folder leaves the result empty; the installed book is not
            // used in its place.
            _bookFolder = QFileInfo(_bookFolderOverride).canonicalFilePath();
        }
        if (_bookFolder.isEmpty())
            PMLog("cannot find the help book");
        // Stored last, with release order, so that a thread that sees the flag also sees the
        // finished path. A failed search is remembered too, which keeps the message to one per
        // manager.
        _bookFolderResolved.store(true, std::memory_order_release);
    }
    return _bookFolder;
}

bool PMHelpManager::isInsideBook(const QString& path) const
{
    // This does not resolve the book itself: until bookFolder() has run, no path counts as inside.
    // Opening a page runs it first, through the page map.
    if (!_bookFolderResolved.load(std::memory_order_acquire) || _bookFolder.isEmpty() || path.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The slash matters: with the book in /data/help, a plain prefix test would also take
    // /data/help-old/a.html. Resolving links first means that a link in the book pointing
    // elsewhere counts as outside, and a missing file gives an empty path and is refused.
    return !canonical.isEmpty() && canonical.startsWith(_bookFolder + QLatin1Char('/'));
}

// Returns a copy, so the caller can go through it after the lock is released. The folder is read
// once; pages added to it later are not noticed by this manager.
QMap<QString, QUrl> PMHelpManager::pageURLsByRelativePath()
{
    QMutexLocker lock(&_pageURLsLock);
    if (!_pageURLsBuilt) {
        _pageURLsByRelativePath = helpManagerPagesInFolder(bookFolder());
        _pageURLsBuilt = true;
    }
    return _pageURLsByRelativePath;
}

QList<PMHelpPageRepresentation> PMHelpManager::pageRepresentations()
{
    // Always the representations' lock first, then the pages' (inside pageURLsByRelativePath).
    QMutexLocker lock(&_pageRepresentationsLock);
    // The lock is held while the index is built, so a search typed during the background build
    // waits for that result instead of building a second one.
    if (!_pageRepresentationsBuilt) {
        _pageRepresentations = helpManagerRepresentationsOfPages(pageURLsByRelativePath());
        _pageRepresentationsBuilt = true;
    }
    return _pageRepresentations;
}

// ---------------------------------------------------------------------------
// Opening pages

void PMHelpManager::help(QObject*)
{
    openPage(QString(), QString(), false);
}

bool PMHelpManager::openPage(const QString& page, const QString& fragment, bool force)
{
    // Without force an existing window is only brought forward, and the page and fragment asked
    // for are not looked at. The user stays on the page being read.
    if (!force && window()) {
        window()->show();
        window()->raise();
        window()->activateWindow();
        return true;
    }
    QString relativePath;
    if (!page.isEmpty()) {
        relativePath = page + QStringLiteral(".html");
    } else {
        const QList<PMHelpPageRepresentation> pages = pageRepresentations();
        // With no page named, the first one of the index is the start page. An empty book leaves
        // the path empty, which fails below with the message and the beep.
        if (!pages.isEmpty())
            relativePath = pages.constFirst().path;
    }
    if (openPageAtRelativePath(relativePath, fragment, {}))
        return true;
    PMLog("cannot open help page: %@", page.isEmpty() ? relativePath : page);
    platform::beep();
    return false;
}

void PMHelpManager::openPageAtRelativePathWithFragment(const QString& relativePathWithFragment)
{
    if (relativePathWithFragment.isEmpty())
        return;
    const qsizetype hash = relativePathWithFragment.lastIndexOf(QLatin1Char('#'));
    // "a/view.html#zoom" is cut at the last "#" into "a/view.html" and "#zoom". The second part
    // keeps its "#", which openPageAtRelativePath takes off.
    if (hash < 0)
        openPageAtRelativePath(relativePathWithFragment, QString(), {});
    else
        openPageAtRelativePath(relativePathWithFragment.left(hash), relativePathWithFragment.mid(hash), {});
}

// The common way into the book. It returns false for an empty path or one the page map does not
// hold, so a path from a setting or a menu cannot reach a file that is not listed.
bool PMHelpManager::openPageAtRelativePath(const QString& relativePath, const QString& fragment, const QStringList& highlightWords)
{
    // Set before the load because didFinishLoad uses it. Opens that do not come from a search pass
    // an empty list, which also clears words left by an earlier search.
    _highlightWords = highlightWords;
    if (relativePath.isEmpty())
        return false;
    const QMap<QString, QUrl> pages = pageURLsByRelativePath();
    const auto it = pages.constFind(relativePath);
    if (it == pages.cend())
        return false;
    QUrl url = it.value();
    // A lone "#" names no anchor, so the page opens at its top. The fragment goes on a copy of the
    // URL; the one in the map stays without it.
    if (fragment.size() >= 2)
        url.setFragment(fragment.startsWith(QLatin1Char('#')) ? fragment.mid(1) : fragment);
    return showHTMLContent(QString(), url, _windowTitle);
}

void PMHelpManager::openPageFromMenuItem(QAction* item)
{
    if (item)
        openPageAtRelativePathWithFragment(platform::menuItemRepresentedObject(item).string());
}

// The reverse of the page map: finds the path whose URL is the one shown. Empty means no window,
// no page, or a page that the book does not list.
QString PMHelpManager::currentRelativePath() const
{
    if (!webView())
        return {};
    QUrl shown = webView()->source();
    if (shown.isEmpty())
        return {};
    // Whole URLs are compared, so a page shown at an anchor would match nothing if its fragment
    // were kept.
    shown.setFragment(QString());
    const QMap<QString, QUrl> pages = const_cast<PMHelpManager*>(this)->pageURLsByRelativePath();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        if (it.value() == shown)
            return it.key();
    }
    return {};
}

// ---------------------------------------------------------------------------
// Loads

bool PMHelpManager::acceptsFileURL(const QUrl& url) const
{
    // Only the book's own pages load here; other local files are ignored.
    return isInsideBook(url.toLocalFile());
}

bool PMHelpManager::handleNavigationToURL(const QUrl& url)
{
    if (url.scheme() != kHelpScheme)
        return false;
    handleHelpURL(url);
    return true;
}

void PMHelpManager::didCommitLoad()
{
    PMBrowserWindowController::didCommitLoad();
    const QString path = currentRelativePath();
    if (path.isEmpty())
        return;
    // Numbers the loads so that late answers can be told apart. If page A is load 1 and page B
    // load 2, the answer for A finds the counter at 2 and is dropped.
    const quint64 generation = ++_loadGeneration;
    QPointer<PMHelpManager> guarded(this);
    // The index is usually built here, off the main thread, the first time a page shows.
    QFuture<void> task = QtConcurrent::run(platform::carried([this, guarded, path, generation] {
        PMHelpPageRepresentation found;
        bool any = false;
        for (const PMHelpPageRepresentation& page : pageRepresentations()) {
            if (page.path == path) {
                found = page;
                any = true;
                break;
            }
        }
        // Widgets may only be touched on the main thread, so the result is queued there. By then
        // the manager may be gone or another page shown, hence the three tests at the start of the
        // lambda.
        QMetaObject::invokeMethod(
            qApp,
            platform::carried([guarded, path, generation, found, any] {
                if (!guarded || guarded->_loadGeneration != generation || guarded->currentRelativePath() != path)
                    return;
                guarded->showQuickAccessMenusForCategories(any ? found.quickAccess : QStringList());
                Q_EMIT guarded->quickAccessUpdated(path);
            }),
            Qt::QueuedConnection);
        // The task's last step, after its last use of the index; it pairs with takeOver in the
        // destructor.
        platform::handOver(this);
    }));
    // Finished futures are dropped at each load so that the list does not grow with every page
    // visited.
    QList<QFuture<void>>& tasks = pendingTasks()[this];
    tasks.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    tasks.append(task);
}

void PMHelpManager::didFinishLoad()
{
    PMBrowserWindowController::didFinishLoad();
    // Only the first word is looked for. The list is emptied before the search, so reloading or
    // following a link does not mark it again.
    if (!_highlightWords.isEmpty()) {
        const QString word = _highlightWords.constFirst();
        _highlightWords.clear();
        findInPage(word, false);
    }
}

// ---------------------------------------------------------------------------
// Quick access

void PMHelpManager::buildAnchorsByCategory()
{
    // Done once per manager, when the first page with categories is shown. The lists stay valid
    // because the index behind them is not rebuilt.
    if (_anchorsByCategoryBuilt)
        return;
    _anchorsByCategoryBuilt = true;
    for (const PMHelpPageRepresentation& page : pageRepresentations()) {
        for (const PMHelpAnchor& anchor : page.anchors) {
            if (!anchor.category.isEmpty())
                _anchorsByCategory[anchor.category].append(anchor);
        }
    }
    for (auto it = _anchorsByCategory.begin(); it != _anchorsByCategory.end(); ++it) {
        QList<PMHelpAnchor>& anchors = it.value();
        // Order within a menu: the sort string, then shorter names first, then the names. With
        // equal sort strings "Zoom" (4) comes before "Rotate" (6). The stable sort keeps full ties
        // in page order.
        std::stable_sort(anchors.begin(), anchors.end(), [](const PMHelpAnchor& a, const PMHelpAnchor& b) {
            if (const int c = helpManagerCompareNumerically(a.sortString, b.sortString))
                return c < 0;
            if (a.name.size() != b.name.size())
                return a.name.size() < b.name.size();
            return helpManagerCompareNumerically(a.name, b.name) < 0;
        });
        QList<PMHelpAnchor> unique;
        for (const PMHelpAnchor& anchor : std::as_const(anchors)) {
            // Compares with the last name kept only, which relies on the sort above. Of equal
            // neighbours the first one stays and gives the menu its target.
            if (unique.isEmpty() || unique.constLast().name != anchor.name)
                unique.append(anchor);
        }
        anchors = unique;
    }
}

// Rebuilds the bar for the page shown; an empty list removes it. False means only that there is no
// window to put it in.
bool PMHelpManager::showQuickAccessMenusForCategories(const QStringList& categories)
{
    if (!webView() || !contentView())
        return false;
    // The cast is unchecked: the content view's layout has to be a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(contentView()->layout());
    if (categories.isEmpty()) {
        if (_quickAccessView) {
            column->removeWidget(_quickAccessView);
            _quickAccessView->hide();
            // Taken out of the layout and hidden at once so that the page moves up now, while the
            // deletion waits for the event loop. The pointer is cleared so that the next call
            // makes a new bar.
            _quickAccessView->deleteLater();
            _quickAccessView = nullptr;
        }
        return true;
    }
    if (!_quickAccessView) {
        _quickAccessView = new PMHelpManagerHeaderView(contentView());
        // From the top: quick access, the search bar, the page.
        column->insertWidget(0, _quickAccessView);
        _quickAccessView->show();
    } else {
        // The old buttons, with the menus they own, and then the old layout have to go first: a
        // widget that still has a layout does not accept another one.
        qDeleteAll(_quickAccessView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        delete _quickAccessView->layout();
    }
    buildAnchorsByCategory();
    const bool centered = prefs::get(prefs::keys::PMHelpManagerCenterQuickAccess);
    auto* row = new QHBoxLayout(_quickAccessView);
    row->setContentsMargins(centered ? 5 : 15, 0, 5, 1);
    row->setSpacing(5);
    // With a stretch on both sides the row is centred; without this one, the stretch at the end
    // pushes it to the left.
    if (centered)
        row->addStretch(1);
    auto* label = new QLabel(localized("Quick Access"), _quickAccessView);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    label->setPalette(secondary);
    row->addWidget(label);
    for (const QString& category : categories) {
        auto* button = new QToolButton(_quickAccessView);
        QString title = category;
        bool startOfWord = true;
        for (qsizetype i = 0; i < title.size(); ++i) {
            // Capitalises each run of letters: "FILE types" becomes "File Types". Any other
            // character starts a new word. The object name below and the lookup of anchors keep
            // the category as written.
            if (title.at(i).isLetter()) {
                title[i] = startOfWord ? title.at(i).toUpper() : title.at(i).toLower();
                startOfWord = false;
            } else {
                startOfWord = true;
            }
        }
        button->setText(title);
        button->setObjectName(QStringLiteral("QuickAccess:") + category);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* menu = new QMenu(button);
        for (const PMHelpAnchor& anchor : _anchorsByCategory.value(category)) {
            QAction* item = menu->addAction(platform::escapedMenuTitle(anchor.name));
            // Path and fragment are joined into one string, which
            // openPageAtRelativePathWithFragment splits again when the item is chosen.
            platform::setMenuItemRepresentedObject(item, platform::Value(QStringLiteral("%1#%2").arg(anchor.path, anchor.fragment)));
            QObject::connect(item, &QAction::triggered, this, [this, item] { openPageFromMenuItem(item); });
        }
        button->setMenu(menu);
        row->addWidget(button);
    }
    row->addStretch(1);
    return true;
}

// ---------------------------------------------------------------------------
// Search

QList<PMHelpSearchItem> PMHelpManager::itemsWithSearchString(const QString& searchString, qint64 resultLimit, bool wrap,
                                                             const QString& abortIfFoundForRelativePath)
{
    QList<PMHelpSearchItem> items;
    const QStringList words = wordsFromString(searchString);
    if (words.isEmpty())
        return items;
    QStringList keys;
    for (const QString& word : words)
        keys.append(helpManagerInsensitiveSearchKey(word));
    QString wholeKey;
    for (const PMHelpPageRepresentation& page : pageRepresentations()) {
        const bool matches = std::all_of(keys.cbegin(), keys.cend(), [&page](const QString& key) { return page.searchableWords.contains(key); });
        if (!matches)
            continue;
        if (!abortIfFoundForRelativePath.isEmpty() && abortIfFoundForRelativePath == page.path) {
            // The page shown already holds what was typed: no suggestions.
            if (wholeKey.isEmpty())
                wholeKey = helpManagerInsensitiveSearchKey(searchString.simplified());
            // Matching single words is not enough here: the typed text has to occur as a whole in
            // the page shown. Then the result is empty, including pages already collected;
            // otherwise this page is listed like the others.
            if (page.searchableText.contains(wholeKey))
                return {};
        }
        PMHelpSearchItem item;
        item.title = page.title;
        if (wrap) {
            item.path = page.path;
            item.words = words;
        }
        items.append(item);
        if (resultLimit >= 1 && items.size() >= resultLimit)
            break;
    }
    return items;
}

void PMHelpManager::searchForItemsWithSearchString(const QString& searchString, qint64 resultLimit,
                                                   const std::function<void(const QList<PMHelpSearchItem>&)>& matchedItemHandler)
{
    // The handler runs before this call returns, once, and also when nothing was found.
    if (matchedItemHandler)
        matchedItemHandler(itemsWithSearchString(searchString, resultLimit, true, QString()));
}

void PMHelpManager::performActionForItem(const PMHelpSearchItem& item)
{
    // The item has to come from a search with wrap set; otherwise its path is empty and nothing
    // opens.
    openPageAtRelativePath(item.path, QString(), item.words);
}

QStringList PMHelpManager::searchSuggestionsForQuery(const QString& query)
{
    QStringList titles;
    // Passing the current path turns the suggestions off while the page shown already holds the
    // typed text.
    for (const PMHelpSearchItem& item : itemsWithSearchString(query, 0, false, currentRelativePath()))
        titles.append(item.title);
    return titles;
}

void PMHelpManager::selectSearchSuggestion(const QString& suggestion)
{
    if (suggestion.isEmpty() || !searchField())
        return;
    // The list hands back only a title, so the field's text is searched again, this time with
    // paths and words, and the first item with that title is opened.
    for (const PMHelpSearchItem& item : itemsWithSearchString(searchField()->text(), 0, true, QString())) {
        if (item.title == suggestion) {
            performActionForItem(item);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The help link scheme

const QSet<QString>& PMHelpManager::settingsChangeableFromHelp()
{
    // Only how things look: never scripts, paths, rules or where the library lives.
    static const QSet<QString> keys = {
        QStringLiteral("Adjust Cover Size"),
        QStringLiteral("Adjust Preview Size"),
        QStringLiteral("Cycle Through Index Image On Hover"),
        QStringLiteral("Draw Color Thumbnail Placeholders"),
        QStringLiteral("Hover Cover Headers"),
        QStringLiteral("List Font Size"),
        QStringLiteral("Mosaic: Balance Row Height"),
        QStringLiteral("Player Window: Dark: Always"),
        QStringLiteral("PMHelpManager: Center Quick Access"),
        QStringLiteral("Show Experimental View Menu"),
        QStringLiteral("Show File Extensions"),
        QStringLiteral("Show Full Path In Main Window Title"),
        QStringLiteral("Show Thumbnail Popover"),
        QStringLiteral("Show Zero Item Counts"),
        QStringLiteral("Thumbnail Appearance"),
    };
    return keys;
}

// Returns true for each link of the help scheme, even one that is refused or malformed, because
// true means that nobody else should handle it. False is kept for other schemes.
bool PMHelpManager::handleHelpURL(const QUrl& url)
{
    if (url.scheme() != kHelpScheme)
        return false;
    const QUrl from = webView() ? webView()->source() : QUrl();
    // The page shown decides, not the link: it has to be a local file inside the book before a
    // link may send a message or change a setting.
    if (!from.isLocalFile() || !isInsideBook(from.toLocalFile())) {
        PMLog("ignoring help link <%@> from a page outside the help book", url.toString());
        return true;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    static const QString messageMarker = QStringLiteral("://message/");
    static const QString defaultMarker = QStringLiteral("://default/");
    const qsizetype messageAt = text.indexOf(messageMarker, 0, Qt::CaseInsensitive);
    if (messageAt >= 0) {
        // The delegate gets the rest of the link still percent-encoded, fragment included.
        if (_delegate)
            _delegate->helpManagerDidReceiveMessage(this, text.mid(messageAt + messageMarker.size()));
        return true;
    }
    const qsizetype defaultAt = text.indexOf(defaultMarker, 0, Qt::CaseInsensitive);
    if (defaultAt < 0)
        return true;
    const qsizetype keyStart = defaultAt + defaultMarker.size();
    const qsizetype hash = text.indexOf(QLatin1Char('#'), keyStart);
    if (hash < 0)
        return true;
    // Decoded after the split, so that an encoded "#" cannot move the border.
    // "://default/List%20Font%20Size#integer:14" gives the key "List Font Size" and the number 14.
    const QString key = QUrl::fromPercentEncoding(text.mid(keyStart, hash - keyStart).toUtf8());
    if (key.isEmpty())
        return true;
    // An exact, case-sensitive match on the decoded key. It comes before the defaults are read or
    // the user is asked.
    if (!settingsChangeableFromHelp().contains(key)) {
        PMLog("ignoring help link that would change <%@>, which is not a display setting", key);
        platform::beep();
        return true;
    }
    const platform::Value newValue = valueOfHelpLink(QUrl::fromPercentEncoding(text.mid(hash + 1).toUtf8()));
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const platform::Value oldValue = defaults.objectForKey(key);

    if (window()) {
        window()->raise();
        window()->activateWindow();
    }
    // A missing value and a stored one differ even if they compare equal, so null is compared
    // separately. Removing a key that is not set counts as no change.
    const bool differs = (!oldValue.isNull() || !newValue.isNull()) && !(oldValue == newValue && oldValue.isNull() == newValue.isNull());
    if (!differs) {
        platform::Alert alert;
        alert.messageText = localized("That didn't do anything");
        alert.informativeText = localized("%1 was already set to %2.").arg(key, helpManagerDescriptionOrValue(newValue));
        alert.window = window();
        platform::runAlert(alert);
        return true;
    }
    // Ask before anything is written.
    platform::Alert ask;
    ask.messageText = localized("Change a setting?");
    ask.informativeText = localized("The help page would set %1 to %2. It is now set to %3.")
                              .arg(key, helpManagerDescriptionOrValue(newValue), helpManagerDescriptionOrValue(oldValue));
    ask.buttons = {localized("Change"), localized("Cancel")};
    ask.window = window();
    // Button 0 is "Change". Any other answer leaves the defaults as they were.
    if (platform::runAlert(ask).button != 0)
        return true;

    // Used for the change and for the revert. If the key was not set before, the old value is null
    // and reverting removes the key again.
    const auto apply = [&defaults, &key](const platform::Value& value) {
        if (value.isNull())
            defaults.removeObjectForKey(key);
        else
            defaults.setObject(value, key);
    };
    apply(newValue);
    // Told after the write, so the delegate finds the new value in place. The text it returns
    // replaces the standard one in the next alert.
    std::optional<QString> explanation = _delegate ? _delegate->helpManagerDidSetOrRemoveUserDefault(this, key) : std::nullopt;
    platform::Alert done;
    done.messageText = localized("User default updated");
    done.informativeText = explanation.value_or(localized("%1 is now set to %2.").arg(key, helpManagerDescriptionOrValue(newValue)));
    done.buttons = {localized("OK"), localized("Revert to %1").arg(helpManagerDescriptionOrValue(oldValue))};
    done.style = platform::AlertStyle::Informational;
    done.window = window();
    if (platform::runAlert(done).button == 1) {
        apply(oldValue);
        // The delegate hears of the revert as well, so that what it updated follows the old value;
        // its text is not needed this time.
        if (_delegate)
            _delegate->helpManagerDidSetOrRemoveUserDefault(this, key);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Commands

bool PMHelpManager::respondsToAction(const QString& action) const
{
    // The name tested here has to be the one performAction handles, or the command would be
    // offered and then passed to the base class.
    return action == QLatin1String("help") || PMBrowserWindowController::respondsToAction(action);
}

void PMHelpManager::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("help"))
        help(sender);
    else
        PMBrowserWindowController::performAction(action, sender);
}

bool PMHelpManager::validateMenuItem(QAction* item)
{
    if (platform::menuItemAction(item) == QLatin1String("help")) {
        setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("lightbulb.max"), false, false);
        // Whether Help is enabled is answered by the installed service commands, not by this
        // manager's own book.
        return PMServiceCommands::installed().helpIsAvailable();
    }
    return PMBrowserWindowController::validateMenuItem(item);
}

// Looks only directly in the given folder, and needs no manager. An empty folder is refused first,
// as it would otherwise test "/overview.html" at the root of the disk.
bool PMHelpBookHasOverview(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/overview.html"));
}
