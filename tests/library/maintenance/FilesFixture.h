// A library on a temporary tree for the tests of deleting, organising, moving and finding
// files: the library folder, alerts answered from a queue (and recorded), and the settings
// these operations read cleared before each test.
#pragma once

#include "library/model/ModelFixture.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "common/TestMaintenanceWindow.h"

#include "library/maintenance/PMLibraryUpkeep.h"
#include "platform/Alert.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

// SetUp and TearDown bracket each test around the one main controller that c() returns, so state
// put there by a test has to be set again for the next one. A test queues replies in m_answers,
// runs an operation, then checks m_alerts and the files on disk.
class FilesTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        auto& defaults = platform::UserDefaults::standard();
        // The clearing has to come before "Library Path" is set below, or it would remove that
        // setting too.
        for (const QString& key : defaults.persistentDomain()->keys())
            defaults.removeObjectForKey(key);
        m_library = testsupport::makeTempDir(QStringLiteral("library"));
        m_outside = testsupport::makeTempDir(QStringLiteral("outside"));
        setDefault(QStringLiteral("Library Path"), m_library);
        c().libraryUpkeep().setMaintenanceWindowDelegate(nullptr);
        testsupport::testMaintenanceWindow(c()).isRunningModalHandler = [] { return false; };
        c().importController().setNumberOfRemainingItemsMovingToLibraryFolder(0);
        c().importController().setNonLibraryFilesCheckSuppressionLevel(0);
        c().libraryLifecycle().setLibraryIsLoaded(true);
        // The handler captures this fixture, so TearDown must take it away before the fixture is
        // destroyed.
        platform::setAlertHandler([this](const platform::Alert& alert) {
            m_alerts.append(alert);
            // Replies are used up from the front, and an empty queue answers 0: with 1 and 2
            // queued, three alerts get 1, 2 and 0.
            return platform::AlertResponse{m_answers.isEmpty() ? 0 : m_answers.takeFirst(), false};
        });
    }
    void TearDown() override
    {
        platform::setAlertHandler(nullptr);
        c().libraryUpkeep().setMaintenanceWindowDelegate(nullptr);
        c().libraryLifecycle().setLibraryIsLoaded(false);
        ModelTest::TearDown();
    }
    static PMMainController& c() { return mainController(); }
    static platform::Value v(const PMLibraryContainerPtr& x) { return platform::Value(x); }
    static platform::Value v(const PMMovieRepresentationOriginalPtr& x) { return platform::Value(x); }
    static platform::ArrayPtr items(std::initializer_list<platform::Value> values) { return platform::Array::make(values); }

    // A record of a real file (made with the content) named `name`.
    static PMMovieRepresentationOriginalPtr fileMovie(const QString& path, const QByteArray& content = "movie")
    {
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeFile(path, content);
        auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
        // Only the last suffix is dropped, so "a.b.mov" gives the name "a.b".
        m->userSettings()->setValue(QStringLiteral("Name"), QFileInfo(path).completeBaseName());
        return m;
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::Alert& a : m_alerts)
            titles << a.messageText;
        return titles;
    }
    // All regular files below the folder, relative to it, sorted.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList files;
        const QDir base(folder);
        // A std::function, captured by reference, lets the lambda call itself for subfolders.
        std::function<void(const QString&)> walk = [&](const QString& dir) {
            for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                // isDir() follows links, so files behind a linked folder are listed under the
                // link's own path, such as "loose/f000.mov".
                if (info.isDir())
                    walk(info.filePath());
                else
                    files << base.relativeFilePath(info.filePath());
            }
        };
        walk(folder);
        // Directory order is not relied on: callers compare the result with a fixed list.
        files.sort();
        return files;
    }

    QString m_library;
    QString m_outside;
    QList<platform::Alert> m_alerts;
    // Filled by the test before the operation that raises the alerts.
    QList<int> m_answers;
};
