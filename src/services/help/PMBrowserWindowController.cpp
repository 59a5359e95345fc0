/*
 * Shows HTML pages in a window with back and forward buttons, text zoom, printing and an optional
 * search bar. The controller builds the window on the first page and drives the view; the window
 * and the view hold a pointer back to it and pass on actions, frame changes, closing and printing.
 * A clicked link does not load by itself: it goes through the controller's policy, which loads it,
 * hands it to the desktop or ignores it. Loads started by the controller block the view's signals
 * and run the follow-up steps by hand, while back and forward reach the same steps through the
 * view's sourceChanged signal. The search text is shared by all controllers in the process.
 */
#include "services/help/PMBrowserWindowController.h"
#include "platform/ResponderChain.h"

#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMAppearance.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringListModel>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QShortcut>
#include <QtGui/QTextCursor>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QListView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// One search text for the whole process, held in memory. Typing in a search bar writes it; a newly
// built bar and the find next and previous actions read it, so a search carries over from one
// window to another.
QString gFindPasteboard;

constexpr int kSearchBarHeight = 31;

QString localized(const char* text)
{
    return QCoreApplication::translate("PMBrowserWindowController", text);
}

// The style's standard pixmap stands in when the desktop theme has no icon of that name, so the
// toolbar buttons do not end up blank.
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

// A magnifier glass, for desktops whose icon theme has no search icon.
QIcon magnifierIcon(const QColor& color)
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (!themed.isNull())
        return themed;
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Every measure scales with the size. For 16 pixels the pen is 1.6 and the circle 9.28
        // wide, with its centre at 6.24. The handle starts on the rim at 45 degrees, 6.24 + 4.64 *
        // 0.7071 = 9.52, and ends at 16 - 1.92 = 14.08, which leaves room for the round cap.
        const qreal pen = size / 10.0;
        painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
        const qreal d = size * 0.58;
        painter.drawEllipse(QRectF(pen, pen, d, d));
        const qreal c = pen + d / 2 + d / 2 * 0.7071;
        painter.setPen(QPen(color, pen * 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(c, c), QPointF(size - pen * 1.2, size - pen * 1.2));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// ---------------------------------------------------------------------------
// PMBrowserWindow

PMBrowserWindow::PMBrowserWindow(PMBrowserWindowController* controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("PMBrowserWindow"));
    // The toolbar may be shown but not hidden: no menu offers to hide it.
    setContextMenuPolicy(Qt::NoContextMenu);
}

// The window has no actions of its own: these three methods pass the question or the call to the
// controller, and without a controller the answer is no and the call does nothing.
bool PMBrowserWindow::respondsToAction(const QString& action) const
{
    return m_controller && m_controller->respondsToAction(action);
}

void PMBrowserWindow::performAction(const QString& action, QObject* sender)
{
    if (m_controller)
        m_controller->performAction(action, sender);
}

bool PMBrowserWindow::validateMenuItem(QAction* item)
{
    return m_controller && m_controller->validateMenuItem(item);
}

void PMBrowserWindow::closeEvent(QCloseEvent* event)
{
    // The window may always close.
    QMainWindow::closeEvent(event);
    event->accept();
    // Comes last because the controller may drop its pointers and schedule this window for
    // deletion here. The deletion is deferred, so the window outlives this handler.
    if (m_controller)
        m_controller->windowWillClose();
}

void PMBrowserWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // Reports every move, including those made while the window is still hidden; saveFrame itself
    // decides which positions are worth keeping.
    if (m_controller)
        m_controller->saveFrame();
}

void PMBrowserWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_controller)
        m_controller->saveFrame();
}

// ---------------------------------------------------------------------------
// PMBrowserWebView

PMBrowserWebView::PMBrowserWebView(PMBrowserWindowController* controller, QWidget* parent)
    : QTextBrowser(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("PMBrowserWebView"));
    // Every link goes through the controller's policy.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setAcceptDrops(false);
    // A scroll area receives drag events on its viewport, so drops are switched off there as well
    // as on the view.
    viewport()->setAcceptDrops(false);
    setFrameShape(QFrame::NoFrame);
}

void PMBrowserWebView::makeTextLarger()
{
    if (!canMakeTextLarger())
        return;
    // The step counter and the actual zoom change together, after the limit test. Changing one
    // without the other would make the limits, and the menu items enabled by them, disagree with
    // the text size on screen.
    ++m_zoomStep;
    zoomIn(1);
}

void PMBrowserWebView::makeTextSmaller()
{
    if (!canMakeTextSmaller())
        return;
    --m_zoomStep;
    zoomOut(1);
}

void PMBrowserWebView::contextMenuEvent(QContextMenuEvent* event)
{
    // The caller owns the standard menu. It is destroyed when this handler returns, which is late
    // enough because exec below blocks until the menu closes.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // Copying stays; selecting everything is the Edit menu's.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("select-all"))
            menu->removeAction(action);
    }
    // Taken after the removal above, so it cannot be the removed entry. When the menu is empty it
    // is null, and insertAction then appends, so Back and Forward still come in that order.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().constFirst();
    auto* back = new QAction(localized("Back"), menu.get());
    back->setEnabled(isBackwardAvailable());
    // Goes straight to the view, past the link policy, since the history holds pages that were
    // already loaded. The controller hears of it through sourceChanged.
    QObject::connect(back, &QAction::triggered, this, &QTextBrowser::backward);
    auto* forward = new QAction(localized("Forward"), menu.get());
    forward->setEnabled(isForwardAvailable());
    QObject::connect(forward, &QAction::triggered, this, &QTextBrowser::forward);
    menu->insertAction(first, back);
    menu->insertAction(first, forward);
    if (first)
        menu->insertSeparator(first);
    menu->addSeparator();
    QAction* print = menu->addAction(localized("Print..."));
    // The menu runs its own event loop, in which the controller may be destroyed, so the lambda
    // holds a guarded copy and tests it before printing.
    QPointer<PMBrowserWindowController> controller = m_controller;
    QObject::connect(print, &QAction::triggered, this, [controller] {
        if (controller)
            controller->print();
    });
    menu->exec(event->globalPos());
}

// ---------------------------------------------------------------------------
// PMBrowserWindowSearchContainer

PMBrowserWindowSearchContainer::PMBrowserWindowSearchContainer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PMBrowserWindowSearchContainer"));
    setFixedHeight(kSearchBarHeight);
}

void PMBrowserWindowSearchContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Either sign is enough: the application's own inverted dark mode, or a window colour in the
    // darker half of the lightness range, below 128 of 255.
    const bool dark = isInFullyInvertedDarkMode(this) || palette().color(QPalette::Window).lightness() < 128;
    const QRectF r = rect();
    if (dark) {
        painter.fillRect(r, QColor::fromRgbF(0.22f, 0.22f, 0.22f));
        // A line one pixel high on the bottom edge sets the bar off from what lies below; the
        // light branch draws the same line in its own grey.
        painter.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor::fromRgbF(0.10f, 0.10f, 0.10f));
    } else {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(1, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
        painter.fillRect(r, gradient);
        painter.fillRect(QRectF(0, r.height() - 1, r.width(), 1), QColor::fromRgbF(0.90f, 0.90f, 0.90f));
    }
}

// ---------------------------------------------------------------------------
// PMBrowserWindowSearchFieldEditor

PMBrowserWindowSearchFieldEditor::PMBrowserWindowSearchFieldEditor(PMBrowserWindowController* controller, QLineEdit* field, QWidget* listParent)
    : QObject(field), m_controller(controller), m_field(field), m_model(new QStringListModel(this))
{
    // The list is a child of the content view, so it can sit in the page's column under the bar,
    // while this object is a child of the search field. The two lifetimes differ, which the
    // destructor has to even out.
    m_list = new QListView(listParent);
    m_list->setObjectName(QStringLiteral("PMBrowserWindowSearchSuggestions"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows start where the search field's text does; a line parts the list from the page.
    m_list->setStyleSheet(QStringLiteral("QListView { padding: 2px 6px 3px 6px; border: none; border-bottom: 1px solid palette(mid); }"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_list->hide();
    // Both widgets are watched by the one filter below, which moves the keyboard focus between
    // field and list.
    m_list->installEventFilter(this);
    m_field->installEventFilter(this);
    // A chosen suggestion opens its page; it is not typed into the field.
    QObject::connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index); });
}

PMBrowserWindowSearchFieldEditor::~PMBrowserWindowSearchFieldEditor()
{
    // The list would otherwise stay behind in the content view when the search bar goes away and
    // takes the field and this object with it.
    delete m_list.data();
}

void PMBrowserWindowSearchFieldEditor::choose(const QModelIndex& index)
{
    // Return pressed in the list without a current row arrives here with an invalid index and is
    // ignored.
    if (!index.isValid())
        return;
    const QString suggestion = index.data().toString();
    m_list->hide();
    if (m_controller)
        m_controller->selectSearchSuggestion(suggestion);
}

bool PMBrowserWindowSearchFieldEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Other events pass through untouched, and so do keys that arrive once the list is gone.
    if (event->type() != QEvent::KeyPress || !m_list)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Down in the field enters the list at its first row, but only while suggestions are showing;
    // otherwise the field handles the key itself.
    if (watched == m_field && key == Qt::Key_Down && m_list->isVisible() && m_model->rowCount() > 0) {
        m_list->setFocus(Qt::TabFocusReason);
        m_list->setCurrentIndex(m_model->index(0));
        return true;
    }
    if (watched == m_list.data()) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex current = m_list->currentIndex();
            // The focus goes back to the field before choose hides the list, so that hiding a
            // focused widget does not send the focus somewhere else.
            m_field->setFocus(Qt::OtherFocusReason);
            choose(current);
            return true;
        }
        // Up leaves the list from row 0, and also when no row is current, where row() is -1. It
        // keeps the suggestions visible, so Down can return to them, while Escape hides them.
        // Escape closes just the suggestions here, because the bar's own Escape shortcut covers
        // the bar and its children, and the list is not one of them.
        if (key == Qt::Key_Escape || (key == Qt::Key_Up && m_list->currentIndex().row() <= 0)) {
            m_list->clearSelection();
            m_field->setFocus(Qt::OtherFocusReason);
            if (key == Qt::Key_Escape)
                m_list->hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PMBrowserWindowSearchFieldEditor::complete()
{
    // Runs after each edit of the field. Without a controller there are no suggestions, which
    // hides the list just as an empty answer does.
    const QStringList suggestions = m_controller ? m_controller->searchSuggestionsForQuery(m_field->text()) : QStringList();
    m_model->setStringList(suggestions);
    if (!m_list)
        return;
    if (suggestions.isEmpty()) {
        m_list->hide();
        return;
    }
    // Up to twelve rows show; more scroll. No row is preselected: Return in the field still
    // finds the typed text in the page.
    const int rows = std::min<int>(int(suggestions.size()), 12);
    // The size hint is not positive when the view cannot measure a row; the font height plus 2
    // then serves as an estimate.
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : m_list->fontMetrics().height() + 2;
    // The 6 covers the style sheet's padding of 2 above and 3 below and its border of 1. With 20
    // suggestions, rows 18 high and no frame, the height is 12 * 18 + 6 = 222.
    m_list->setFixedHeight(rows * rowHeight + 2 * m_list->frameWidth() + 6);
    m_list->clearSelection();
    m_list->show();
}

QStringList PMBrowserWindowSearchFieldEditor::suggestions() const
{
    return m_model->stringList();
}

// ---------------------------------------------------------------------------
// PMBrowserWindowController

PMBrowserWindowController::PMBrowserWindowController(QObject* parent) : QObject(parent) {}

PMBrowserWindowController::~PMBrowserWindowController()
{
    // The window is created without being given a parent, so the controller has to delete it. The
    // pointer is empty if the window was released on closing.
    if (m_window)
        delete m_window.data();
}

QSize PMBrowserWindowController::windowDefaultContentSizeForScreen(QScreen*) const
{
    return {800, 600};
}

QSet<QString> PMBrowserWindowController::acceptableFileURLExtensions() const
{
    return {QStringLiteral("htm"), QStringLiteral("html")};
}

QSet<QString> PMBrowserWindowController::acceptableExternalURLSchemes() const
{
    return {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
}

QString PMBrowserWindowController::findPasteboardString()
{
    return gFindPasteboard;
}

void PMBrowserWindowController::setFindPasteboardString(const QString& text)
{
    gFindPasteboard = text;
}

QString PMBrowserWindowController::frameSaveKey() const
{
    // Depends on m_title, so buildWindow has to set the title before it reads the saved frame.
    // Saving and restoring both use this key; a window of the same class with another title keeps
    // a frame of its own.
    return QStringLiteral("NSWindow Frame %1: %2").arg(className(), m_title);
}

bool PMBrowserWindowController::showHTMLContent(const QString& html, const QUrl& fromURL, const QString& windowTitle)
{
    // Filling comes before showing, so a new window appears with its page, size and position in
    // place. With nothing to show, no window is built or raised.
    if (!populateWithHTMLContent(html, fromURL, windowTitle))
        return false;
    if (!m_window)
        return false;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

bool PMBrowserWindowController::populateWithHTMLContent(const QString& html, const QUrl& fromURL, const QString& windowTitle)
{
    // Either argument alone is enough. Given HTML is shown as it is, with the address as its base;
    // without HTML the address itself is loaded.
    if (html.isEmpty() && fromURL.isEmpty())
        return false;
    // An existing window is reused with the title it was built with; windowTitle counts only when
    // a window is built here.
    if (!m_window || !m_webView)
        buildWindow(windowTitle);
    enableSpinner(true);
    if (!html.isEmpty()) {
        // A page set as text is not loaded from an address by the view, so its base is remembered
        // here for resolving the links clicked in it.
        m_baseURL = fromURL;
        // Pages visited before belong to the earlier content, so Back should not lead to them.
        m_webView->clearHistory();
        m_webView->document()->setBaseUrl(fromURL);
        m_webView->setHtml(html);
    } else {
        m_baseURL = QUrl();
        // Without the block, setSource would emit sourceChanged, and the three calls below would
        // run twice for one page.
        const QSignalBlocker block(m_webView);
        m_webView->setSource(fromURL);
    }
    updateNavigator();
    didCommitLoad();
    didFinishLoad();
    return true;
}

void PMBrowserWindowController::buildWindow(const QString& windowTitle)
{
    // Set first because the key of the saved frame is made from it.
    m_title = windowTitle;
    QScreen* screen = preferredScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? visibleFrameWithExtraDockSpacing(screen) : QRect(0, 0, 1280, 800);
    // On a screen smaller than the wanted size the window shrinks to the visible area. The minimum
    // is bounded the same way, or it would force the window back over the edge.
    const QSize contentSize = windowDefaultContentSizeForScreen(screen).boundedTo(visible.size());
    const QSize minimumSize = windowMinimumContentSize().boundedTo(visible.size());

    m_window = new PMBrowserWindow(this);
    m_window->setWindowTitle(windowTitle);
    m_window->setMinimumSize(minimumSize);
    m_window->resize(contentSize);
    // Puts the window on the chosen screen first; the saved frame or the centring at the end gives
    // it its final place.
    m_window->move(visible.topLeft());

    m_contentView = new QWidget(m_window);
    m_contentView->setObjectName(QStringLiteral("PMBrowserWindowContentView"));
    auto* column = new QVBoxLayout(m_contentView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_webView = new PMBrowserWebView(this, m_contentView);
    column->addWidget(m_webView, 1);
    m_window->setCentralWidget(m_contentView);

    QObject::connect(m_webView, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // The view's own source is the base when it has one, otherwise the address remembered for
        // pages set as text. With a base ending in help/index.html, the link topics/a.html becomes
        // help/topics/a.html. Without a usable base the link is passed on as it is.
        const QUrl base = m_webView && m_webView->source().isValid() && !m_webView->source().isEmpty() ? m_webView->source() : m_baseURL;
        decidePolicyForNavigation(base.isValid() && !base.isEmpty() ? base.resolved(link) : link);
    });
    // Back and forward load through the view itself.
    QObject::connect(m_webView, &QTextBrowser::sourceChanged, this, [this](const QUrl&) {
        updateNavigator();
        didCommitLoad();
        didFinishLoad();
    });
    QObject::connect(m_webView, &QTextBrowser::backwardAvailable, this, [this](bool) { updateNavigator(); });
    QObject::connect(m_webView, &QTextBrowser::forwardAvailable, this, [this](bool) { updateNavigator(); });

    // Needs the web view to exist already, because building the toolbar ends by reading the view's
    // history for the buttons.
    if (allowsToolbarNavigation())
        buildToolbar(windowTitle);

    bool restored = false;
    if (windowSavesFrame()) {
        setFrameAutosaveName(m_window, QStringLiteral("%1: %2").arg(className(), windowTitle));
        // Four numbers separated by blanks, as saveFrame writes them: "100 80 800 600" is x, y,
        // width and height. A missing entry splits into no parts and is passed over.
        const QStringList saved = platform::UserDefaults::standard().stringForKey(frameSaveKey()).split(u' ', Qt::SkipEmptyParts);
        if (saved.size() == 4) {
            const QRect frame(saved[0].toInt(), saved[1].toInt(), saved[2].toInt(), saved[3].toInt());
            // A frame below the minimum size is refused. This also catches a damaged entry, since
            // toInt returns 0 for text that is not a number, and the window is then centred.
            if (frame.width() >= minimumSize.width() && frame.height() >= minimumSize.height()) {
                m_window->setGeometry(frame);
                restored = true;
            }
        }
    }
    if (!restored)
        center(m_window);
}

void PMBrowserWindowController::buildToolbar(const QString& windowTitle)
{
    auto* toolbar = new QToolBar(m_window);
    // The name tells toolbars of different make-up apart: class and title, then a suffix for a
    // separate title and one for search.
    QString identifier = QStringLiteral("%1: %2 Toolbar").arg(className(), windowTitle);
    if (!hidesTitle())
        identifier += QStringLiteral(" (Separate Title)");
    if (allowsSearch())
        identifier += QStringLiteral(" (Search)");
    toolbar->setObjectName(identifier);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The toolbar's own show and hide action is hidden, so that no menu can offer it.
    toolbar->toggleViewAction()->setVisible(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_navigator = new QWidget(toolbar);
    m_navigator->setObjectName(QStringLiteral("Navigate"));
    m_navigator->setToolTip(localized("Back/Forward"));
    auto* pair = new QHBoxLayout(m_navigator);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    m_backButton = new QToolButton(m_navigator);
    m_backButton->setIcon(themedIcon("go-previous", QStyle::SP_ArrowBack));
    m_backButton->setToolTip(localized("Back"));
    // navigate reads this number from its sender to tell the two buttons apart: 0 goes back, 1
    // goes forward.
    m_backButton->setProperty("segment", 0);
    m_backButton->setAutoRaise(true);
    m_forwardButton = new QToolButton(m_navigator);
    m_forwardButton->setIcon(themedIcon("go-next", QStyle::SP_ArrowForward));
    m_forwardButton->setToolTip(localized("Forward"));
    m_forwardButton->setProperty("segment", 1);
    m_forwardButton->setAutoRaise(true);
    pair->addWidget(m_backButton);
    pair->addWidget(m_forwardButton);
    QObject::connect(m_backButton, &QToolButton::clicked, this, [this] { navigate(m_backButton); });
    QObject::connect(m_forwardButton, &QToolButton::clicked, this, [this] { navigate(m_forwardButton); });
    toolbar->addWidget(m_navigator);

    if (hidesTitle()) {
        // This spacer pushes the title away from the buttons. When search is allowed a second one
        // follows the title, and the two share the free width, leaving the title between them.
        auto* spacer = new QWidget(toolbar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(spacer);
        auto* title = new QWidget(toolbar);
        title->setObjectName(QStringLiteral("Title"));
        auto* row = new QHBoxLayout(title);
        row->setContentsMargins(toolbarTitlePaddingLeft(), 0, toolbarTitlePaddingRight(), 0);
        auto* icon = new QLabel(title);
        // Without an icon of its own the title shows the application's.
        const QIcon image = toolbarTitleIcon.isNull() ? QApplication::windowIcon() : toolbarTitleIcon;
        icon->setPixmap(image.pixmap(16, 16));
        auto* text = new QLabel(windowTitle.isEmpty() ? QCoreApplication::applicationName() : windowTitle, title);
        row->addWidget(icon);
        row->addWidget(text);
        toolbar->addWidget(title);
    }
    if (allowsSearch()) {
        auto* spacer = new QWidget(toolbar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolbar->addWidget(spacer);
        auto* search = new QToolButton(toolbar);
        search->setObjectName(QStringLiteral("Search"));
        search->setIcon(magnifierIcon(search->palette().color(QPalette::ButtonText)));
        search->setToolTip(localized("Find..."));
        search->setText(localized("Find..."));
        search->setAutoRaise(true);
        QObject::connect(search, &QToolButton::clicked, this, [this] { toggleSearchField(); });
        toolbar->addWidget(search);
    }
    m_window->addToolBar(Qt::TopToolBarArea, toolbar);
    // A new view has no history yet, so this starts both buttons off disabled.
    updateNavigator();
}

// Copies the view's history state to the buttons. Loads with blocked signals have to call it
// themselves, because the view's own notices about back and forward do not get through then.
// Before the toolbar exists, or when there is none, it does nothing.
void PMBrowserWindowController::updateNavigator()
{
    if (m_backButton)
        m_backButton->setEnabled(m_webView && m_webView->isBackwardAvailable());
    if (m_forwardButton)
        m_forwardButton->setEnabled(m_webView && m_webView->isForwardAvailable());
}

void PMBrowserWindowController::enableSpinner(bool flag)
{
    if (flag) {
        // At most one spinner exists: a second request while one is showing is ignored, so a
        // single didFinishLoad is enough to remove it.
        if (m_spinner || !displaysSpinnerWhileLoading() || !m_webView)
            return;
        m_spinner = new QProgressBar(m_webView);
        // An empty range turns the progress bar into a busy indicator without a percentage.
        m_spinner->setRange(0, 0);
        m_spinner->setTextVisible(false);
        m_spinner->setFixedSize(64, 8);
        // Centred once, at creation: in a view of 800 by 600 it sits at (368, 296).
        m_spinner->move((m_webView->width() - m_spinner->width()) / 2, (m_webView->height() - m_spinner->height()) / 2);
        m_spinner->show();
    } else if (m_spinner) {
        m_spinner->hide();
        m_spinner->deleteLater();
        // Cleared at once although the widget is deleted later, so the next load can make a new
        // spinner straight away.
        m_spinner = nullptr;
    }
}

void PMBrowserWindowController::didFinishLoad()
{
    // The counterpart of enableSpinner(true): each load path calls it last, or the spinner would
    // stay over the page.
    enableSpinner(false);
}

void PMBrowserWindowController::zoomIn(QObject*)
{
    if (m_webView)
        m_webView->makeTextLarger();
}

void PMBrowserWindowController::zoomOut(QObject*)
{
    if (m_webView)
        m_webView->makeTextSmaller();
}

void PMBrowserWindowController::showSearchField(bool flag)
{
    if (!m_contentView || !m_webView)
        return;
    // Relies on buildWindow giving the content view a vertical box layout; another kind of layout
    // there would make this cast invalid.
    auto* column = static_cast<QVBoxLayout*>(m_contentView->layout());
    if (flag) {
        if (!allowsSearch())
            return;
        // The bar is built when first needed and again after each closing. If it is already open,
        // the call just moves the focus to the field and selects its text.
        if (!m_searchContainer) {
            m_searchContainer = new PMBrowserWindowSearchContainer(m_contentView);
            auto* row = new QHBoxLayout(m_searchContainer);
            row->setContentsMargins(4, 2, 4, 3);
            row->setSpacing(6);
            m_searchField = new QLineEdit(m_searchContainer);
            m_searchField->setObjectName(QStringLiteral("PMBrowserWindowSearchField"));
            m_searchField->setPlaceholderText(localized("Search"));
            m_searchField->setClearButtonEnabled(true);
            // Set before textEdited is connected, and that signal reports typing rather than
            // setText anyway, so the carried-over text does not open the suggestions.
            m_searchField->setText(findPasteboardString());
            auto* done = new QPushButton(localized("Done"), m_searchContainer);
            done->setObjectName(QStringLiteral("Done"));
            done->setAutoDefault(false);
            row->addWidget(m_searchField, 1);
            row->addWidget(done);
            // The editor belongs to the field and disappears with it, while its list goes into the
            // content view so that it can stand in the column below the bar.
            m_searchFieldEditor = new PMBrowserWindowSearchFieldEditor(this, m_searchField, m_contentView);
            QObject::connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
                setFindPasteboardString(text);
                if (m_searchFieldEditor)
                    m_searchFieldEditor->complete();
            });
            QObject::connect(m_searchField, &QLineEdit::returnPressed, this, [this] { performSearch(m_searchField); });
            QObject::connect(done, &QPushButton::clicked, this, [this] { toggleSearchField(); });
            // Escape in the bar (the Done button's key) hides it.
            auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_searchContainer, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            QObject::connect(escape, &QShortcut::activated, this, [this] { showSearchField(false); });
            // Each insertion takes the place of the view and pushes it down: the bar goes to 0 and
            // the view to 1, then the list to 1 and the view to 2. The order is bar, suggestions,
            // page.
            column->insertWidget(column->indexOf(m_webView), m_searchContainer);
            column->insertWidget(column->indexOf(m_webView), m_searchFieldEditor->list());
            m_searchContainer->show();
        }
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        m_searchField->selectAll();
    } else if (m_searchContainer) {
        if (m_searchFieldEditor && m_searchFieldEditor->list()) {
            // The list is taken out and hidden now, because its deletion waits for the editor,
            // which goes with the bar.
            column->removeWidget(m_searchFieldEditor->list());
            m_searchFieldEditor->list()->hide();
        }
        column->removeWidget(m_searchContainer);
        m_searchContainer->hide();
        // Deferred because this can run from the Done button's click or the bar's Escape shortcut,
        // whose sender is a child of the bar and still busy with its signal.
        m_searchContainer->deleteLater();
        // The pointers are cleared at once, since an empty m_searchContainer is what marks the bar
        // as closed; the next opening then builds a new one.
        m_searchContainer = nullptr;
        m_searchField = nullptr;
        m_searchFieldEditor = nullptr;
        m_webView->setFocus(Qt::OtherFocusReason);
    }
}

void PMBrowserWindowController::toggleSearchField(QObject*)
{
    // The container's presence is the state, so no separate flag has to be kept in step.
    showSearchField(!m_searchContainer);
}

bool PMBrowserWindowController::findInPage(const QString& text, bool backwards)
{
    if (!m_webView || text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // Searches from the cursor, and a match becomes the selection, so repeating the call moves on
    // to the next match in the chosen direction.
    if (m_webView->find(text, flags))
        return true;
    // Wrap around: from the other end of the page once more.
    const QTextCursor saved = m_webView->textCursor();
    QTextCursor cursor(m_webView->document());
    // Covers a match lying behind the starting point: if the word stands only above the cursor,
    // the forward search fails first and then succeeds from the start of the page.
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    m_webView->setTextCursor(cursor);
    if (m_webView->find(text, flags))
        return true;
    // A failed search leaves the reader's cursor and selection where they were.
    m_webView->setTextCursor(saved);
    return false;
}

void PMBrowserWindowController::performSearch(QObject*)
{
    const QString text = m_searchField ? m_searchField->text() : QString();
    // Beeps for a closed bar, an empty field and a text that is not in the page alike.
    if (!allowsSearch() || text.isEmpty() || !findInPage(text, false))
        platform::beep();
}

void PMBrowserWindowController::performTextFinderAction(QObject* sender)
{
    // Tag 1, opening the search bar, is assumed when the sender is not a menu action or its tag is
    // 0.
    qint64 tag = 1;
    if (auto* item = qobject_cast<QAction*>(sender); item && platform::menuItemTag(item) != 0)
        tag = platform::menuItemTag(item);
    performTextFinderActionWithTag(tag);
}

void PMBrowserWindowController::performTextFinderActionWithTag(qint64 tag)
{
    // Tag 1 opens the bar, 2 finds the shared search text forwards and 3 backwards. Tags 2 and 3
    // work without an open bar. Another tag, or a step that cannot be done, ends in the beep
    // below.
    if (tag == 1 && allowsSearch() && m_webView) {
        showSearchField(true);
        return;
    }
    if ((tag == 2 || tag == 3) && allowsSearch() && !findPasteboardString().isEmpty() && findInPage(findPasteboardString(), tag == 3))
        return;
    platform::beep();
}

void PMBrowserWindowController::navigate(QObject* sender)
{
    if (!m_webView)
        return;
    // A sender without the segment property reads as 0 and goes back, as does a null sender;
    // forward has to be asked for with 1.
    if (sender && sender->property("segment").toInt() == 1)
        m_webView->forward();
    else
        m_webView->backward();
}

bool PMBrowserWindowController::respondsToAction(const QString& action) const
{
    // Has to match the names performAction handles: a name missing here is denied, and one listed
    // here without a branch there would be accepted and do nothing.
    static const QSet<QString> actions = {
        QStringLiteral("performTextFinderAction"), QStringLiteral("zoomIn"), QStringLiteral("zoomOut"),
        QStringLiteral("increaseScale"), QStringLiteral("decreaseScale"), QStringLiteral("print"),
        QStringLiteral("navigate"), QStringLiteral("toggleSearchField"), QStringLiteral("performSearch"),
    };
    return actions.contains(action);
}

void PMBrowserWindowController::performAction(const QString& action, QObject* sender)
{
    // The scale names are second names for the two zoom steps. A name without a branch is ignored
    // silently.
    if (action == QLatin1String("performTextFinderAction"))
        performTextFinderAction(sender);
    else if (action == QLatin1String("zoomIn") || action == QLatin1String("increaseScale"))
        zoomIn(sender);
    else if (action == QLatin1String("zoomOut") || action == QLatin1String("decreaseScale"))
        zoomOut(sender);
    else if (action == QLatin1String("print"))
        print(sender);
    else if (action == QLatin1String("navigate"))
        navigate(sender);
    else if (action == QLatin1String("toggleSearchField"))
        toggleSearchField(sender);
    else if (action == QLatin1String("performSearch"))
        performSearch(sender);
}

bool PMBrowserWindowController::validateMenuItem(QAction* item)
{
    const QString action = platform::menuItemAction(item);
    if (action == QLatin1String("performTextFinderAction")) {
        const qint64 tag = platform::menuItemTag(item);
        // Finding next or previous needs a shared search text, while opening the bar can start
        // without one.
        return (allowsSearch() && tag == 1) || ((tag == 2 || tag == 3) && !findPasteboardString().isEmpty());
    }
    // Asks the same limit tests that guard the zoom itself, so the item greys out once another
    // step would have no effect.
    if (action == QLatin1String("zoomIn") || action == QLatin1String("increaseScale"))
        return m_webView && m_webView->canMakeTextLarger();
    if (action == QLatin1String("zoomOut") || action == QLatin1String("decreaseScale"))
        return m_webView && m_webView->canMakeTextSmaller();
    // Actions without a condition of their own stay enabled.
    return true;
}

void PMBrowserWindowController::print(QObject*)
{
    if (!m_webView)
        return;
    QPrinter printer;
    printer.setDocName(m_title);
    // The dialog writes the user's choices into the printer object, so the same object has to be
    // used for printing; cancelling prints nothing.
    QPrintDialog dialog(&printer, m_window);
    if (dialog.exec() == QDialog::Accepted)
        m_webView->print(&printer);
}

PMBrowserWindowController::NavigationPolicy PMBrowserWindowController::policyForNavigationToURL(const QUrl& url) const
{
    if (url.isLocalFile()) {
        // The suffix comes from the path alone, so page.html#part is judged by "html" and links to
        // a place within a page pass.
        const QString suffix = QFileInfo(url.toLocalFile()).suffix();
        if (acceptableFileURLExtensions().contains(suffix) && acceptsFileURL(url))
            return NavigationPolicy::Load;
        // A local file that fails either test stops here and is not handed to the desktop to open.
        return NavigationPolicy::Ignore;
    }
    // Web and mail links, and an empty page, are the user's default applications' business.
    if (acceptableExternalURLSchemes().contains(url.scheme()) || url.toString() == QLatin1String("about:blank"))
        return NavigationPolicy::OpenExternally;
    // Schemes outside the list lead nowhere.
    return NavigationPolicy::Ignore;
}

void PMBrowserWindowController::decidePolicyForNavigation(const QUrl& url)
{
    // The first word goes to this hook: when it returns true the link counts as dealt with, and
    // neither the policy nor the view sees it.
    if (handleNavigationToURL(url))
        return;
    switch (policyForNavigationToURL(url)) {
    case NavigationPolicy::Load:
        if (!m_webView)
            return;
        enableSpinner(true);
        {
            // The block ends with these braces, before the follow-up steps, which replace what the
            // sourceChanged handler would have done.
            const QSignalBlocker block(m_webView);
            m_webView->setSource(url);
        }
        updateNavigator();
        didCommitLoad();
        didFinishLoad();
        break;
    case NavigationPolicy::OpenExternally:
        platform::openURLWithDefaultHandler(url);
        break;
    case NavigationPolicy::Ignore:
        break;
    }
}

void PMBrowserWindowController::saveFrame()
{
    // Skipping a hidden window matters while one is being built: its early moves and resizes would
    // otherwise overwrite the saved frame before it is read. Full screen and maximized sizes are
    // left out so that the last normal frame stays stored.
    if (!m_window || !windowSavesFrame() || !m_window->isVisible() || m_window->isFullScreen() || m_window->isMaximized())
        return;
    // The geometry without the window frame, matching the setGeometry that restores it; mixing in
    // the outer frame would shift the window at each opening.
    const QRect g = m_window->geometry();
    platform::UserDefaults::standard().setObject(
        platform::Value(QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())), frameSaveKey());
}

void PMBrowserWindowController::windowWillClose()
{
    // A window that is kept stays built with its page and is shown again by the next call.
    if (!releasesWindowWhenClosed())
        return;
    // Everything is built again for the next page.
    PMBrowserWindow* window = m_window;
    // These widgets live inside the window and go with it, so the pointers are cleared before the
    // deletion. The empty m_window and m_webView are what make populateWithHTMLContent build anew.
    m_webView = nullptr;
    m_navigator = nullptr;
    m_backButton = nullptr;
    m_forwardButton = nullptr;
    m_spinner = nullptr;
    m_searchField = nullptr;
    m_searchFieldEditor = nullptr;
    m_searchContainer = nullptr;
    m_contentView = nullptr;
    m_window = nullptr;
    if (window)
        window->deleteLater();
}
