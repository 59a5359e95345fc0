// The library window's answers to the library's upkeep about windows and panels: the main
// window and the others shown, the blacklist sheet's field, the Open URL panel (its
// builder for the interface file "URL"), the open and save panels, the first paint. The
// library holds these widgets only as pointers (PMLibraryLifecycle, PMLibraryUpkeep); what
// is done with them is here.
#include "ui/commands/PMLibraryWindowCalls.h"

#include "images/PMMovieRepresentationImageLoader.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMMainController.h"
#include "platform/InterfaceFiles.h"
#include "platform/OpenPanel.h"
#include "ui/library_window/PMGroupView.h"
#include "ui/library_window/PMInboxPopover.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "ui/library_window/PMMainWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>

namespace {

// Calls the function once after the widget's first paint, as soon as the image loader has
// no picture left to load or search for (the first screen's pictures are in), and a second
// after that paint at the latest. The loader tells nothing when it runs dry: it is asked on
// each turn of a short timer.
class FirstScreenWatcher : public QObject {
public:
    FirstScreenWatcher(QWidget* widget, std::function<void()> then) : QObject(widget), m_then(std::move(then))
    {
        m_poll.setInterval(10);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            // The screen is whole once no picture is still loading or on its way, and the
            // grid has painted the tiles of those that came.
            PMMovieRepresentationImageLoader& loader = PMMovieRepresentationImageLoader::defaultLoader();
            const auto* window = qobject_cast<PMMainWindow*>(parent());
            const PMGroupView* grid = window ? window->groupView() : nullptr;
            if (m_sincePaint.elapsed() < 1000 && (loader.isLoadingPictures() || (grid && grid->arrivedPicturesAwaitPaint())))
                return;
            m_poll.stop();
            std::function<void()> then = std::move(m_then);
            m_then = nullptr;
            deleteLater();
            then();
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_then && !m_poll.isActive()) {
            m_sincePaint.start();
            m_poll.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_then;
    QTimer m_poll;
    QElapsedTimer m_sincePaint;
};

} // namespace

QWidget* PMLibraryWindowCalls::makeOpenURLPanel(QObject* owner)
{
    auto* panel = new QDialog;
    panel->setWindowTitle(QCoreApplication::translate("PMMainController", "Open URL"));
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(new QLabel(QCoreApplication::translate("PMMainController", "Enter one URL per line:"), panel));
    auto* text = new QPlainTextEdit(panel);
    text->setObjectName(QStringLiteral("openURLTextView"));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, panel);
    layout->addWidget(buttons);
    auto* controller = qobject_cast<PMMainController*>(owner);
    if (controller) {
        QObject::connect(buttons, &QDialogButtonBox::accepted, controller, [controller, buttons] { controller->openURLOK(buttons); });
        QObject::connect(buttons, &QDialogButtonBox::rejected, controller, [controller, buttons] { controller->openURLCancel(buttons); });
        controller->libraryLifecycle().setOpenURLTextView(text);
    }
    panel->resize(480, 240);
    return panel;
}

bool PMLibraryWindowCalls::isRunningModal()
{
    return QApplication::activeModalWidget() != nullptr;
}

QWidget* PMLibraryWindowCalls::mainWindow()
{
    return _controller.libraryLifecycle().mainWindow().data();
}

bool PMLibraryWindowCalls::showInboxPopover(const platform::ArrayPtr& proxies)
{
    auto* window = qobject_cast<PMMainWindow*>(mainWindow());
    if (!window || !window->groupView())
        return false;
    closeInboxPopover();
    PMLibraryWindowController& windowController = _controller.libraryWindowController();
    auto* popover = new PMInboxPopover(window, window->groupView()->parentWidget(), window->groupStatusField(), proxies);
    windowController.setInboxGroupView(popover->groupView());
    // The status field's button says what a second press applies to: it follows the selection.
    QObject::connect(popover->groupView(), &PMGroupView::selectionChanged, window, [this] { _controller.updateStatusFields(); });
    _controller.updateStatusFields();
    return true;
}

void PMLibraryWindowCalls::closeInboxPopover()
{
    PMLibraryWindowController& windowController = _controller.libraryWindowController();
    if (PMGroupView* grid = windowController.inboxGroupView()) {
        windowController.setInboxGroupView(nullptr);
        if (QWidget* popover = grid->parentWidget()) {
            popover->hide();
            popover->deleteLater();
        }
    }
    _controller.updateStatusFields();
}

platform::ArrayPtr PMLibraryWindowCalls::selectedInboxItems()
{
    PMGroupView* grid = _controller.libraryWindowController().inboxGroupView();
    return grid ? grid->selectedItems() : nullptr;
}

QPointer<QWidget> PMLibraryWindowCalls::loadInterface(const QString& name, QObject* owner)
{
    return platform::loadInterface(name, owner);
}

QList<QWidget*> PMLibraryWindowCalls::orderedWindows()
{
    QList<QWidget*> windows;
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible())
        windows.append(active);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget != active)
            windows.append(widget);
    return windows;
}

QWidget* PMLibraryWindowCalls::windowOf(QWidget* widget)
{
    return widget ? widget->window() : nullptr;
}

bool PMLibraryWindowCalls::isWindowVisible(QWidget* window)
{
    return window && window->isVisible();
}

QWidget* PMLibraryWindowCalls::frontVisibleWindow()
{
    for (QWidget* widget : orderedWindows()) {
        // Menus and tool tips are not windows the user could go back to.
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip && !widget->isMinimized())
            return widget;
    }
    return nullptr;
}

QString PMLibraryWindowCalls::windowTitle(QWidget* window)
{
    return window ? window->windowTitle() : QString();
}

void PMLibraryWindowCalls::bringWindowToFront(QWidget* window)
{
    if (!window)
        return;
    // A minimised window comes back as it was before (maximised stays maximised).
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void PMLibraryWindowCalls::hideWindow(QWidget* window)
{
    if (window)
        window->hide();
}

void PMLibraryWindowCalls::setWindowTitle(QWidget* window, const QString& title)
{
    if (window)
        window->setWindowTitle(title);
}

void PMLibraryWindowCalls::redrawWidget(QWidget* widget)
{
    if (widget)
        widget->update();
}

void PMLibraryWindowCalls::callAfterFirstScreen(QWidget* widget, std::function<void()> then)
{
    if (widget)
        widget->installEventFilter(new FirstScreenWatcher(widget, std::move(then)));
}

void PMLibraryWindowCalls::hideBlacklistSheet()
{
    if (_controller.libraryUpkeep().blacklistSheet() && _controller.libraryUpkeep().blacklistSheet()->isVisible())
        _controller.libraryUpkeep().blacklistSheet()->hide();
}

void PMLibraryWindowCalls::updateBlacklistFieldAttributes()
{
    auto* field = qobject_cast<QPlainTextEdit*>(_controller.libraryUpkeep().blacklistField().data());
    if (!field)
        return;
    // The palette's own text colour, so that the list reads in light and dark appearances.
    QFont font = field->font();
    font.setPointSizeF(12);
    field->setFont(font);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    field->setPalette(palette);
}

void PMLibraryWindowCalls::showBlacklistText()
{
    if (auto* field = qobject_cast<QPlainTextEdit*>(_controller.libraryUpkeep().blacklistField().data())) {
        field->setPlainText(_controller.libraryUpkeep().blacklistText());
        _controller.updateBlacklistAttributes();
    }
}

void PMLibraryWindowCalls::hideOpenURLPanel()
{
    if (_controller.libraryLifecycle().openURLPanel())
        _controller.libraryLifecycle().openURLPanel()->hide();
}

QString PMLibraryWindowCalls::openURLPanelText()
{
    const auto* text = qobject_cast<QPlainTextEdit*>(_controller.libraryLifecycle().openURLTextView().data());
    return text ? text->toPlainText() : QString();
}

QList<QUrl> PMLibraryWindowCalls::chooseFilesAndFolders(const QString& word, const QStringList& starts)
{
    const std::unique_ptr<QFileDialog> dialog(platform::makeFilesAndFoldersPanel(_controller.libraryLifecycle().mainWindow(), word, word));
    platform::prepareMediaPanel(dialog.get(), starts);
    if (dialog->exec() == QDialog::Accepted)
        return dialog->selectedUrls();
    return {};
}

QString PMLibraryWindowCalls::chooseLibraryFolder(const QString& title, const QString& explanation, const QString& suggestedPath)
{
    const std::unique_ptr<QFileDialog> panel(platform::makeFolderPanel(nullptr, title, title, explanation, suggestedPath));
    if (panel->exec() != QDialog::Accepted)
        return {};
    return panel->selectedFiles().value(0);
}

QString PMLibraryWindowCalls::chooseExportCSVPath(const QString& title, const QString& proposed)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    // The dialog adds the suffix itself, before it asks whether to replace a file of that
    // name: one added afterwards would replace an existing file unasked.
    QFileDialog dialog(_controller.mainWindow(), title, QString(), QStringLiteral("CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(proposed + QStringLiteral(".csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().constFirst();
    return {};
}
