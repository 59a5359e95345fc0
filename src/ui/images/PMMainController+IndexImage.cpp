// The main controller's share of the index image window: opening it for a record.
#include "foundation/PMLog.h"
#include "ui/images/PMIndexImageView.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/InterfaceFiles.h"
#include "platform/ResponderChain.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/library_window/PMLibraryWindowController.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>

// Opens the index image window for the menu item's record, else the only selected one.
void PMMainController::generateIndexImage(QObject* sender)
{
    // The window is built on the first request and reused afterwards. Loading with this controller
    // as owner is what fills indexImageWell.
    if (!libraryWindowController().indexImageWell()) {
        static bool registered = false;
        // The builder has to be registered under its name before the load below asks for that
        // name; once per process is enough.
        if (!registered) {
            registered = true;
            platform::registerInterfaceBuilder(QStringLiteral("IndexImage"), &PMIndexImageView::buildWindow);
        }
        // A successful load is not enough: everything below uses indexImageWell without testing it
        // again.
        if (!vintageStyleLoadNibNamed(QStringLiteral("IndexImage"), this) || !libraryWindowController().indexImageWell()) {
            PMLog("cannot load <IndexImage.nib>");
            platform::beep();
            return;
        }
    }
    // The menu item's record, else the only one selected; another sender (the window's own
    // commands) means the record shown.
    platform::Value record;
    // Stays false when the shown record is merely rebuilt, so its container ID is kept.
    bool chosen = false;
    if (auto* item = qobject_cast<QAction*>(sender)) {
        record = platform::menuItemRepresentedObject(item);
        // With no record on the item, a selection of exactly one stands in. Two selected records
        // leave the value null, and the request ends at the check below.
        if (record.isNull()) {
            const platform::ArrayPtr selected = cachedInfoMovieRepresentationsSorted(false);
            if (selected && selected->count() == 1)
                record = selected->at(0);
        }
        chosen = true;
    } else if (PMMovieRepresentationPrototype* shown = libraryWindowController().indexImageWell()->movieRepresentation()) {
        record = platform::Value(shown->sharedRecord());
    }
    PMMovieRepresentationPrototype* movie = PMMovie(record);
    // The title, sheet, container ID and file name are all set further down, so a refusal leaves
    // what the window shows untouched.
    if (!movie || !movie->canShowIndexImage()) {
        PMLog("cannot generate index image: %@", movie ? movie->description() : QStringLiteral("(none)"));
        platform::beep();
        return;
    }
    const QString name = movie->displayNameWithExtension(false);
    QWidget* window = libraryWindowController().indexImageWell()->window();
    window->setWindowTitle(QCoreApplication::translate("PMMainController", "Index Image: %1").arg(name));
    libraryWindowController().indexImageWell()->setMovieRepresentation(movie);
    if (chosen) {
        const PMLibraryContainerPtr parent = parentOfLibraryItem(record);
        libraryWindowController().indexImageWell()->setContainerID(parent ? parent->uniqueLibraryID() : QString());
    }
    // Untranslated, a movie named Alps gives the title "Index Image: Alps" and the file name "Alps
    // (Index)".
    libraryWindowController().indexImageWell()->setFilename(QCoreApplication::translate("PMMainController", "%1 (Index)").arg(name));
    window->show();
    window->raise();
    window->activateWindow();
}
