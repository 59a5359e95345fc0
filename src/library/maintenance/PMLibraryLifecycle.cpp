#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMainControllerParts.h"

#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMScriptCommands.h"
#include "library/model/PMMainController.h"

#include "foundation/PMLog.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtGui/QGuiApplication>

PMLibraryLifecycle::PMLibraryLifecycle(QObject* parent) : QObject(parent) {}

PMLibraryLifecycle::~PMLibraryLifecycle() = default;

PMLibraryLifecycle& PMMainController::libraryLifecycle() const
{
    auto* self = const_cast<PMMainController*>(this); // the part is the controller's, whatever the constness
    if (!_parts->libraryLifecycle)
        _parts->libraryLifecycle = new PMLibraryLifecycle(self);
    return *_parts->libraryLifecycle;
}

void PMLibraryLifecycle::setListeningToRemoteControl(bool listening)
{
    if (_isListeningToRemoteControl == listening)
        return;
    _isListeningToRemoteControl = listening;
    if (_remoteControlListeningHook)
        _remoteControlListeningHook(listening);
}

void PMLibraryLifecycle::bringMainWindowToFront()
{
    if (_mainWindow.isNull())
        return;
    // Shown, raised and made active by the window layer: the library holds the window only.
    PMMaintenanceWindowDelegate& window = PMMainController::mainController().libraryUpkeep().maintenanceWindow();
    window.bringWindowToFront(window.mainWindow());
}

// ---------------------------------------------------------------------------------
// Start-up and becoming active

// Makes the scripting commands reachable on the session bus (no bus: nothing).
bool PMLibraryLifecycle::registerScriptingInterface()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    if (bus.objectRegisteredAt(QString::fromLatin1(PMScriptingObjectPath)))
        return true;
    // Owned by the controller, which lives as long as the program.
    auto* object = new PMScriptingInterface(&PMMainController::mainController());
    if (!bus.registerObject(QString::fromLatin1(PMScriptingObjectPath), object, QDBusConnection::ExportScriptableSlots)) {
        PMLog("cannot offer the scripting commands on the session bus: %@", bus.lastError().message());
        delete object;
        return false;
    }
    return true;
}

void PMLibraryLifecycle::reopen()
{
    auto& controller = PMMainController::mainController();
    PMMaintenanceWindowDelegate& window = controller.libraryUpkeep().maintenanceWindow();
    QWidget* front = window.frontVisibleWindow();
    // The desktop's own answer to a launch of a program that runs: its front window comes
    // forward.
    if (controller.applicationShouldHandleReopen(front != nullptr) && front)
        window.bringWindowToFront(front);
}

// The search for new files in the library folders is started on becoming active
// (`autoDetectAndIncludeNonLibraryFiles`, with the files kept in order).
void PMLibraryLifecycle::refreshFromDiskOnActivation()
{
    auto& controller = PMMainController::mainController();
    controller.updateCachedFileMetadataTagsForMovieRepresentations(nullptr);
    controller.autoDetectAndIncludeNonLibraryFiles();
}

// Follows the application's state from the end of start-up on.
void PMLibraryLifecycle::startObservingApplicationState()
{
    auto& controller = PMMainController::mainController();
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (isObservingApplicationState() || !application)
        return;
    setObservingApplicationState(true);
    // Qt reports every state (active, inactive, hidden, suspended); only the passages
    // into and out of the active state count, each once.
    auto follow = [this, &controller](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        if (active == isApplicationActive())
            return;
        setApplicationActive(active);
        if (active)
            controller.applicationDidBecomeActive();
        else
            controller.applicationDidResignActive();
    };
    connect(application, &QGuiApplication::applicationStateChanged, &controller, follow);
    // Start-up may end with the application already active: no change would tell.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        follow(Qt::ApplicationActive);
}

// ---------------------------------------------------------------------------------
// Windows and quit

// The application's windows, front to back.
QList<QWidget*> PMLibraryLifecycle::orderedWindows() const
{
    if (orderedWindowsOverride())
        return orderedWindowsOverride()();
    return PMMainController::mainController().libraryUpkeep().maintenanceWindow().orderedWindows();
}

// The quit sequence once for the program's end, whoever asks (the menu, a closing window,
// the session, a restart): once it has allowed the quit, later askers get that answer
// instead of a second save and a second run of the scripts.
bool PMLibraryLifecycle::approveTermination()
{
    if (terminationApproved() || approvingTermination())
        return terminationApproved();
    setApprovingTermination(true);
    setTerminationApproved(PMMainController::mainController().applicationShouldTerminate());
    setApprovingTermination(false);
    return terminationApproved();
}

void PMLibraryLifecycle::resetForTesting()
{
    _awaitsFirstPaint = false;
    _activationWorkAfterFirstPaint = false;
    _selectedLibraryItems = platform::Array::make();
}

void PMMainController::resetLibraryPartsForTesting()
{
    libraryLifecycle().resetForTesting();
    importController().resetForTesting();
}

const QPointer<QWidget>& PMMainController::openURLPanel() const
{
    return libraryLifecycle().openURLPanel();
}

const QPointer<QWidget>& PMMainController::openURLTextView() const
{
    return libraryLifecycle().openURLTextView();
}
