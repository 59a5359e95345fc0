/*
 * Builds the preferences window from a toolbar of checkable actions above a stack of pages, and
 * keeps its arrangement and frame in the user defaults. addPane creates an action and a page under
 * one identifier, and that string ties them together afterwards, both when a pane is selected and
 * when an arrangement is stored. The action group holds the panes in the order they were added,
 * which is the default order, while the toolbar holds the shown ones in the user's order. Context
 * menu changes go to the toolbar first and are then saved from what it shows.
 */
#include "ui/commands/PMPreferencesWindow.h"

#include "foundation/PMSettingsKeys.h"
#include "platform/Alert.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "ui/kit/NSWindow+PMExtensions.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A plain icon for desktops without an icon theme: the glyph in a rounded square.
QIcon fallbackIcon(QChar glyph, const QPalette& palette)
{
    QPixmap pixmap(64, 64);
    // A new pixmap starts with undefined contents, so it must be cleared before anything is drawn
    // on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 3));
    painter.setBrush(Qt::NoBrush);
    // The 4 pixel inset leaves room for the pen: a stroke 3 wide reaches 1.5 beyond the rectangle,
    // so it runs from 2.5 to 61.5 and is not cut off at 64.
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    QFont font = painter.font();
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QString(glyph));
    return QIcon(pixmap);
}

} // namespace

PMPreferencesWindow::PMPreferencesWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Preferences"));
    setWindowTitle(tr("Preferences"));
    setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Preferences Toolbar 4013"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each request builds a fresh menu that reflects the current arrangement. The menu is a child
    // of the window, so without delete-on-close one more would pile up with every right click
    // until the window goes.
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = toolbarMenuForPosition(position);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_toolbar->mapToGlobal(position));
    });
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    layout->addWidget(m_toolbar);
    m_group = new QActionGroup(this);
    // Checking one action unchecks the previous one, so selectPane only has to check the new item.
    m_group->setExclusive(true);
    m_tabView = new QStackedWidget(this);
    layout->addWidget(m_tabView, 1);
}

void PMPreferencesWindow::addPane(const QString& identifier, const QString& label, const QString& themeIcon, QChar fallbackGlyph, QWidget* pane)
{
    // The desktop's icon theme first; else the program's own drawing of the pane; the
    // glyph only where neither can be drawn (no SVG support).
    QIcon fallback(QStringLiteral(":/icons/%1.svg").arg(themeIcon));
    // An icon made from a path is not null even when the file cannot be read, so the test asks for
    // a real pixmap. It uses the toolbar's icon size, which the constructor has set by now.
    if (fallback.pixmap(m_toolbar->iconSize()).isNull())
        fallback = fallbackIcon(fallbackGlyph, palette());
    // The toolbar creates the action and stays its parent, so taking the action off the toolbar
    // later hides the item without deleting it.
    QAction* item = m_toolbar->addAction(QIcon::fromTheme(themeIcon, fallback), label);
    item->setObjectName(identifier);
    item->setToolTip(label);
    item->setCheckable(true);
    item->setData(identifier);
    m_group->addAction(item);
    pane->setObjectName(identifier);
    m_tabView->addWidget(pane);
    // Only a click on the item emits paneChosen. Code that calls selectPane directly changes the
    // page without the signal.
    connect(item, &QAction::triggered, this, [this, identifier] {
        selectPane(identifier);
        Q_EMIT paneChosen(identifier);
    });
    // Repeated after each pane because the stored order can only name panes that already exist.
    // The final arrangement is therefore right once the last pane has been added.
    arrangeToolbar(configuredIdentifiers());
}

namespace {
const QString kToolbarItemIdentifiers = QStringLiteral("TB Item Identifiers");
}

// With panes A, B and C and a stored list of B, X, B, A, the result is B, A: X is unknown, the
// second B is a repeat, and C stays hidden. A list with no usable name falls back to all panes, so
// the toolbar is not left empty.
QStringList PMPreferencesWindow::configuredIdentifiers() const
{
    // The stored arrangement, of the panes that exist, each once; all of them by default.
    const platform::DictionaryPtr stored = prefs::get(prefs::keys::NSToolbarConfigurationPreferencesToolbar4013);
    const platform::ArrayPtr items = stored ? stored->value(kToolbarItemIdentifiers).array() : nullptr;
    const QStringList known = identifiers();
    QStringList shown;
    if (items) {
        for (qsizetype i = 0; i < items->count(); ++i) {
            const QString identifier = items->at(i).string();
            if (known.contains(identifier) && !shown.contains(identifier))
                shown.append(identifier);
        }
    }
    return shown.isEmpty() ? known : shown;
}

// Empties the toolbar and adds the actions back in the given order. Actions left out live on in
// the group, where toolbarItem still finds them.
void PMPreferencesWindow::arrangeToolbar(const QStringList& shown)
{
    for (QAction* item : m_toolbar->actions())
        m_toolbar->removeAction(item);
    for (const QString& identifier : shown) {
        if (QAction* item = toolbarItem(identifier))
            m_toolbar->addAction(item);
    }
}

QStringList PMPreferencesWindow::shownIdentifiers() const
{
    QStringList shown;
    for (QAction* item : m_toolbar->actions())
        shown.append(item->data().toString());
    return shown;
}

void PMPreferencesWindow::saveToolbarConfiguration()
{
    // The default arrangement is stored as no entry at all, so panes added to the program later
    // show up for users who never rearranged anything.
    if (shownIdentifiers() == identifiers()) {
        defaults().removeObjectForKey(prefs::keys::NSToolbarConfigurationPreferencesToolbar4013);
        return;
    }
    auto items = platform::Array::make();
    for (const QString& identifier : shownIdentifiers())
        items->append(platform::Value(identifier));
    defaults().setObject(platform::Value(platform::Dictionary::make({{kToolbarItemIdentifiers, platform::Value(items)}})),
                         prefs::keys::NSToolbarConfigurationPreferencesToolbar4013);
}

QMenu* PMPreferencesWindow::toolbarMenuForPosition(const QPoint& position)
{
    auto* menu = new QMenu(this);
    QAction* under = m_toolbar->actionAt(position);
    const QStringList shown = shownIdentifiers();
    // Rearranges before saving, since the save reads the order back from the toolbar.
    auto rearranged = [this](QStringList order) {
        arrangeToolbar(order);
        saveToolbarConfiguration();
    };
    if (under) {
        const QString identifier = under->data().toString();
        const qsizetype index = shown.indexOf(identifier);
        // The move works on the order as it was when the menu was built. Disabling the item at the
        // left end keeps index - 1 from going below zero, and the matching test below guards the
        // right end.
        QAction* left = menu->addAction(tr("Move Left"), this, [shown, index, rearranged] {
            QStringList order = shown;
            order.move(index, index - 1);
            rearranged(order);
        });
        left->setEnabled(index > 0);
        QAction* right = menu->addAction(tr("Move Right"), this, [shown, index, rearranged] {
            QStringList order = shown;
            order.move(index, index + 1);
            rearranged(order);
        });
        right->setEnabled(index >= 0 && index < shown.size() - 1);
        menu->addSeparator();
    }
    // One check item per pane: a hidden item comes back at its default place among the shown.
    const QStringList all = identifiers();
    for (const QString& identifier : all) {
        QAction* check = menu->addAction(toolbarItem(identifier)->text());
        check->setCheckable(true);
        check->setChecked(shown.contains(identifier));
        check->setEnabled(!(shown.size() == 1 && shown.contains(identifier))); // one item always stays
        // Connected after setChecked, so that setting the initial state does not itself rearrange
        // and save the toolbar.
        connect(check, &QAction::toggled, this, [this, all, identifier, rearranged](bool on) {
            QStringList order = shownIdentifiers();
            if (!on) {
                order.removeAll(identifier);
            } else if (!order.contains(identifier)) {
                qsizetype at = 0;
                // The place ends up just after the nearest default predecessor that is shown. With
                // defaults A, B, C, D and B, A, D shown, bringing back C first gives 2 from A,
                // then 1 from B, so the result is B, C, A, D. With no predecessor shown it goes to
                // the front.
                for (const QString& before : all.mid(0, all.indexOf(identifier))) {
                    const qsizetype k = order.indexOf(before);
                    if (k >= 0)
                        at = k + 1;
                }
                order.insert(at, identifier);
            }
            rearranged(order);
        });
    }
    menu->addSeparator();
    QAction* restore = menu->addAction(tr("Restore Default Items"), this, [all, rearranged] { rearranged(all); });
    restore->setEnabled(shown != all);
    return menu;
}

// Searches the group rather than the toolbar, so hidden items are found too.
QAction* PMPreferencesWindow::toolbarItem(const QString& identifier) const
{
    for (QAction* item : m_group->actions())
        if (item->data().toString() == identifier)
            return item;
    return nullptr;
}

QStringList PMPreferencesWindow::identifiers() const
{
    QStringList list;
    for (QAction* item : m_group->actions())
        list.append(item->data().toString());
    return list;
}

// Needs both the action and the page, and changes nothing when either is missing. A pane whose
// toolbar item is hidden can still be selected.
bool PMPreferencesWindow::selectPane(const QString& identifier)
{
    QAction* item = toolbarItem(identifier);
    QWidget* pane = m_tabView->findChild<QWidget*>(identifier, Qt::FindDirectChildrenOnly);
    if (!item || !pane)
        return false;
    item->setChecked(true);
    // Only the shown pane counts for the window's size: the others are ignored, so that the
    // window fits each pane rather than the largest one.
    for (int i = 0; i < m_tabView->count(); ++i) {
        QWidget* page = m_tabView->widget(i);
        page->setSizePolicy(page == pane ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                         : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    m_tabView->setCurrentWidget(pane);
    m_tabView->updateGeometry();
    return true;
}

QString PMPreferencesWindow::selectedPane() const
{
    QWidget* pane = m_tabView->currentWidget();
    return pane ? pane->objectName() : QString();
}

// Visibility is asked relative to the window, so a toolbar inside a closed window does not count
// as hidden.
bool PMPreferencesWindow::respondsToToggleToolbarShown() const
{
    return !m_toolbar->isVisibleTo(const_cast<PMPreferencesWindow*>(this));
}

void PMPreferencesWindow::toggleToolbarShown()
{
    if (!respondsToToggleToolbarShown()) {
        platform::beep();
        return;
    }
    // Past the check above the toolbar is hidden, so this can only show it.
    m_toolbar->setVisible(!m_toolbar->isVisible());
}

void PMPreferencesWindow::makeKeyAndOrderFront()
{
    // Where the user left it, else in the middle of the screen.
    if (!isVisible() && !restoreFrame())
        center(this);
    show();
    raise();
    activateWindow();
}

void PMPreferencesWindow::saveFrame() const
{
    // Moves and resizes of a hidden window, or those caused by restoreFrame, are not the user's
    // and must not replace the stored frame.
    if (!isVisible() || m_restoring)
        return;
    const QRect g = geometry();
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    // Move and resize events come in quick succession while dragging, so an unchanged frame is not
    // written again.
    if (defaults().stringForKey(frameKey()) != text)
        defaults().setObject(platform::Value(text), frameKey());
}

// Expects four whole numbers, x, y, width and height, as saveFrame writes them: "100 80 600 400"
// is a window 600 wide at 100, 80. Anything else, or a side under 100, is refused before the
// window is touched, and the caller centres it instead.
bool PMPreferencesWindow::restoreFrame()
{
    const QStringList parts = defaults().stringForKey(frameKey()).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return false;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    const QRect frame(numbers[0], numbers[1], numbers[2], numbers[3]);
    if (frame.width() < 100 || frame.height() < 100)
        return false;
    // A frame left on a screen that is gone is not restored: the window would be out of reach.
    bool onScreen = false;
    for (QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(frame);
    if (!onScreen)
        return false;
    // setGeometry can deliver move and resize events at once, and this flag makes saveFrame ignore
    // them.
    m_restoring = true;
    setGeometry(frame);
    m_restoring = false;
    return true;
}

bool PMPreferencesWindow::event(QEvent* event)
{
    // Ctrl+. is taken before any text field of the window can read it as a character.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Period && (key->modifiers() & Qt::ControlModifier)) {
            // Accepting the override makes Qt deliver the combination as an ordinary key press
            // instead of a shortcut, which lets keyPressEvent close the window.
            event->accept();
            return true;
        }
    }
    return QDialog::event(event);
}

void PMPreferencesWindow::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is tolerated, but Escape with Shift, Ctrl or Alt is left to the dialog.
    const bool escape = event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier);
    const bool commandPeriod = event->key() == Qt::Key_Period && (event->modifiers() & Qt::ControlModifier);
    if (escape || commandPeriod) {
        performClose();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PMPreferencesWindow::closeEvent(QCloseEvent* event)
{
    // Saved before the base class runs, because that hides the dialog and saveFrame skips a hidden
    // window.
    saveFrame();
    QDialog::closeEvent(event);
}

void PMPreferencesWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    saveFrame();
}

void PMPreferencesWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    saveFrame();
}

bool PMStaticMainPreferencesWindow::validateMenuItem(QAction* item) const
{
    if (!item)
        return false;
    item->setCheckable(true);
    item->setChecked(isVisible() && isActiveWindow());
    item->setEnabled(true);
    return true;
}

// A range of 0.5 to 2 with resolution 20 gives 1.5 * 20 = 30 steps of 0.05 and a page step of 3.
// The page step is at least 1, so short ranges still respond to paging.
PMPreferenceSlider::PMPreferenceSlider(double minimum, double maximum, double resolution, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_resolution(resolution)
{
    setRange(0, int(std::lround((maximum - minimum) * resolution)));
    setSingleStep(1);
    setPageStep(std::max(1, int(std::lround((maximum - minimum) * resolution / 10))));
}

double PMPreferenceSlider::doubleValue() const
{
    return m_minimum + value() / m_resolution;
}

// Clamps to the range, then rounds to the nearest step. On the 0.5 to 2 slider with resolution 20,
// 1.13 becomes step 13 and reads back as 1.15.
void PMPreferenceSlider::setDoubleValue(double value)
{
    // NaN would pass through the clamp and has no meaningful rounding, so values that are not
    // finite, infinities included, become the minimum.
    if (!std::isfinite(value))
        value = m_minimum;
    setValue(int(std::lround((std::clamp(value, m_minimum, m_maximum) - m_minimum) * m_resolution)));
}
