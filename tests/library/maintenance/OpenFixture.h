// The opening tests' fixture: a library of two folders (F holds Mountain and Night, G is
// empty) in a library folder of the test's own, alerts answered by the test, and the
// choices of a movie that the player is handed, recorded.
#pragma once

#include "library/model/ModelFixture.h"
#include "library/model/PMInfoPanelState.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "foundation/PMFunctions.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/InterfaceFiles.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

#include <memory>

namespace opentest {

using platform::Array;
using platform::Value;

// Gives a test a small library on the shared main controller and takes back whatever the test hung
// on it. SetUp clears the defaults, points the library at a temporary folder and builds the two
// containers; TearDown removes overrides, pending calls and windows before the base class
// finishes. Alerts land in m_alerts and are answered with m_alertAnswer. choose() stands in for
// the player: it notes its arguments in m_choices and makes the movie the current one, but SetUp
// does not install it, so a test has to hand it over itself.
struct Choice {
    Value movie;
    bool changeSelection = false;
    bool startPlaying = false;
    bool byContinuing = false;
};

class OpenFixture : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        PMMainController& c = mainController();
        // Removes every key of the persistent domain, so it has to run before the library path is
        // stored, or that path would go too.
        for (const QString& key : platform::UserDefaults::standard().persistentDomain()->keys())
            platform::UserDefaults::standard().removeObjectForKey(key);
        m_library = testsupport::makeTempDir(QStringLiteral("library"));
        setDefault(QStringLiteral("Library Path"), m_library);
        c.libraryLifecycle().setDidFinishLaunching(true);
        c.libraryLifecycle().setKeptSelectedLibraryItems(Array::make());
        // The handler reads m_alertAnswer when an alert comes up, so a test can change the answer
        // between two alerts. It captures this fixture and must be taken off again in TearDown.
        platform::setAlertHandler([this](const platform::Alert& alert) {
            m_alerts.append(alert);
            return platform::AlertResponse{m_alertAnswer, false};
        });
        m_m = movie(QStringLiteral("Mountain"), 100);
        m_n = movie(QStringLiteral("Night"), 50);
        m_f = folder(QStringLiteral("F"), {Value(m_m), Value(m_n)});
        m_g = folder(QStringLiteral("G"));
        library({Value(m_f), Value(m_g)});
    }
    void TearDown() override
    {
        PMMainController& c = mainController();
        // A delayed call still waiting on the controller would otherwise run during a later test.
        platform::cancelPreviousPerformRequests(&c);
        platform::setAlertHandler(nullptr);
        c.libraryLifecycle().setOrderedWindowsOverride(nullptr);
        c.importController().setChooseFilesOverride(nullptr);
        c.importController().setDropFileURLsForAdd(nullptr);
        c.infoPanelState().setInfoMovieRepresentations(nullptr);
        c.libraryLifecycle().setKeptSelectedLibraryItems(Array::make());
        // Deleting a null pointer does nothing, so a test that never opened the panel passes here
        // too.
        delete c.openURLPanel().data();
        delete c.mainWindow();
        platform::registerInterfaceBuilder(QStringLiteral("URL"), nullptr);
        c.libraryLifecycle().setDidFinishLaunching(false);
        ModelTest::TearDown();
    }
    QString url(const QString& host, const QString& parent, const QString& id, const QString& seconds) const
    {
        return QStringLiteral("pellis://%1/%2/%3/%4").arg(host, parent, id, seconds);
    }
    QString fID() const { return m_f->uniqueLibraryID(); }
    QString mID() const { return m_m->uniqueLibraryID(); }
    static Value position(const PMMovieRepresentationOriginalPtr& m)
    {
        return m->userSettings()->value(QStringLiteral("Last Playback: Position"));
    }
    // The player's answer to a choice: recorded, and the movie is the current one.
    bool choose(const Value& movie, bool changeSelection, bool startPlaying, bool byContinuing)
    {
        m_choices.append({movie, changeSelection, startPlaying, byContinuing});
        mainController().playingMovies().setCurrentMovieRepresentation(movie);
        return true;
    }
    static QStringList temporaryNames() { return names(mainController().temporaryStorage()->rawChildren()); }

    QString m_library;
    PMMovieRepresentationOriginalPtr m_m, m_n;
    PMLibraryContainerPtr m_f, m_g;
    QList<Choice> m_choices;
    QList<platform::Alert> m_alerts;
    // The index of the button pressed, the same for each alert until the test changes it.
    int m_alertAnswer = 0;
};

} // namespace opentest
