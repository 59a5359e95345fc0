// The state of the program's life around the library: start-up and becoming active, the
// library index loaded and saved, the main window and what it opens, and the quit. Owned by
// the main controller (made on first use); the controller's start-up, save and quit
// operations read and set it here.
#pragma once

#include "platform/Queues.h"
#include "platform/Value.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QWidget;

class PMLibraryLifecycle : public QObject {
public:
    explicit PMLibraryLifecycle(QObject* parent = nullptr);
    ~PMLibraryLifecycle() override;

    // ---------------------------------------------------------------------------------
    // Start-up

    bool didFinishLaunching() const { return _didFinishLaunching; }
    void setDidFinishLaunching(bool finished) { _didFinishLaunching = finished; }
    // Set when start-up decided that this process must end without the quit sequence
    // (a second instance, no main window); the application then quits.
    bool shouldTerminateWithoutQuitSequence() const { return _shouldTerminateWithoutQuitSequence; }
    void setShouldTerminateWithoutQuitSequence(bool terminate) { _shouldTerminateWithoutQuitSequence = terminate; }
    // Tests and diagnostics: called with the name of each start-up step as it runs.
    const std::function<void(const QString& step)>& startUpStepObserver() const { return _startUpStepObserver; }
    void setStartUpStepObserver(std::function<void(const QString& step)> observer) { _startUpStepObserver = std::move(observer); }
    // What this copy was asked to open on its command line; a second copy hands them to
    // the first one before it ends.
    const QStringList& openRequestsFromCommandLine() const { return _openRequestsFromCommandLine; }
    void setOpenRequestsFromCommandLine(QStringList requests) { _openRequestsFromCommandLine = std::move(requests); }
    // The table of registered defaults, built from the settings as they are now.
    static platform::DictionaryPtr defaultSettingsTable();
    void registerDefaultSettings();
    void migrateSettings();
    // Makes the scripting commands reachable on the session bus (no bus: nothing).
    bool registerScriptingInterface();
    // A second copy hands what it was asked to open to the copy that runs.
    bool handOpenRequestsToRunningInstance(const QStringList& requests);
    // A good index's backup is written in the background while the library loads; the
    // program's end (and a test that reads the backup) waits for it here.
    static void waitForIndexBackup();
    // A second copy started without files asks the copy that runs to reopen; that copy
    // answers as the controller decides, or raises its front window.
    bool askRunningInstanceToReopen();
    void reopen();

    // ---------------------------------------------------------------------------------
    // Becoming active and inactive, as the desktop reports the application's state

    bool isObservingApplicationState() const { return _isObservingApplicationState; }
    void setObservingApplicationState(bool observing) { _isObservingApplicationState = observing; }
    bool isApplicationActive() const { return _isApplicationActive; }
    void setApplicationActive(bool active) { _isApplicationActive = active; }
    // From the start until the window's first paint, what becoming active looks at on disk
    // (metadata of every file, new files in the library folders) waits for that paint.
    bool awaitsFirstPaint() const { return _awaitsFirstPaint; }
    void setAwaitsFirstPaint(bool awaits) { _awaitsFirstPaint = awaits; }
    void setActivationWorkAfterFirstPaint(bool waiting) { _activationWorkAfterFirstPaint = waiting; }
    // Whether activation work waited for the first paint; it waits no longer.
    bool takeActivationWorkAfterFirstPaint() { return std::exchange(_activationWorkAfterFirstPaint, false); }
    // The remote control listens while the application is active. The device belongs to
    // playback; until it is there, the flag is the whole state and the hook (when set)
    // lets the device follow it.
    void setListeningToRemoteControl(bool listening);
    bool isListeningToRemoteControl() const { return _isListeningToRemoteControl; }
    void setRemoteControlListeningHook(std::function<void(bool listening)> hook) { _remoteControlListeningHook = std::move(hook); }
    // Follows the application's state from the end of start-up on.
    void startObservingApplicationState();
    // What changed on disk while the user was elsewhere: file metadata, new files.
    void refreshFromDiskOnActivation();

    // ---------------------------------------------------------------------------------
    // Library locations

    // Tests answer the open panel that chooses a library folder: the chosen folder (empty:
    // cancelled).
    const std::function<QString(const QString& explanation, const QString& suggestedPath)>& chooseLibraryPathOverride() const
    {
        return _chooseLibraryPathOverride;
    }
    void setChooseLibraryPathOverride(std::function<QString(const QString& explanation, const QString& suggestedPath)> chooser)
    {
        _chooseLibraryPathOverride = std::move(chooser);
    }
    // A folder of the library's settings folder, made when missing (once per library path).
    QString imageFolder(const QString& name);

    // ---------------------------------------------------------------------------------
    // The library index: loading and saving

    // The resource "Default" of type "libraryindex" (tests may point elsewhere). Until a
    // library was loaded there is nothing a save may write over the index.
    const QString& defaultLibraryResourcePath() const { return _defaultLibraryResourcePath; }
    bool libraryIsLoaded() const { return _libraryIsLoaded; }
    void setLibraryIsLoaded(bool loaded) { _libraryIsLoaded = loaded; }
    bool cleanUpCachedImages() const { return _cleanUpCachedImages; }
    void setCleanUpCachedImages(bool cleanUp) { _cleanUpCachedImages = cleanUp; }
    // The error of the last save that failed, and whether that save leaves the alert to
    // its caller (the quit offers to try again instead).
    const QString& lastSaveError() const { return _lastSaveError; }
    void setLastSaveError(QString error) { _lastSaveError = std::move(error); }
    bool callerReportsSaveFailure() const { return _callerReportsSaveFailure; }
    void setCallerReportsSaveFailure(bool reports) { _callerReportsSaveFailure = reports; }
    // Counts the index writes (tests, the log).
    int numberOfLibrarySaves() const { return _numberOfLibrarySaves; }
    void countLibrarySave() { ++_numberOfLibrarySaves; }
    // The coalesced saves, written behind the window one at a time in order, and what they
    // wrote, for the main thread to take.
    struct SavesBehindWindow {
        std::mutex lock;
        // The index's path and the error (empty when saved) of each, in order.
        std::vector<std::pair<QString, QString>> written;
        // Last, so that it goes first: a save being written ends before what it reports to.
        platform::SerialQueue queue{QStringLiteral("library saves")};
    };
    const std::shared_ptr<SavesBehindWindow>& savesBehindWindow();
    // The keys of the per-library settings the index keeps, in the order they are saved.
    static QStringList perLibrarySettingsKeys();
    // Whether a value read from an index may be stored under a per-library settings key.
    static bool isAcceptablePerLibrarySetting(const QString& key, const platform::Value& value);
    // Loading applies the index's per-library settings (only those keys, each checked);
    // saving writes them as they are now.
    void applyPerLibrarySettings(const platform::DictionaryPtr& settings);
    platform::DictionaryPtr perLibrarySettings() const;
    // Writes the library under a name of its own beside the index (else in the cache
    // folder); answers the copy's path, empty when nothing could be written.
    QString saveLibraryEmergencyCopy();

    // ---------------------------------------------------------------------------------
    // The main window and the windows in front of it

    // The main window built from the "MainWindow" interface file.
    const QPointer<QWidget>& mainWindow() const { return _mainWindow; }
    void setMainWindow(QPointer<QWidget> window) { _mainWindow = std::move(window); }
    // Shows the main window, raised and active (nothing without one).
    void bringMainWindowToFront();
    // Selecting is the library window's; without the window the selected items of the
    // source list are kept here.
    const platform::ArrayPtr& keptSelectedLibraryItems() const { return _selectedLibraryItems; }
    void setKeptSelectedLibraryItems(platform::ArrayPtr items) { _selectedLibraryItems = std::move(items); }
    // The application's windows, front to back (tests and the window layer answer).
    const std::function<QList<QWidget*>()>& orderedWindowsOverride() const { return _orderedWindowsOverride; }
    void setOrderedWindowsOverride(std::function<QList<QWidget*>()> windows) { _orderedWindowsOverride = std::move(windows); }
    QList<QWidget*> orderedWindows() const;
    // Files and URLs from the command line or another copy of the program, opened once
    // start-up has finished.
    void openRequests(const QStringList& requests, bool fromOtherProcess);
    // The Open URL window (interface file "URL") and its text view (a QPlainTextEdit).
    const QPointer<QWidget>& openURLPanel() const { return _openURLPanel; }
    void setOpenURLPanel(QPointer<QWidget> panel) { _openURLPanel = std::move(panel); }
    const QPointer<QWidget>& openURLTextView() const { return _openURLTextView; }
    void setOpenURLTextView(QPointer<QWidget> textView) { _openURLTextView = std::move(textView); }
    // A playback URL ("pellis://play/<parent>/<movie>/<seconds>"), lower-cased.
    static QString playbackURLString(const QString& host, const QString& parentID, const QString& movieID, long long seconds);

    // ---------------------------------------------------------------------------------
    // Quit

    // The quit sequence runs once for the program's end: once it has allowed the quit,
    // later askers get that answer; while it runs, askers get the answer so far.
    bool terminationApproved() const { return _terminationApproved; }
    void setTerminationApproved(bool approved) { _terminationApproved = approved; }
    bool approvingTermination() const { return _approvingTermination; }
    void setApprovingTermination(bool approving) { _approvingTermination = approving; }
    // Runs the quit sequence once; answers whether the application may end.
    bool approveTermination();
    // Set when the quit was asked for by the session or a signal, not by the user: nobody
    // may be there to answer an alert.
    bool quitRequestedBySession() const { return _quitRequestedBySession; }
    void setQuitRequestedBySession(bool bySession) { _quitRequestedBySession = bySession; }
    // Tests and diagnostics: called with the name of each quit step as it runs.
    const std::function<void(const QString& step)>& quitStepObserver() const { return _quitStepObserver; }
    void setQuitStepObserver(std::function<void(const QString& step)> observer) { _quitStepObserver = std::move(observer); }

    // Tests: a start-up whose window was never painted leaves no activation work waiting,
    // and no source-list selection is kept.
    void resetForTesting();

private:
    bool _didFinishLaunching = false;
    bool _shouldTerminateWithoutQuitSequence = false;
    std::function<void(const QString& step)> _startUpStepObserver;
    QStringList _openRequestsFromCommandLine;
    bool _isObservingApplicationState = false;
    bool _isApplicationActive = false;
    bool _awaitsFirstPaint = false;
    bool _activationWorkAfterFirstPaint = false;
    bool _isListeningToRemoteControl = false;
    std::function<void(bool listening)> _remoteControlListeningHook;
    std::function<QString(const QString& explanation, const QString& suggestedPath)> _chooseLibraryPathOverride;
    QString _defaultLibraryResourcePath = QStringLiteral(":/Default.libraryindex");
    bool _libraryIsLoaded = false;
    bool _cleanUpCachedImages = false;
    QString _lastSaveError;
    bool _callerReportsSaveFailure = false;
    int _numberOfLibrarySaves = 0;
    std::shared_ptr<SavesBehindWindow> _savesBehindWindow;
    QPointer<QWidget> _mainWindow;
    platform::ArrayPtr _selectedLibraryItems = platform::Array::make();
    std::function<QList<QWidget*>()> _orderedWindowsOverride;
    QPointer<QWidget> _openURLPanel;
    QPointer<QWidget> _openURLTextView;
    bool _terminationApproved = false;
    bool _approvingTermination = false;
    bool _quitRequestedBySession = false;
    std::function<void(const QString& step)> _quitStepObserver;
};
