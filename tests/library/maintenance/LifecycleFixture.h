// The lifecycle tests' fixture: the real controller with a library folder of the test's
// own, fresh settings, and alerts answered by the test.
#pragma once

#include "library/model/PMCachedSettings.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/InterfaceFiles.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include "common/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace lifecycletest {

using platform::Value;

// Gives each test a controller put back to its starting state, an empty settings store and a
// temporary library folder, and takes both handler and controller state down again afterwards. The
// controller and the settings are shared by the whole process, so what SetUp does not reset would
// leak from one test into the next. Alerts raised by the controller land in m_alerts and are
// answered from the queue m_answers, which a test fills before the call that raises them.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PMMainController& c = mainController();
        c.resetForTesting();
        c.libraryLifecycle().setDidFinishLaunching(false);
        c.libraryLifecycle().setShouldTerminateWithoutQuitSequence(false);
        c.importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
        c.libraryLifecycle().setStartUpStepObserver(nullptr);
        // This has to come before "Library Path" is stored below, or the new path would be wiped
        // with the rest.
        for (const QString& key : defaults().persistentDomain()->keys())
            defaults().removeObjectForKey(key);
        m_library = testsupport::makeTempDir(QStringLiteral("library"));
        defaults().setObject(Value(m_library), QStringLiteral("Library Path"));
        // The alert is recorded and its answer taken before m_onAlert runs, so a hook that changes
        // m_answers affects the next alert and not this one. With an empty queue the answer is 0,
        // the first button.
        platform::setAlertHandler([this](const platform::Alert& alert) {
            m_alerts.append(alert);
            const int answer = m_answers.isEmpty() ? 0 : m_answers.takeFirst();
            if (m_onAlert)
                m_onAlert();
            return platform::AlertResponse{answer, false};
        });
    }
    void TearDown() override
    {
        // The handler holds a pointer to this fixture, so it must be gone before the fixture is.
        platform::setAlertHandler(nullptr);
        platform::registerInterfaceBuilder(QStringLiteral("MainWindow"), nullptr);
        delete mainController().mainWindow();
        mainController().libraryLifecycle().setStartUpStepObserver(nullptr);
        mainController().resetForTesting();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    QString indexPath() const { return m_library + QStringLiteral("/Pellis.library/Pellis.2.libraryindex"); }
    // A shell script that appends its name to the log file.
    static QString script(const QString& name, const QString& log, const QString& body = {})
    {
        const QString path = testsupport::makeTempDir() + QLatin1Char('/') + name;
        // The body runs before the echo, so a body that exits early leaves no line in the log. The
        // three-argument arg() fills its markers in one pass, so a percent sign in the body is not
        // replaced a second time.
        testsupport::writeFile(path, QStringLiteral("#!/bin/sh\n%1\necho %2 >> '%3'\n").arg(body, name, log).toUtf8());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Makes a record without creating a file: "a" gives /media/test/a.mov with the name "a".
    static PMMovieRepresentationOriginalPtr movie(const QString& name)
    {
        auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(QStringLiteral("/media/test/") + name + QStringLiteral(".mov"));
        m->userSettings()->setValue(QStringLiteral("Name"), name);
        return m;
    }

    QString m_library;
    QList<platform::Alert> m_alerts;
    QList<int> m_answers;
    // Runs while an alert counts as being up, for tests in which the world changes before the
    // answer comes back.
    std::function<void()> m_onAlert;
};

} // namespace lifecycletest
