/*
 * Connects the program to its updater, remembers the outcome of the last check and shows it in
 * menus and settings controls. The updater is obtained on first use through updater(), either from
 * an installed factory or as a NullUpdater. Its callbacks end in setUpdateVersion(), which writes
 * the outcome to the user defaults and to the cached _status; the sentences, the badge and the
 * controls then read it through status(). Window activity, seen by an application-wide event
 * filter, restarts the updater's check cycle. The rest restarts the program in a new process and
 * paints the round update icon.
 */
#include "ui/commands/PMSparkleWrapper.h"
#include "platform/ResponderChain.h"

#include "foundation/PMLog.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PMAppearance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

const QString kStatusKey = prefs::keys::PMSparkleWrapperUpdateStatus;
const QString kMutedKey = prefs::keys::PMSparkleWrapperMuted;
const QString kCheckDate = QStringLiteral("Check Date");
const QString kCurrentVersion = QStringLiteral("Current Version");
const QString kUpdateVersion = QStringLiteral("Update Version");
const char* const kInstanceCheckVariable = "com.tolvane.MultipleApplicationInstanceCheck";
const QString kMakerSite = QStringLiteral("https://www.tolvane.com/");
// The title an item had before a badge was put behind it.
const char* const kPlainTitle = "PMSparkleWrapperPlainTitle";

// The function-local static is built on first use, and returning a reference lets the setter
// assign through the same function. An empty function means that no factory is installed;
// launcher() and terminator() follow the same pattern.
std::function<std::shared_ptr<SUUpdater>(const QString&)>& updaterFactory()
{
    static std::function<std::shared_ptr<SUUpdater>(const QString&)> factory;
    return factory;
}

PMSparkleWrapper::Launcher& launcher()
{
    static PMSparkleWrapper::Launcher l;
    return l;
}

std::function<void()>& terminator()
{
    static std::function<void()> t;
    return t;
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// Seconds since the epoch with the milliseconds kept as a fraction, so that 1500 ms gives 1.5.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString localized(const char* text)
{
    return QCoreApplication::translate("PMSparkleWrapper", text);
}

QString bundleName()
{
    return QCoreApplication::applicationName();
}

// The updater of a system whose programs come with its software updates: it never finds
// an update, and a check the user asks for says so.
class NullUpdater final : public SUUpdater {
public:
    void checkForUpdates(QObject*) override
    {
        platform::Alert alert;
        alert.messageText = localized("%1 is updated with your system's software.").arg(bundleName());
        alert.informativeText = localized("New versions of %1 come from your distribution's package manager.").arg(bundleName());
        alert.style = platform::AlertStyle::Informational;
        platform::runAlert(alert);
    }
};

} // namespace

// ---- the updater interface

SUUpdater::~SUUpdater() = default;
// These defaults describe an updater that is idle and has no automatic checks. NullUpdater
// overrides only checkForUpdates(), so with it the automatic switch and menu item are disabled by
// the false from canCheckAutomatically().
void SUUpdater::setDelegate(PMSparkleWrapper*) {}
void SUUpdater::resetUpdateCycle() {}
bool SUUpdater::automaticallyChecksForUpdates() const { return false; }
bool SUUpdater::canCheckAutomatically() const { return false; }
void SUUpdater::setAutomaticallyChecksForUpdates(bool) {}
void SUUpdater::checkForUpdates(QObject*) {}
bool SUUpdater::updateInProgress() const { return false; }
int SUUpdater::currentCheckType() const { return 0; }

// An installed factory must return a non-null updater, because the wrapper dereferences the result
// of updater() without testing it.
std::shared_ptr<SUUpdater> SUUpdater::updaterForBundle(const QString& bundle)
{
    if (updaterFactory())
        return updaterFactory()(bundle);
    return std::make_shared<NullUpdater>();
}

// The wrapper keeps the updater it got first, so a factory set after that takes effect only once
// resetForTesting() has dropped it. An empty function brings NullUpdater back.
void SUUpdater::setUpdaterFactoryForTesting(std::function<std::shared_ptr<SUUpdater>(const QString&)> factory)
{
    updaterFactory() = std::move(factory);
}

// ---- the wrapper

PMSparkleWrapper& PMSparkleWrapper::sharedSparkleWrapper()
{
    static PMSparkleWrapper* wrapper = [] {
        auto* w = new PMSparkleWrapper; // lives for the process
        // Becoming the delegate waits for the event loop, when the static above is fully
        // initialised. Called directly here, an updater that asked for the shared wrapper would
        // re-enter its unfinished initialisation.
        QTimer::singleShot(0, w, [w] { w->becomeSparkleDelegate(); });
        return w;
    }();
    return *wrapper;
}

PMSparkleWrapper::PMSparkleWrapper()
{
    // The timer is single-shot and is restarted by each window update that is due a reset, so it
    // fires only after a full second without another one.
    _resetTimer = new QTimer(this);
    _resetTimer->setSingleShot(true);
    _resetTimer->setInterval(1000);
    connect(_resetTimer, &QTimer::timeout, this, [this] { resetUpdateCycle(false); });
}

QString PMSparkleWrapper::relevantBundle()
{
    return QCoreApplication::applicationFilePath();
}

QString PMSparkleWrapper::currentShortVersionString()
{
    return QCoreApplication::applicationVersion();
}

// Created on first call and then shared, so the delegate and the settings made on it stay with one
// object. The delegate itself is set only in becomeSparkleDelegate().
std::shared_ptr<SUUpdater> PMSparkleWrapper::updater()
{
    if (!_updater)
        _updater = SUUpdater::updaterForBundle(relevantBundle());
    return _updater;
}

void PMSparkleWrapper::becomeSparkleDelegate()
{
    // The delegate is set before the cycle is reset, so that the wrapper is in place for whatever
    // the reset makes the updater report. Taking the time here also means that window activity
    // causes no further reset during the first hour.
    updater()->setDelegate(this);
    updater()->resetUpdateCycle();
    _resetUpdateCycleTimestamp = nowSeconds();
    // Window activity stands for "the user is here": the cycle is reset once the windows
    // have been quiet for a second, at most once an hour.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool PMSparkleWrapper::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and sees events for every kind of object, so only repaint
    // requests to widgets count. The event is passed on to the base class and is not swallowed.
    if (event->type() == QEvent::UpdateRequest && watched->isWidgetType())
        resetUpdateCycle(true);
    return QObject::eventFilter(watched, event);
}

// Has two roles: with true it only schedules, and with false, from the timer, it does the reset.
// For example, with the last reset at second 0, an update at 3700 starts the timer, another at
// 3700.5 restarts it, and the reset comes at about 3701.5.
void PMSparkleWrapper::resetUpdateCycle(bool fromWindowUpdate)
{
    if (fromWindowUpdate) {
        _resetTimer->stop();
        if (nowSeconds() - _resetUpdateCycleTimestamp > 3600)
            _resetTimer->start();
        return;
    }
    // The time is taken even when automatic checking is off, so the next attempt is an hour away
    // in that case too.
    _resetUpdateCycleTimestamp = nowSeconds();
    if (updater()->automaticallyChecksForUpdates())
        updater()->resetUpdateCycle();
}

// Returns the remembered check, or an empty map if there is none for the running version. The
// result is cached even when empty, so the defaults are read once until setUpdateVersion() or
// resetForTesting() changes _status.
QVariantMap PMSparkleWrapper::status()
{
    if (_status)
        return *_status;
    QVariantMap status;
    const QString current = currentShortVersionString();
    if (!current.isEmpty()) {
        // At most three parts from the left, so an update version holding ":" stays readable.
        const QString stored = defaults().stringForKey(kStatusKey);
        // The stored form is version:seconds:update. For "1.2:1700000000:2.0:b", first is 3 and
        // second is 14, so the update version is "2.0:b". With fewer than two colons second is -1
        // and the record is ignored.
        const qsizetype first = stored.indexOf(u':');
        const qsizetype second = first < 0 ? -1 : stored.indexOf(u':', first + 1);
        bool numeric = false;
        const qint64 seconds = second < 0 ? 0 : stored.mid(first + 1, second - first - 1).toLongLong(&numeric);
        // A record made by another version is dropped: after an upgrade from 1.2 to 2.0, the old
        // "2.0 is available" must not be shown any more.
        if (second >= 0 && numeric && stored.left(first) == current) {
            status = {{kCheckDate, QDateTime::fromSecsSinceEpoch(seconds)},
                      {kCurrentVersion, current},
                      {kUpdateVersion, stored.mid(second + 1)}};
        }
    }
    _status = status;
    return status;
}

// Records a finished check; an empty version means that no update was found, which still counts as
// a check and keeps its date. Without a version of its own the program records nothing, since
// status() could not match the record later.
void PMSparkleWrapper::setUpdateVersion(const QString& version)
{
    const QString current = currentShortVersionString();
    if (current.isEmpty())
        return;
    // Whole seconds are used because the stored text holds no fraction, so the cached date equals
    // the one read back at the next start.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(nowSeconds()));
    _status = QVariantMap{{kCheckDate, now}, {kCurrentVersion, current}, {kUpdateVersion, version}};
    // The order of the three parts must match the parsing in status(). The version comes last
    // because only the last part may contain a colon.
    defaults().setObject(platform::Value(QStringLiteral("%1:%2:%3").arg(current).arg(now.toSecsSinceEpoch()).arg(version)), kStatusKey);
    defaults().removeObjectForKey(prefs::keys::PMSparkleWrapperSpacedStatus);
    defaults().removeObjectForKey(prefs::keys::PMSparkleWrapperStatus);
    updateControls();
}

// Returns a null string when no check is known, and leaves both outputs untouched then. The update
// version is written only if there is one, so callers initialise their variables first. Either
// pointer may be null.
QString PMSparkleWrapper::statusDescriptionWithUpdateVersion(QString* updateVersion, bool* didCheckRecently)
{
    const QVariantMap s = status();
    if (s.isEmpty())
        return QString();
    if (didCheckRecently) {
        const QDateTime date = s.value(kCheckDate).toDateTime();
        *didCheckRecently = date.isValid() && nowSeconds() - double(date.toMSecsSinceEpoch()) / 1000.0 < 86400;
    }
    const QString name = bundleName();
    const QString current = currentShortVersionString();
    const QString update = s.value(kUpdateVersion).toString();
    if (!update.isEmpty()) {
        if (updateVersion)
            *updateVersion = update;
        // Passing all the values to one arg() call fills the places in a single pass, so a "%1"
        // inside a name or version is not replaced again.
        return localized("%1 %2 is now available! You are currently using %3 %4.").arg(name, update, name, current);
    }
    return localized("%1 %2 is up to date.").arg(name, current);
}

QString PMSparkleWrapper::statusDateDescription()
{
    const QDateTime date = status().value(kCheckDate).toDateTime();
    if (!date.isValid())
        return QString();
    return localized("Last check: %1").arg(QLocale().toString(date.toLocalTime().date(), QLocale::LongFormat));
}

void PMSparkleWrapper::updateControls()
{
    // The switch stands for the whole settings pane: without it the two text fields are not
    // refreshed either.
    if (!autoUpdateCheckingSwitch)
        return;
    const bool can = canCheckAutomatically();
    // The switch shows on only if the updater can check by itself, whatever its stored setting
    // says.
    autoUpdateCheckingSwitch->setChecked(can && updater()->automaticallyChecksForUpdates());
    autoUpdateCheckingSwitch->setEnabled(can);
    autoUpdateCheckingSwitch->setToolTip(can ? QString() : automaticCheckingUnavailableReason());
    const QString sentence = statusDescriptionWithUpdateVersion(nullptr, nullptr);
    if (statusDateTextField)
        statusDateTextField->setText(sentence.isEmpty() ? QString() : statusDateDescription());
    if (statusTextField) {
        statusTextField->setText(sentence);
        statusTextField->setTextInteractionFlags(sentence.isEmpty() ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
    }
}

void PMSparkleWrapper::awakeFromNib()
{
    updateControls();
}

QAction* PMSparkleWrapper::controlsSubmenuItem()
{
    auto* item = new QAction(localized("Updates"));
    setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("arrow.clockwise"));
    auto* menu = new QMenu(QStringLiteral("Sparkle"));
    // A QAction does not own the menu set on it, and this menu has no parent, so it is tied to the
    // item's destruction. The item has no parent either and belongs to the caller.
    QObject::connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
    item->setMenu(menu);
    // The menu starts out empty and is filled anew each time it opens, so it shows the latest
    // check.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    return item;
}

// The badge is the update's version if one is known, a check mark if the program was found up to
// date within the last day, and otherwise a null string for no badge.
QString PMSparkleWrapper::badgeText()
{
    QString version;
    bool recently = false;
    if (statusDescriptionWithUpdateVersion(&version, &recently).isNull())
        return QString();
    if (!version.isEmpty())
        return version;
    return recently ? QStringLiteral("✓") : QString();
}

void PMSparkleWrapper::menuNeedsUpdate(QMenu* menu)
{
    QList<QAction*> items = menu->actions();
    // Old entries are taken off from the end up to the last item with a positive tag. That item
    // and everything above it stay, so entries placed there by others survive the refill. Deletion
    // is deferred because the menu may still be in the middle of showing.
    while (!items.isEmpty() && platform::menuItemTag(items.last()) <= 0) {
        QAction* last = items.takeLast();
        menu->removeAction(last);
        last->deleteLater();
    }
    const QString sentence = statusDescriptionWithUpdateVersion(nullptr, nullptr);
    const QString date = statusDateDescription();
    if (!sentence.isEmpty() && !date.isEmpty()) {
        // Menus here carry no badges: the sentence follows the date as an item of its own.
        for (const QString& title : {date, sentence}) {
            QAction* shown = menu->addAction(title);
            platform::setMenuItemTargetsNothing(shown);
            shown->setEnabled(false);
        }
        menu->addSeparator();
    }
    QAction* check = menu->addAction(localized("Check Now..."));
    platform::setMenuItemAction(check, QStringLiteral("checkForUpdates"), this);
    // A negative tag lets the loop above remove the item at the next refill, and keeps
    // validateMenuItem() from giving it a badge, which only items tagged 0 get.
    platform::setMenuItemTag(check, -1);
    QAction* automatic = menu->addAction(localized("Check Automatically"));
    platform::setMenuItemAction(automatic, QStringLiteral("toggleAutomaticChecking"), this);
    automatic->setCheckable(true);
    automatic->setChecked(updater()->automaticallyChecksForUpdates());
}

bool PMSparkleWrapper::validateMenuItem(QAction* item)
{
    const QString action = platform::menuItemAction(item);
    if (action == QLatin1String("checkForUpdates")) {
        setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("arrow.clockwise"));
        if (platform::menuItemTag(item) == 0) {
            // The badge stands behind the title.
            QString plain = item->property(kPlainTitle).toString();
            // The title is saved before the first badge is added and later ones are built from it.
            // Otherwise a second validation would turn "Check\t2.0" into "Check\t2.0\t2.0". QMenu
            // shows the text after the tab in its shortcut column.
            if (plain.isEmpty()) {
                plain = item->text();
                item->setProperty(kPlainTitle, plain);
            }
            const QString badge = badgeText();
            item->setText(badge.isEmpty() ? plain : plain + QStringLiteral("\t") + badge);
        }
    } else if (action == QLatin1String("toggleAutomaticChecking")) {
        setMacOS26ImageWithSystemSymbolName(item, QStringLiteral("binoculars"));
        if (!canCheckAutomatically()) {
            item->setChecked(false);
            item->setToolTip(automaticCheckingUnavailableReason());
            // Returning false reports the item as not available; the tool tip set just before
            // tells the user why.
            return false;
        }
    } else if (action == QLatin1String("visitProductPage")) {
        setMacOS26ImageWithSystemSymbolName(item, platform::menuItemTag(item) == 1 ? QStringLiteral("megaphone") : QStringLiteral("globe"),
                                            false, false);
    }
    return true;
}

bool PMSparkleWrapper::canCheck()
{
    return !updater()->updateInProgress();
}

bool PMSparkleWrapper::canCheckAutomatically()
{
    return updater()->canCheckAutomatically();
}

QString PMSparkleWrapper::automaticCheckingUnavailableReason()
{
    return localized("There is no updater: new versions come from the distribution's package manager.");
}

void PMSparkleWrapper::toggleAutomaticChecking(QObject* sender)
{
    const bool on = !updater()->automaticallyChecksForUpdates();
    updater()->setAutomaticallyChecksForUpdates(on);
    // The switch is set to the new state unless it is the sender itself. It shows off if the
    // updater cannot check automatically, just as in updateControls().
    if (autoUpdateCheckingSwitch && sender != autoUpdateCheckingSwitch)
        autoUpdateCheckingSwitch->setChecked(on && canCheckAutomatically());
}

void PMSparkleWrapper::checkForUpdates(QObject* sender)
{
    updater()->checkForUpdates(sender);
}

// The address is taken from the sender's tool tip, or built from the program's name if there is
// none. A QAction without a tip of its own reports one derived from its title, so a tip equal to
// the title is not taken for an address.
void PMSparkleWrapper::visitProductPage(QObject* sender)
{
    QString address;
    if (auto* item = qobject_cast<QAction*>(sender))
        address = item->toolTip() == item->text() ? QString() : item->toolTip();
    else if (auto* widget = qobject_cast<QWidget*>(sender))
        address = widget->toolTip();
    if (address.isEmpty()) {
        // A name such as "My Player" becomes "myplayer" behind the site's address, and an item
        // tagged 1 leads on to the release notes below it.
        QString name = bundleName();
        name.remove(u' ');
        if (!name.isEmpty()) {
            address = kMakerSite + name.toLower();
            if (auto* item = qobject_cast<QAction*>(sender); item && platform::menuItemTag(item) == 1)
                address += QStringLiteral("/releasenotes");
        }
    }
    const QUrl url(address, QUrl::StrictMode);
    // The conditions are tested left to right and the last one does the opening, so it runs only
    // for a valid address with a scheme. A beep is the answer to any failure.
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty() || !platform::openURLWithDefaultHandler(url))
        platform::beep();
}

bool PMSparkleWrapper::updaterShouldPerformScheduledChecksSilently()
{
    return defaults().boolForKey(kMutedKey);
}

void PMSparkleWrapper::updaterDidFinishLoadingAppcast()
{
    if (updater()->currentCheckType() != 0)
        return;
    // An appcast that loaded without either answer in the same turn found no update.
    _fallbackPending = true;
    // The serial ties each deferred test to its own load. If two loads finish in one turn, the
    // first timer holds 1 while the counter is at 2, so it does nothing and only the second can
    // record a result.
    const int serial = ++_fallbackSerial;
    QTimer::singleShot(0, this, [this, serial] {
        if (_fallbackPending && serial == _fallbackSerial)
            updaterDidNotFindUpdateFallback();
    });
}

void PMSparkleWrapper::updaterDidFindValidUpdate(const SUAppcastItem& item)
{
    // An answer to a check of type 0 cancels the deferred fallback, which would otherwise
    // overwrite the version found with an empty one. The version itself is recorded for checks of
    // every type.
    if (updater()->currentCheckType() == 0)
        _fallbackPending = false;
    if (item.newestSupportedUpdate)
        setUpdateVersion(item.displayVersionString);
}

void PMSparkleWrapper::updaterDidNotFindUpdate()
{
    // Only checks of type 0 record that nothing was found; after any other type the earlier status
    // stays as it was.
    if (updater()->currentCheckType() != 0)
        return;
    _fallbackPending = false;
    setUpdateVersion(QString());
}

// Runs from the zero timer and does not ask for the check type again, since that was tested when
// the load finished.
void PMSparkleWrapper::updaterDidNotFindUpdateFallback()
{
    _fallbackPending = false;
    setUpdateVersion(QString());
}

// The names here must agree with those in performAction() and with the ones given to the menu
// items. performAction() does nothing for a name it does not know.
bool PMSparkleWrapper::respondsToAction(const QString& action) const
{
    return action == QLatin1String("checkForUpdates") || action == QLatin1String("toggleAutomaticChecking")
        || action == QLatin1String("visitProductPage");
}

void PMSparkleWrapper::performAction(const QString& action, QObject* sender)
{
    if (action == QLatin1String("checkForUpdates"))
        checkForUpdates(sender);
    else if (action == QLatin1String("toggleAutomaticChecking"))
        toggleAutomaticChecking(sender);
    else if (action == QLatin1String("visitProductPage"))
        visitProductPage(sender);
}

// Clears only what is held in memory, so the next status() reads the stored record again. With the
// timestamp at 0, the next window update is already more than an hour late and starts the timer.
void PMSparkleWrapper::resetForTesting()
{
    _status.reset();
    _updater.reset();
    _fallbackPending = false;
    _resetUpdateCycleTimestamp = 0;
}

// ---- relaunching

void PMSparkleWrapper::setLauncherForTesting(Launcher l, std::function<void()> terminate)
{
    launcher() = std::move(l);
    terminator() = std::move(terminate);
}

// Starts a new copy of the program and then ends this one. Returns false, with this copy still
// running, if the file cannot be executed, the quit is not approved or the start fails. An
// installed launcher replaces both the test of the file and the process start.
bool PMSparkleWrapper::relaunchWithInstanceCheckParameter(const QString& parameter, bool notifyDelegate)
{
    const QString program = QCoreApplication::applicationFilePath();
    // A copy that cannot start is found before the quit sequence runs, so the program is
    // still whole when it stays.
    if (!launcher() && !QFileInfo(program).isExecutable()) {
        PMLog("[PMSparkleWrapper] cannot relaunch: %@", program);
        platform::Alert alert;
        alert.messageText = localized("%1 could not be restarted.").arg(bundleName());
        alert.informativeText = localized("The program file %1 cannot be run.").arg(program);
        platform::runAlert(alert);
        return false;
    }
    // Approval comes before the start, so a refused quit never leaves two copies running. With
    // notifyDelegate false, approval is not asked for.
    if (notifyDelegate && !mainController().libraryLifecycle().approveTermination())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The new process gets the parameter through its environment, which is otherwise a copy of
    // this one's; no command-line argument is added.
    environment.insert(QString::fromLatin1(kInstanceCheckVariable), parameter);
    QString error;
    bool launched = false;
    if (launcher()) {
        launched = launcher()(program, {}, environment, &error);
    } else {
        QProcess process;
        process.setProgram(program);
        process.setProcessEnvironment(environment);
        // A detached process outlives this one, and the local QProcess object can go out of scope
        // without ending it.
        launched = process.startDetached();
        if (!launched)
            error = process.errorString();
    }
    if (!launched) {
        PMLog("[PMSparkleWrapper] cannot relaunch: %@", error);
        platform::Alert alert;
        alert.messageText = localized("%1 could not be restarted.").arg(bundleName());
        alert.informativeText = error;
        platform::runAlert(alert);
        return false;
    }
    // The quit sequence has run already: end without running it again.
    mainController().libraryLifecycle().setShouldTerminateWithoutQuitSequence(true);
    if (terminator())
        terminator()();
    else
        QCoreApplication::quit();
    return true;
}

bool PMSparkleWrapper::relaunchOnceAndAgainIfRequestedAfterNotifyingDelegate(bool notifyDelegate)
{
    return relaunchWithInstanceCheckParameter(QStringLiteral("skip"), notifyDelegate);
}

bool PMSparkleWrapper::relaunchAgainIfAppropriate()
{
    // The second relaunch puts a program back into its permanent place in the dock once the
    // old copy has gone; launchers here keep their pinned entries by desktop file, whatever
    // process runs it, so none is ever due.
    return false;
}

// ---- icons

QImage PMSparkleWrapper::diskIconNamed(const QString& name, int size, double inset, const QColor& highlightColor,
                                       const QColor& borderColor, const QColor& backgroundColor)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The margin is 1 pixel up to size 16 and about 8 percent above that, rounded down: size 32
    // gives 2 and a disk 28 pixels wide, size 512 gives 40.
    const double margin = size < 17 ? 1 : std::floor(size * 0.08);
    const QRectF disk = QRectF(0, 0, size, size).adjusted(margin, margin, -margin, -margin);
    p.setBrush(highlightColor.isValid() ? highlightColor : QColor::fromRgbF(0.2f, 0.4f, 1.0f, 1.0f));
    p.setPen(Qt::NoPen);
    p.drawEllipse(disk.adjusted(2, 2, -2, -2));

    // The symbol in the background colour, on a layer of its own.
    QImage layer(size, size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished before the layer is
        // copied and drawn below.
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        const QRectF symbolRect = disk.adjusted(inset, inset, -inset, -inset);
        const QIcon symbol = QIcon::fromTheme(name);
        if (!symbol.isNull())
            symbol.paint(&l, symbolRect.toRect());
        // SourceIn keeps the symbol's transparency and replaces its colours, so any theme icon
        // becomes a one-coloured silhouette. If the theme has no such icon, the layer stays
        // transparent and only the coloured disk is left.
        l.setCompositionMode(QPainter::CompositionMode_SourceIn);
        l.fillRect(disk, backgroundColor.isValid() ? backgroundColor : QColor(Qt::white));
        if (borderColor.isValid()) {
            l.setPen(QPen(borderColor, size < 17 ? 2 : 4));
            l.setBrush(Qt::NoBrush);
            l.drawEllipse(disk);
        }
        // SourceAtop limits the shading to the symbol's own pixels. It runs from nothing at the
        // top to about 10 percent black at the bottom.
        l.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        QLinearGradient shade(disk.topLeft(), disk.bottomLeft());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 26));
        l.fillRect(disk, shade);
    }
    // The shadow: the layer in translucent black a touch larger, then the layer.
    QImage shadow = layer;
    {
        // Painting detaches the copy from the layer, which keeps its colours. The shape is turned
        // black at about 70 percent opacity.
        QPainter s(&shadow);
        s.setCompositionMode(QPainter::CompositionMode_SourceIn);
        s.fillRect(shadow.rect(), QColor(0, 0, 0, 178));
    }
    // The shadow is stretched by half a pixel on each side, for instance from 32 to 33, so a thin
    // rim shows around the symbol drawn over it.
    p.drawImage(QRectF(-0.5, -0.5, size + 1, size + 1), shadow);
    p.drawImage(0, 0, layer);
    return image;
}

QImage PMSparkleWrapper::updateIconWithSize(int size)
{
    // Above size 16 the negative inset makes the symbol one pixel larger than the disk's rectangle
    // on each side: at size 32 it spans 1 to 31 instead of 2 to 30.
    return diskIconNamed(QStringLiteral("view-refresh"), size, size <= 16 ? 0 : -1);
}
