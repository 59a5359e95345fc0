// The smart groups of a first start: the default library that the window layer embeds.
#include "library/maintenance/SmartGroupsFixture.h"
#include "common/TestSupport.h"

#include <QtCore/QDir>

namespace {

using namespace smartgroupstest;

// Starts from a home holding only an empty library folder, loads, then checks the log, the
// defaults and the groups before adding one movie.
TEST_F(SmartGroupsTest, AFirstStartOnAnEmptyHomeShowsTheDefaultLibrary)
{
    PMMainController& c = mainController();
    const QString home = testsupport::makeTempDir(QStringLiteral("home"));
    const QString libraryFolder = home + QStringLiteral("/Movies/Pellis Library");
    ASSERT_TRUE(QDir().mkpath(libraryFolder));
    setDefault(QStringLiteral("Library Path"), libraryFolder);
    // With this key cleared, the true value read after the load cannot be left over from an
    // earlier setting.
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Ignore iTunes Movies"));
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Library"));
    // The capture has to exist before loadLibrary() runs, or the line checked below would be
    // missed.
    testsupport::LogCapture log;
    c.loadLibrary();
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("using default library"))) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("Ignore iTunes Movies")));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("Ignore iPhoto Movies")));
    // The list keeps storage order and the comparison is ordered, so the same three groups in
    // another sequence would fail.
    QStringList groups;
    for (const Value& v : *c.smartGroupStorage()->rawChildren())
        if (PMLibraryContainer* g = PMContainer(v); g && g->isSmartGroup())
            groups << g->displayName();
    EXPECT_EQ(groups, (QStringList{"Recently Added", "Never Played", "Favourites"}));
    // They fill from the movies the user adds.
    auto fresh = movie(QStringLiteral("Fresh"), -1, 5);
    // The movie goes straight into the section's raw children, so update() must run before the
    // groups are counted.
    c.pellisSourceStorageSection()->rawChildren()->append(Value(fresh));
    update();
    for (const Value& v : *c.smartGroupStorage()->rawChildren()) {
        PMLibraryContainer* g = PMContainer(v);
        SCOPED_TRACE(g->displayName().toStdString());
        // Exactly one movie was added, so each group must count 1.
        EXPECT_EQ(g->allNonProxyMovieChildren()->count(), 1);
    }
    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("Library Path"));
}

} // namespace
