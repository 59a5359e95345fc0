/*
 * Fades windows in and out, places and sizes them, and puts small views in their top right corner.
 * What must be remembered about a window (fading status, child mark, autosave name) is stored as
 * dynamic properties on it, so it goes away with the window. A fade writes its status before it
 * starts its animation, and its completion acts only if that status still stands; this is how a
 * fade-in cancels the close that a running fade-out would have made. Title-bar views sit in named
 * containers, which a layout object in the window finds by that name and lines up.
 */
#include "ui/kit/NSWindow+PMExtensions.h"

#include "foundation/PMLog.h"
#include "platform/InterfaceFiles.h"
#include "platform/PlatformProfile.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSFont+PMBackwardsCompatibleSystemFont.h"
#include "ui/kit/NSView+PMExtensions.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <cmath>

using platform::UserDefaults;

namespace {

const char* const kFadingStatusProperty = "PMWindowFadingStatus";
const char* const kChildWindowProperty = "PMChildWindow";
const char* const kAutosaveNameProperty = "PMFrameAutosaveName";
// Finds the running fade among the window's children and tells it from other animations there,
// such as the one that changes the geometry.
const QString kFadeAnimationName = QStringLiteral("PMWindowFadeAnimation");
const QString kAccessoryName = QStringLiteral("PMTitlebarAccessory");
// In seconds; shorter fades are skipped and the end state is set at once.
constexpr double kMinimumAnimatedDuration = 0.05;

// The alpha animation of a window. A new fade overtakes the running one; the running
// one's completion still runs (as when an animation is interrupted) and finds the
// status changed.
class FadeAnimation : public QPropertyAnimation {
public:
    FadeAnimation(QWidget* window, std::function<void()> completion)
        : QPropertyAnimation(window, "windowOpacity", window), m_completion(std::move(completion))
    {
        setObjectName(kFadeAnimationName);
        connect(this, &QAbstractAnimation::finished, this, [this] { complete(); });
    }
    // The end of every fade, whether it ran out or was overtaken. The completion is moved to a
    // local first, since it may start another fade or close the window, and no member is touched
    // after it.
    void complete()
    {
        // deleteLater leaves this object among the window's children for a while; without its name
        // it can no longer be found as the running fade.
        setObjectName(QString());
        std::function<void()> completion = std::move(m_completion);
        m_completion = nullptr;
        deleteLater();
        if (completion)
            completion();
    }
    void overtake()
    {
        // Disconnected before stopping, so that the completion runs once, by the call below,
        // whether or not stop() reports the end.
        disconnect(this, &QAbstractAnimation::finished, this, nullptr);
        stop();
        complete();
    }

private:
    std::function<void()> m_completion;
};

void overtakeRunningFade(QWidget* window)
{
    if (auto* running = window->findChild<FadeAnimation*>(kFadeAnimationName, Qt::FindDirectChildrenOnly))
        running->overtake();
}

// The animation is a child of the window: if the window is deleted during the fade, the animation
// goes with it and the completion is not called.
void animateAlpha(QWidget* window, double alpha, double duration, std::function<void()> completion)
{
    overtakeRunningFade(window);
    auto* animation = new FadeAnimation(window, std::move(completion));
    // Seconds to milliseconds, at least 1: 0.15 gives 150.
    animation->setDuration(std::max(1, int(std::lround(duration * 1000))));
    // Starts from the present opacity, so a fade that overtakes another continues from where that
    // one stood, without a jump.
    animation->setStartValue(window->windowOpacity());
    animation->setEndValue(alpha);
    animation->start();
}

// Windows that are shown without activation or refuse the focus are raised but not activated.
bool canBecomeKey(const QWidget* window)
{
    return !window->testAttribute(Qt::WA_ShowWithoutActivating) && !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

// Closes a window; a window that stays (not deleted on close) is opaque again, so that
// showing it later shows it.
void closeFadedWindow(QWidget* window)
{
    // Closing may run code that deletes the window, so it is touched again only through the guard.
    QPointer<QWidget> guard(window);
    window->close();
    if (guard && !guard->isVisible())
        guard->setWindowOpacity(1.0);
}

// Waits for the next key press, click or scroll anywhere in the application.
class NextEventWatcher : public QObject {
public:
    explicit NextEventWatcher(QWidget* window) : QObject(window), m_window(window)
    {
        qApp->installEventFilter(this);
        // Without any input the window fades after 60 seconds. The watcher is a child of the
        // window and its timers' context, so both end with the window.
        QTimer::singleShot(60000, this, [this] { finish(); });
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            // The event goes on to its receiver; the window fades once it was handled.
            QTimer::singleShot(0, this, [this] { finish(); });
            // Only the first event counts; the filter is taken off at once, so later input starts
            // no second timer.
            qApp->removeEventFilter(this);
            break;
        default:
            break;
        }
        // Never swallows an event; it only watches.
        return false;
    }

private:
    void finish()
    {
        // The minute timer and the event timer can both arrive before deleteLater takes effect;
        // only the first one starts the fade.
        if (m_done)
            return;
        m_done = true;
        qApp->removeEventFilter(this);
        if (m_window)
            fadeOutAndClose(m_window);
        deleteLater();
    }
    QPointer<QWidget> m_window;
    bool m_done = false;
};

} // namespace

bool vintageStyleLoadNibNamed(const QString& name, QObject* owner)
{
    // Nothing deletes the built window: it is kept for good, as its owner expects.
    return platform::loadInterface(name, owner) != nullptr;
}

QScreen* screenForWindow(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

double notchGap(const QScreen*)
{
    // Linux screens report no safe area at their top.
    static_assert(!platform::profile::screensMayHaveNotch);
    // The assertion above stops the build if the platform profile allows notches, so this constant
    // cannot go out of date unnoticed.
    return 0.0;
}

// Widens the space kept free at the left, right and bottom, but only where more than 10 pixels are
// already reserved; the top is left alone. With an extra of 8, a panel 64 wide at the left of a
// screen starting at 0 moves the left edge from 64 to 72, while a strip of 10 or less changes
// nothing.
QRect visibleFrameWithExtraDockSpacing(const QRect& screenFrame, const QRect& visibleFrame, int extraSpacing)
{
    QRect frame = visibleFrame;
    if (extraSpacing < 1)
        return frame;
    if (frame.left() - screenFrame.left() > 10)
        frame.setLeft(frame.left() + extraSpacing);
    if (screenFrame.right() - frame.right() > 10)
        frame.setRight(frame.right() - extraSpacing);
    if (screenFrame.bottom() - frame.bottom() > 10)
        frame.setBottom(frame.bottom() - extraSpacing);
    return frame;
}

QRect visibleFrameWithExtraDockSpacing(const QScreen* screen)
{
    if (!screen)
        return {};
    const int spacing = int(prefs::get(prefs::keys::PMVisibleFrameExtraDockSpacing));
    return visibleFrameWithExtraDockSpacing(screen->geometry(), screen->availableGeometry(), spacing);
}

void setChildWindow(QWidget* window, bool isChild)
{
    // Setting an invalid QVariant removes the dynamic property, so an unmarked window looks as if
    // it had never been marked.
    if (window)
        window->setProperty(kChildWindowProperty, isChild ? QVariant(true) : QVariant());
}

bool isChildWindow(const QWidget* window)
{
    return window && window->property(kChildWindowProperty).toBool();
}

// 0 means no fade, 1 a fade towards an alpha value, 2 a fade-out that ends in closing. A window
// without the property reads as 0.
int windowFadingStatus(const QWidget* window)
{
    return window ? window->property(kFadingStatusProperty).toInt() : 0;
}

void setWindowFadingStatus(QWidget* window, int status)
{
    if (window)
        window->setProperty(kFadingStatusProperty, status == 0 ? QVariant() : QVariant(status));
}

// The window's own property wins, then the user's setting, then 0.15 seconds. An own value of 0 is
// valid too and turns the animation off.
double windowFadingDuration(const QWidget* window)
{
    const QVariant own = window ? window->property("windowFadingDuration") : QVariant();
    if (own.isValid())
        return own.toDouble();
    const platform::Value setting = prefs::get(prefs::keys::PMWindowFadingDuration);
    if (setting.isNumber())
        return setting.toDouble();
    return 0.15;
}

// The common path behind the fade-in, order-front and stop functions. With no fade running and
// none wanted, the alpha is set at once; a running fade is replaced by a very short one, even if
// no fade-in was asked for.
void setAlphaValue(QWidget* window, double alpha, bool orderFront, bool fadeIn, PMWindowCompletionHandler completionHandler)
{
    if (!window)
        return;
    const int status = windowFadingStatus(window);
    bool animated = status != 0 || fadeIn;
    double duration = 0.01; // overtaking a running fade
    if (status == 0 && fadeIn) {
        duration = windowFadingDuration(window);
        if (duration < kMinimumAnimatedDuration)
            animated = false;
    }
    // A window about to appear must be transparent before show(), or it would flash at its old
    // opacity before the fade begins.
    if (animated && !window->isVisible() && !isChildWindow(window))
        window->setWindowOpacity(0.0);
    // Child windows only get their alpha changed here; showing and raising them is left to others.
    if (orderFront && !isChildWindow(window)) {
        window->show();
        window->raise();
        if (canBecomeKey(window))
            window->activateWindow();
    }
    if (!animated) {
        overtakeRunningFade(window);
        setWindowFadingStatus(window, 0);
        window->setWindowOpacity(alpha);
        if (completionHandler)
            completionHandler();
        return;
    }
    // Set before animateAlpha, which overtakes the running fade: the completion of a fade-out then
    // finds 1 instead of 2 and does not close the window.
    setWindowFadingStatus(window, 1);
    QPointer<QWidget> guard(window);
    animateAlpha(window, alpha, duration, [guard, completionHandler] {
        if (!guard || windowFadingStatus(guard) != 1)
            return;
        // Reset before the handler runs, so the handler sees an idle window and may start the next
        // fade.
        setWindowFadingStatus(guard, 0);
        if (completionHandler)
            completionHandler();
    });
}

void fadeInWithAlphaValue(QWidget* window, double alpha)
{
    setAlphaValue(window, alpha, false, true, nullptr);
}

// Takes about 10 milliseconds while a fade is running and happens at once otherwise; the window is
// not brought to the front.
void stopFadingOutAndSetAlphaValue(QWidget* window, double alpha)
{
    setAlphaValue(window, alpha, false, false, nullptr);
}

void orderFrontWithAlphaValue(QWidget* window, double alpha, bool fadeIn, PMWindowCompletionHandler completionHandler)
{
    setAlphaValue(window, alpha, true, fadeIn, std::move(completionHandler));
}

void orderFrontWithAlphaValue(QWidget* window, double alpha, bool fadeIn)
{
    setAlphaValue(window, alpha, true, fadeIn, nullptr);
}

void orderFrontAndFadeIn(QWidget* window)
{
    setAlphaValue(window, 1.0, true, true, nullptr);
}

// Ends with the window closed, or for a child window just transparent. A call during a running
// fade-out is ignored together with its handler.
void fadeOutAndCloseWithCompletionHandler(QWidget* window, PMWindowCompletionHandler completionHandler)
{
    if (!window || windowFadingStatus(window) == 2)
        return;
    const double duration = windowFadingDuration(window);
    if (duration < kMinimumAnimatedDuration) {
        // A fade-in still running must not finish after the close.
        setWindowFadingStatus(window, 0);
        overtakeRunningFade(window);
        if (isChildWindow(window))
            window->setWindowOpacity(0.0);
        else
            closeFadedWindow(window);
        if (completionHandler)
            completionHandler();
        return;
    }
    // Set before the running fade is overtaken, so a fade-in's completion finds 2 instead of 1 and
    // its handler stays silent.
    setWindowFadingStatus(window, 2);
    QPointer<QWidget> guard(window);
    animateAlpha(window, 0.0, duration, [guard, completionHandler] {
        if (!guard || windowFadingStatus(guard) != 2)
            return;
        setWindowFadingStatus(guard, 0);
        // A child window stays open at opacity 0; other windows are closed and, if they still
        // exist, made opaque again.
        if (!isChildWindow(guard))
            closeFadedWindow(guard);
        if (completionHandler)
            completionHandler();
    });
}

void fadeOutAndClose(QWidget* window)
{
    fadeOutAndCloseWithCompletionHandler(window, nullptr);
}

// The watcher belongs to the window and deletes itself after starting the fade.
void fadeOutAndCloseAfterNextEvent(QWidget* window)
{
    if (window)
        new NextEventWatcher(window);
}

// Closes without a fade and leaves opacity and fading status as they are.
void closeRegardless(QWidget* window)
{
    if (window)
        window->close();
}

// An empty name removes the property. centerOnce builds its key from this name.
void setFrameAutosaveName(QWidget* window, const QString& name)
{
    if (window)
        window->setProperty(kAutosaveNameProperty, name.isEmpty() ? QVariant() : QVariant(name));
}

QString frameAutosaveName(const QWidget* window)
{
    return window ? window->property(kAutosaveNameProperty).toString() : QString();
}

void center(QWidget* window)
{
    if (!window)
        return;
    // A child window moves with its parent, so the window that holds the parent is centred
    // instead, going up further if that one is a child too.
    if (isChildWindow(window) && window->parentWidget()) {
        center(window->parentWidget()->window());
        return;
    }
    const Qt::WindowType type = window->windowType();
    const bool hasTitleBar = !(window->windowFlags() & Qt::FramelessWindowHint) && type != Qt::Popup && type != Qt::ToolTip &&
                             type != Qt::SplashScreen;
    // Sheets and windows without a title bar, such as popups and tool tips, stay where they are.
    if (type == Qt::Sheet || !hasTitleBar)
        return;
    const QRect area = visibleFrameWithExtraDockSpacing(screenForWindow(window));
    if (area.isEmpty())
        return;
    // The frame (title bar included) is what is centred.
    const QRect frame = window->frameGeometry();
    const QPoint offset = window->pos() - frame.topLeft();
    // In an area of 1920 by 1040 at 0, 0 a frame of 800 by 600 goes to 560, 220. A frame 2000 wide
    // would start at -40; the maximum below moves it to 0, so its left edge and title bar stay
    // reachable.
    const QPoint topLeft(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
    window->move(QPoint(std::max(topLeft.x(), area.x()), std::max(topLeft.y(), area.y())) + offset);
}

// Centres a named window only the first time and notes that in the user defaults, so a place the
// user chose later is kept. A window without a name is centred on every call.
void centerOnce(QWidget* window)
{
    if (!window)
        return;
    const QString name = frameAutosaveName(window);
    if (name.isEmpty()) {
        center(window);
        return;
    }
    const QString key = QStringLiteral("NSWindow+PMExtensions Centered %1").arg(name);
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(key))
        return;
    center(window);
    defaults.setBool(true, key);
}

void updateFrameWithHeightFittingSubviewsOfView(QWidget* window, QWidget* view, double bottomMargin, bool /*checkSubviews*/, bool animate)
{
    if (!window || !view)
        return;
    // Plain container views are always measured by their contents: the windows that fit
    // their height rely on it whichever form they call.
    const double difference = heightDifferenceNecessaryToFitSubviewsWithBottomMargin(view, bottomMargin, nullptr, true);
    // Half a pixel or less is rounding noise and not worth a resize.
    if (std::abs(difference) <= 0.5)
        return;
    // geometry() leaves out the title bar, which suits the difference measured inside the window.
    // Only the height changes, so the top edge stays: 400 high with a difference of 30 becomes
    // 370, and with -12 it becomes 412.
    QRect frame = window->geometry();
    frame.setHeight(std::max(1, int(std::lround(frame.height() - difference))));
    // A window not on screen gets its final size at once, so it opens with it.
    if (animate && window->isVisible()) {
        // Without a start value the animation begins at the present geometry.
        auto* animation = new QPropertyAnimation(window, "geometry", window);
        animation->setDuration(200);
        animation->setEndValue(frame);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        window->setGeometry(frame);
    }
    window->update();
}

void updateFrameWithHeightFittingSubviewsOfView(QWidget* window, QWidget* view, double bottomMargin, bool animate)
{
    updateFrameWithHeightFittingSubviewsOfView(window, view, bottomMargin, false, animate);
}

void makeViewFirstResponderIfAppropriate(QWidget* window, QWidget* view)
{
    // A view in another window is ignored, so the focus cannot be set in the wrong place.
    if (window && view && view->window() == window)
        view->setFocus(Qt::OtherFocusReason);
}

bool isFullscreenContentWindow(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return false;
    // Decides by geometry, not by window state: the content area without any title bar must cover
    // the whole screen exactly, panels included.
    const QRect content(window->mapToGlobal(QPoint(0, 0)), window->size());
    return content == screen->geometry();
}

// ---- Title-bar accessories ----

namespace {

// Keeps the accessories in the top right corner of their window.
class AccessoryLayout : public QObject {
public:
    explicit AccessoryLayout(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("PMTitlebarAccessoryLayout"));
        window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            relayout();
        // The window still handles the event itself.
        return false;
    }
    void relayout()
    {
        // Places the containers from the right edge leftwards in the order they were added: in a
        // window 500 wide, two of 80 and 30 go to x 420 and 390.
        int right = m_window->width();
        const QList<QWidget*> accessories = m_window->findChildren<QWidget*>(kAccessoryName, Qt::FindDirectChildrenOnly);
        for (QWidget* accessory : accessories) {
            right -= accessory->width();
            accessory->move(right, 0);
            // Keeps the accessory above the window's contents. Raising moves a child to the end of
            // the list, but as all are raised in turn their order stays the same for the next
            // pass.
            accessory->raise();
        }
    }

private:
    QWidget* m_window;
};

void relayoutAccessories(QWidget* window)
{
    auto* layout = window->findChild<AccessoryLayout*>(QStringLiteral("PMTitlebarAccessoryLayout"), Qt::FindDirectChildrenOnly);
    if (!layout)
        layout = new AccessoryLayout(window);
    layout->relayout();
}

} // namespace

// Answers the container only if the view sits directly in an accessory of this very window, so
// removal cannot touch another window's accessory.
QWidget* titlebarAccessoryViewControllerForView(const QWidget* window, const QWidget* view)
{
    if (!window || !view)
        return nullptr;
    QWidget* container = view->parentWidget();
    if (container && container->objectName() == kAccessoryName && container->parentWidget() == window)
        return container;
    return nullptr;
}

// Wraps the view in a named container that also holds the padding, then lines up all accessories
// of the window. The view becomes a child of the container and is deleted with it unless it is
// taken out first.
void addTitlebarView(QWidget* window, QWidget* view, const QSizeF& size, const QSizeF& padding, bool correctPaddingAutomatically)
{
    if (!window || !view)
        return;
    // A view added again leaves its old container first, which would otherwise stay behind empty
    // and take up room.
    if (QWidget* previous = view->parentWidget(); previous && previous->objectName() == kAccessoryName)
        removeTitlebarView(previous->parentWidget(), view);
    QSizeF pad = padding;
    // A width of practically 0 asks for the view's natural size.
    if (size.width() < 0.1) {
        view->adjustSize();
        if (view->pos() != QPoint(0, 0))
            view->move(0, 0);
    } else {
        view->setGeometry(0, 0, int(std::lround(size.width())), int(std::lround(size.height())));
    }
    // Replaces the given padding height by the one that centres the view: in a bar of 28 a view 20
    // high gets 4, and a view higher than the bar gets 0.
    if (correctPaddingAutomatically && platform::profile::centersTitlebarAccessories)
        pad.setHeight(std::max(0.0, std::floor((platform::profile::titlebarHeight - view->height()) / 2.0)));
    auto* container = new QWidget(window);
    container->setObjectName(kAccessoryName);
    container->resize(int(std::lround(view->width() + pad.width())), int(std::lround(view->height() + pad.height())));
    view->setParent(container);
    // The padding lies above and to the right of the view.
    view->move(0, int(std::lround(pad.height())));
    // setParent hides a widget, and a child added to a visible window is not shown by itself, so
    // both need show().
    view->show();
    container->show();
    relayoutAccessories(window);
}

void addTitlebarView(QWidget* window, QWidget* view, const QSizeF& size, const QSizeF& padding)
{
    addTitlebarView(window, view, size, padding, true);
}

void addTitlebarView(QWidget* window, QWidget* view, const QSizeF& padding)
{
    addTitlebarView(window, view, QSizeF(0, 0), padding, true);
}

void removeTitlebarView(QWidget* window, QWidget* view)
{
    QWidget* container = titlebarAccessoryViewControllerForView(window, view);
    if (!container)
        return;
    view->hide();
    // Must come before the container is deleted, as that would delete the view too. Afterwards the
    // view has no parent and the caller has to keep or delete it.
    view->setParent(nullptr);
    delete container;
    relayoutAccessories(window);
}

// The view is deleted even if it was not an accessory of this window. The caller's pointer is
// cleared at once, while the deletion waits for the event loop, so this may be called from the
// view's own signal.
void removeAndDereferenceTitlebarView(QWidget* window, QPointer<QWidget>& view)
{
    if (!view)
        return;
    QWidget* removed = view;
    removeTitlebarView(window, removed);
    view = nullptr;
    removed->deleteLater();
}

QPushButton* addTitlebarButtonWithTitle(QWidget* window, const QString& title, const QString& action, QObject* target)
{
    // The title as it reads: an "&" in it is no shortcut letter.
    auto* button = new QPushButton(platform::escapedMenuTitle(title));
    button->setFont(PMSystemFontOfSize(platform::profile::titlebarButtonFontSize));
    button->setProperty("PMControlSize", 1);
    QPointer<QObject> receiver(target);
    // Remembers whether a target was given, since a target deleted later also reads as null. In
    // that case a click does nothing, while a button made without a target sends its action with a
    // null receiver.
    const bool hasTarget = target != nullptr;
    QObject::connect(button, &QPushButton::clicked, button, [button, action, receiver, hasTarget] {
        if (hasTarget && !receiver)
            return;
        platform::sendAction(action, button, receiver.data());
    });
    // The size of 0 lets the button take its natural size for the title and font set above.
    addTitlebarView(window, button, QSizeF(0, 0),
                    QSizeF(platform::profile::titlebarButtonPaddingWidth, platform::profile::titlebarButtonPaddingHeight), true);
    return button;
}
