// The library's commands that open a window of their own or build a menu: the blacklist
// sheet (Library menu), the Open URL panel (File menu), and the "Move To" submenu of a
// movie's context menu. What they keep and do to the library is the library's
// (src/library/maintenance: +Inbox, +Open, +MoveToLibraryFolder).
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"

#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/InterfaceFiles.h"
#include "platform/ResponderChain.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

using platform::ArrayPtr;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

} // namespace

void PMMainController::showBlacklist()
{
    if (!libraryUpkeep().blacklistSheet()) {
        auto* sheet = new QDialog(mainWindow());
        sheet->setObjectName(QStringLiteral("Blacklist"));
        sheet->setWindowTitle(QCoreApplication::translate("PMMainController", "Blacklist"));
        sheet->resize(480, 320);
        auto* field = new QPlainTextEdit(sheet);
        field->setLineWrapMode(QPlainTextEdit::NoWrap);
        field->document()->setDocumentMargin(2);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, sheet);
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(field);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, [this, field] { blacklistOK(field->toPlainText()); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { blacklistCancel(); });
        libraryUpkeep().blacklistSheet() = sheet;
        libraryUpkeep().blacklistField() = field;
    }
    if (auto* field = qobject_cast<QPlainTextEdit*>(libraryUpkeep().blacklistField().data()))
        field->setPlainText(libraryUpkeep().blacklistText());
    updateBlacklistAttributes();
    libraryUpkeep().blacklistSheet()->show();
    libraryUpkeep().blacklistSheet()->raise();
}

// The Open URL window: interface file "URL", a text view, OK and Cancel.
void PMMainController::openURL(QObject*)
{
    if (!libraryLifecycle().openURLPanel()) {
        libraryLifecycle().setOpenURLPanel(platform::loadInterface(QStringLiteral("URL"), this));
        if (!libraryLifecycle().openURLPanel()) {
            PMLog("cannot load <URL.nib>");
            platform::beep();
            return;
        }
        if (!libraryLifecycle().openURLTextView())
            libraryLifecycle().setOpenURLTextView(libraryLifecycle().openURLPanel()->findChild<QPlainTextEdit*>());
    }
    if (!libraryLifecycle().openURLPanel()->isVisible()) {
        if (QWidget* screenWindow = libraryLifecycle().mainWindow() ? libraryLifecycle().mainWindow().data() : nullptr)
            libraryLifecycle().openURLPanel()->move(screenWindow->geometry().center() - libraryLifecycle().openURLPanel()->rect().center());
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(libraryLifecycle().openURLTextView().data()))
        text->clear();
    libraryLifecycle().openURLPanel()->show();
    libraryLifecycle().openURLPanel()->raise();
    libraryLifecycle().openURLPanel()->activateWindow();
}

void PMMainController::openURLCancel(QObject*)
{
    if (libraryLifecycle().openURLPanel())
        libraryLifecycle().openURLPanel()->hide();
}

void PMMainController::addMoveToLibraryFolderSubmenuForMovieRepresentations(const ArrayPtr& movies, QMenu* toMenu)
{
    if (!toMenu)
        return;
    const QList<PMLibraryUpkeep::MoveToLibraryFolderTarget> targets = libraryUpkeep().moveToLibraryFolderTargetsForMovieRepresentations(movies);
    if (targets.isEmpty())
        return;
    if (targets.constFirst().folder.isEmpty()) {
        // The same command as in the location menus, so that validation and the menu's
        // own dispatch treat it as one: it stops the move after the file in hand.
        platform::setMenuItemAction(toMenu->addAction(targets.constFirst().title), QStringLiteral("moveToLibraryFolder"), this);
        return;
    }
    auto* submenu = new QMenu(localized("Move To"), toMenu);
    for (const PMLibraryUpkeep::MoveToLibraryFolderTarget& target : targets) {
        // A folder's name is the user's: an "&" in it is no shortcut letter.
        QAction* action = submenu->addAction(QIcon::fromTheme(QStringLiteral("folder")), platform::escapedMenuTitle(target.title));
        const QString folder = target.folder;
        const ArrayPtr items = target.items;
        // A handler item: validated like every other item of the menu, never a bare signal.
        platform::setMenuItemHandler(action, [this, folder, items](QAction*) { moveToLibraryFolder(folder, items); });
    }
    QAction* item = toMenu->addAction(localized("Move to Library Folder"));
    item->setMenu(submenu);
}
