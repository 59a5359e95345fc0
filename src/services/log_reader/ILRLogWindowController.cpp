/*
 * Builds the log window, finds its widgets by object name and ties them to the log reader and the
 * text view. The order of calls matters: buildWindow creates the widgets, connectOutlets stores
 * and connects them, and makeActionButton and restoreFrame then work on the stored window. User
 * actions go to the reader through a weak pointer that is locked for each call, so they do nothing
 * once the reader is gone. Find commands stay within the controller and drive the text view's
 * selection. The window's geometry is saved when it closes and checked against the screens when it
 * is restored.
 */
#include "services/log_reader/ILRLogWindowController.h"

#include "platform/NotificationCenter.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "services/log_reader/ILRIntegratedLogReader.h"
#include "services/log_reader/ILRLogTextView.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMAppearance.h"

#include <QtCore/QEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// The window answers the find and copy commands of the main menu for its log view, which
// reach it along the responder chain from whatever has the focus inside it.
class ILRLogWindow : public QWidget, public platform::Responder {
public:
    using QWidget::QWidget;
    // Set by connectOutlets; until then the window does not claim the find commands.
    std::function<void()> showFindBar;
    QPointer<ILRLogTextView> view;
    // Claims an action just when there is something to carry it out, so that otherwise the search
    // along the chain can go on.
    bool respondsToAction(const QString& action) const override
    {
        if (action == QLatin1String("performTextFinderAction") || action == QLatin1String("performFindPanelAction"))
            return bool(showFindBar);
        return view && (action == QLatin1String("copy") || action == QLatin1String("selectAll"));
    }
    // Expects an action that respondsToAction has accepted: copy and selectAll use the view
    // without checking it again, and any other name opens the find bar.
    void performAction(const QString& action, QObject*) override
    {
        if (action == QLatin1String("copy"))
            view->copy();
        else if (action == QLatin1String("selectAll"))
            view->selectAll();
        else if (showFindBar)
            showFindBar();
    }
    // Copy is offered only while text is selected. The other commands have no condition of their
    // own.
    bool validateMenuItem(QAction* item) override
    {
        if (platform::menuItemAction(item) == QLatin1String("copy"))
            return view && !view->selectedText().isEmpty();
        return true;
    }
};

// Searches all descendants for both type and object name, and gives null when either does not
// match.
template <class T>
T* outlet(QWidget* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

ILRLogWindowController::ILRLogWindowController(std::weak_ptr<ILRIntegratedLogReader> reader)
    : m_reader(std::move(reader))
{
}

// The window has no parent widget, so the controller has to delete it. The callbacks stored in the
// window capture this controller, which is another reason for it not to live longer.
ILRLogWindowController::~ILRLogWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    delete window.data();
}

// The object names set here are the contract with connectOutlets and makeActionButton, which look
// the widgets up by them; a name changed in one place only leaves that widget unconnected. The
// window is not stored here: it belongs to the caller until connectOutlets takes it.
QWidget* ILRLogWindowController::buildWindow(QObject*)
{
    auto* window = new ILRLogWindow(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("window"));
    window->resize(720, 520);
    // restoreFrame also compares saved frames with this minimum.
    window->setMinimumSize(360, 220);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    // The strip of the Options button (the title bar's accessory on other desktops).
    auto* top = new QWidget(window);
    top->setObjectName(QStringLiteral("titlebarAccessories"));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(8, 3, 8, 3);
    // The stretch pushes the button that makeActionButton adds later to the right end.
    topRow->addStretch(1);
    column->addWidget(top);

    auto* view = new ILRLogTextView(window);
    view->setObjectName(QStringLiteral("logView"));
    view->setFrameShape(QFrame::NoFrame);
    // The stretch factor gives the log view all the height that the fixed strips do not need.
    column->addWidget(view, 1);

    auto* findBar = new QWidget(window);
    findBar->setObjectName(QStringLiteral("findBar"));
    auto* findRow = new QHBoxLayout(findBar);
    findRow->setContentsMargins(8, 6, 8, 0);
    auto* findField = new QLineEdit(findBar);
    findField->setObjectName(QStringLiteral("findField"));
    findField->setPlaceholderText(tr("Find"));
    findField->setClearButtonEnabled(true);
    auto* previous = new QToolButton(findBar);
    previous->setObjectName(QStringLiteral("findPrevious"));
    previous->setText(QStringLiteral("\u25C0"));
    previous->setToolTip(tr("Previous"));
    auto* next = new QToolButton(findBar);
    next->setObjectName(QStringLiteral("findNext"));
    next->setText(QStringLiteral("\u25B6"));
    next->setToolTip(tr("Next"));
    auto* done = new QPushButton(tr("Done"), findBar);
    done->setObjectName(QStringLiteral("findDone"));
    findRow->addWidget(findField, 1);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(done);
    findBar->hide();
    column->addWidget(findBar);

    auto* bottom = new QWidget(window);
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(8, 8, 8, 0);
    auto* earlier = new QToolButton(bottom);
    earlier->setObjectName(QStringLiteral("findEarlierResultsButton"));
    earlier->setToolTip(tr("Find Earlier Messages"));
    auto* clear = new QToolButton(bottom);
    clear->setObjectName(QStringLiteral("clearButton"));
    auto* spinner = new QProgressBar(bottom);
    spinner->setObjectName(QStringLiteral("spinner"));
    // An empty range makes Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 12);
    spinner->hide();
    auto* debug = new QCheckBox(tr("Debug Logging"), bottom);
    debug->setObjectName(QStringLiteral("debugLoggingSwitch"));
    auto* save = new QPushButton(tr("Save…"), bottom);
    save->setObjectName(QStringLiteral("saveButton"));
    row->addWidget(earlier);
    row->addWidget(clear);
    row->addWidget(spinner);
    row->addStretch(1);
    row->addWidget(debug);
    row->addSpacing(12);
    row->addWidget(save);
    column->addWidget(bottom);
    return window;
}

// Stores the window and its widgets, then connects them. Without the log view, the spinner or one
// of the three main buttons it returns false before anything is connected. The debug switch and
// the find widgets may be missing, and their connections are then left out.
bool ILRLogWindowController::connectOutlets(QWidget* built)
{
    window = built;
    logView = outlet<ILRLogTextView>(built, "logView");
    spinner = outlet<QProgressBar>(built, "spinner");
    findEarlierResultsButton = outlet<QToolButton>(built, "findEarlierResultsButton");
    clearButton = outlet<QToolButton>(built, "clearButton");
    saveButton = outlet<QPushButton>(built, "saveButton");
    debugLoggingSwitch = outlet<QCheckBox>(built, "debugLoggingSwitch");
    findBar = outlet<QWidget>(built, "findBar");
    findField = outlet<QLineEdit>(built, "findField");
    if (!logView || !spinner || !findEarlierResultsButton || !clearButton || !saveButton)
        return false;

    // Locks anew at each use, so the connections never keep the reader alive; the strong pointer
    // lasts just for the call it guards.
    auto reader = [this] { return m_reader.lock(); };
    connect(findEarlierResultsButton, &QToolButton::clicked, this, [reader] {
        if (auto r = reader())
            r->findEarlierResults();
    });
    connect(clearButton, &QToolButton::clicked, this, [reader] {
        if (auto r = reader())
            r->clear();
    });
    connect(saveButton, &QPushButton::clicked, this, [reader] {
        if (auto r = reader())
            r->save();
    });
    if (debugLoggingSwitch) {
        // Uses clicked rather than toggled, so setting the switch from code does not report back
        // to the reader as if the user had changed it.
        connect(debugLoggingSwitch, &QCheckBox::clicked, this, [reader](bool on) {
            if (auto r = reader())
                r->toggleDebugLogging(on);
        });
    }
    // Return in the log view saves when saving is possible, and is taken either way.
    connect(logView, &ILRLogTextView::insertNewline, this, [this] {
        if (saveButton && saveButton->isEnabled() && saveButton->isVisible())
            saveButton->click();
    });
    connect(logView, &ILRLogTextView::findRequested, this, &ILRLogWindowController::showFindBar);
    if (findField) {
        connect(findField, &QLineEdit::returnPressed, this, [this] {
            // Shift with Return searches backwards.
            findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
        connect(findField, &QLineEdit::textEdited, this, [this] {
            // Typing on refines the match in place rather than moving past it.
            if (logView) {
                // find starts at the end of the selection, so it is collapsed to its start first.
                // With "er" selected at 10 to 12, typing another "r" searches from 10 and can
                // match "err" at the same place; starting from 12 would skip it.
                const ILRLogTextView::Position start = logView->selectionStart();
                logView->setSelection(start, start);
            }
            findNext(false);
        });
        // Lets eventFilter see Escape before the field does.
        findField->installEventFilter(this);
    }
    if (auto* previous = outlet<QToolButton>(built, "findPrevious"))
        connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    if (auto* next = outlet<QToolButton>(built, "findNext"))
        connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    if (auto* done = outlet<QPushButton>(built, "findDone")) {
        connect(done, &QPushButton::clicked, this, [this] {
            findBar->hide();
            logView->setFocus();
        });
    }
    // Connects the main menu commands when the window is the class from buildWindow. Another kind
    // of widget still works, without those commands.
    if (auto* responder = dynamic_cast<ILRLogWindow*>(built)) {
        responder->view = logView;
        responder->showFindBar = [this] { showFindBar(); };
    }
    // The filter is how the controller learns that the window closes or changes its active state.
    built->installEventFilter(this);
    return true;
}

// Adds the options button and its menu to the strip at the top. It needs the window stored by
// connectOutlets and returns quietly when there is no window or no strip.
void ILRLogWindowController::makeActionButton(bool showSenderItem, const QString& imageSetter)
{
    auto* strip = window ? window->findChild<QWidget*>(QStringLiteral("titlebarAccessories")) : nullptr;
    if (!strip)
        return;
    auto* button = new QToolButton(strip);
    button->setObjectName(QStringLiteral("optionsButton"));
    button->setToolTip(tr("Options"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // Tries two theme icons in turn; a theme with neither gets a gear character, with a variation
    // selector that asks for the plain text form rather than the emoji.
    QIcon face = QIcon::fromTheme(QStringLiteral("open-menu-symbolic"), QIcon::fromTheme(QStringLiteral("configure")));
    if (face.isNull())
        button->setText(QStringLiteral("\u2699\uFE0E"));
    else
        button->setIcon(face);
    setControlSize(button, PMControlSize::Small);
    auto* menu = new QMenu(button);
    auto reader = [this] { return m_reader.lock(); };
    if (showSenderItem) {
        messageSenderItem = menu->addAction(tr("Show Message Sender"), this, [reader] {
            if (auto r = reader())
                r->toggleMessageSender();
        });
        // The check mark is not kept in step here; validateMenuItems sets it from the settings
        // before the menu opens.
        messageSenderItem->setCheckable(true);
    }
    messageCoalescingItem = menu->addAction(tr("Coalesce Repeat Messages"), this, [reader] {
        if (auto r = reader())
            r->toggleMessageCoalescing();
    });
    messageCoalescingItem->setCheckable(true);
    menu->addSeparator();
    findItem = menu->addAction(tr("Find…"), this, &ILRLogWindowController::showFindBar);
    findItem->setData(1);
    // The images are added only for this one setter name. The sender item may not exist, so it is
    // tested first.
    if (imageSetter == QLatin1String("setMacOS26ImageWithSystemSymbolName")) {
        if (messageSenderItem)
            setMacOS26ImageWithSystemSymbolName(messageSenderItem, QStringLiteral("antenna.radiowaves.left.and.right"));
        setMacOS26ImageWithSystemSymbolName(messageCoalescingItem, QStringLiteral("rectangle.stack"));
        setMacOS26ImageWithSystemSymbolName(findItem, QStringLiteral("text.page.badge.magnifyingglass"));
    }
    // Runs before each opening, so the items show the settings as they are then, even if they were
    // changed elsewhere.
    connect(menu, &QMenu::aboutToShow, this, &ILRLogWindowController::validateMenuItems);
    // The menu opens under the button and inside the window, its right edges aligned.
    menu->installEventFilter(this);
    // setMenu does not take ownership; the menu is freed because the button is its parent.
    button->setMenu(menu);
    // The cast relies on buildWindow having given the strip a horizontal layout.
    static_cast<QHBoxLayout*>(strip->layout())->addWidget(button);
    _actionButton = button;
}

// Brings the check marks in line with the stored settings. If the reader is gone, the items keep
// their last state.
void ILRLogWindowController::validateMenuItems()
{
    auto r = m_reader.lock();
    if (!r)
        return;
    platform::UserDefaults& d = platform::UserDefaults::standard();
    if (messageSenderItem) {
        // While the reader has cached messages, the sender item is unchecked and disabled,
        // whatever the setting says.
        if (r->cachedLogMessages()) {
            messageSenderItem->setChecked(false);
            messageSenderItem->setEnabled(false);
        } else {
            messageSenderItem->setEnabled(true);
            // The settings store the negative (hide, disable) while the items state the positive,
            // hence the inversion here and for coalescing.
            messageSenderItem->setChecked(!d.boolForKey(prefs::keys::ILRIntegratedLogReaderHideSender));
        }
    }
    if (messageCoalescingItem) {
        messageCoalescingItem->setEnabled(true);
        messageCoalescingItem->setChecked(!d.boolForKey(prefs::keys::ILRIntegratedLogReaderDisableCoalescing));
    }
    if (findItem)
        findItem->setEnabled(true);
}

// Also serves when the bar is already open: the focus returns to the field, and its text is
// selected so that typing replaces the last search.
void ILRLogWindowController::showFindBar()
{
    if (!findBar || !findField)
        return;
    findBar->show();
    findField->setFocus();
    findField->selectAll();
}

// Return, typing and the arrow buttons all come through here, so the field's colour reflects the
// latest search.
void ILRLogWindowController::findNext(bool backwards)
{
    if (!logView || !findField)
        return;
    const bool found = logView->find(findField->text(), backwards);
    // A search that finds nothing shows it in the field, as text fields do.
    QPalette palette = findField->palette();
    // An empty field also counts as not found, but it keeps the normal colour, since nothing was
    // searched for. The colour is set on success too, which clears the red of an earlier miss.
    palette.setColor(QPalette::Text, found || findField->text().isEmpty() ? QApplication::palette().color(QPalette::Text) : QColor(200, 30, 30));
    findField->setPalette(palette);
}

// Puts the window where it was last closed, or in the centre when there is no usable frame. The
// name is kept even without a window because saveFrame writes under it; with an empty name nothing
// is saved.
void ILRLogWindowController::restoreFrame(const QString& name)
{
    m_frameName = name;
    if (!window)
        return;
    if (name.isEmpty()) {
        center(window);
        return;
    }
    setFrameAutosaveName(window, name);
    const QStringList parts = platform::UserDefaults::standard().stringForKey(prefs::prefixes::NSWindowFrame + name).split(QLatin1Char(' '));
    // The saved form is "x y width height", such as "100 80 720 520". Each part must be a number
    // and the size must reach the window's minimum: "100 80 300 520" is refused, because 300 is
    // below 360.
    if (parts.size() == 4) {
        bool ok[4];
        const QRect frame(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3]));
        if (ok[0] && ok[1] && ok[2] && ok[3] && frame.width() >= window->minimumWidth() && frame.height() >= window->minimumHeight()) {
            // Only where a screen still shows it.
            for (QScreen* screen : QGuiApplication::screens()) {
                // Any overlap with a screen's available area is enough, so a window that was
                // partly off the edge comes back as it was. One left on a screen that is no longer
                // there is centred instead.
                if (screen->availableGeometry().intersects(frame)) {
                    window->setGeometry(frame);
                    return;
                }
            }
        }
    }
    // Reached when the saved text is malformed, too small or off every screen.
    center(window);
}

// Writes the four numbers in the order restoreFrame reads them. geometry() and setGeometry() both
// leave out the window's decorations, so the window does not creep with each round trip.
void ILRLogWindowController::saveFrame()
{
    if (!window || m_frameName.isEmpty())
        return;
    const QRect g = window->geometry();
    platform::UserDefaults::standard().setObject(
        platform::Value(QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())),
        prefs::prefixes::NSWindowFrame + m_frameName);
}

// Watches the find field, the options menu and the window. Only Escape in the find field is
// swallowed; the rest is passed on, so a close event still closes the window.
bool ILRLogWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == findField && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            findBar->hide();
            logView->setFocus();
            return true;
        }
    }
    // Handled at Show, when the menu's width is known. If the button's right edge is at 900 and
    // the menu is 200 wide, the menu moves to x = 700.
    if (_actionButton && watched == _actionButton->menu() && event->type() == QEvent::Show) {
        auto* menu = static_cast<QMenu*>(watched);
        const QPoint topRight = _actionButton->mapToGlobal(QPoint(_actionButton->width(), _actionButton->height()));
        menu->move(topRight.x() - menu->width(), topRight.y());
    }
    if (watched == window) {
        switch (event->type()) {
        case QEvent::Close:
            // The geometry is stored first, so it does not depend on what the reader does when
            // told of the closing.
            saveFrame();
            if (auto r = m_reader.lock())
                r->windowWillClose();
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Repaints the button when the window gains or loses activation. The button is null
            // until makeActionButton has run.
            if (_actionButton)
                _actionButton->update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
