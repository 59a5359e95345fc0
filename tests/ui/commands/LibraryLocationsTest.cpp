// The window's panels of library locations: the inbox shows the newest first and a second
// press tags the selection, and the blacklist stores each path once, with the tilde and
// wildcards.
#include "library/maintenance/FilesFixture.h"
#include "common/TestMaintenanceWindow.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "library/maintenance/PMImportController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/model/PMLibraryWindowState.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

using platform::Array;
using platform::Value;

namespace {

class LibraryLocationsTest : public FilesTest {};

TEST_F(LibraryLocationsTest, BlacklistStoresEachPathOnceWithTildeAndWildcards)
{
    const QString home = QDir::homePath();
    setDefault(QStringLiteral("Blacklist"), Value(Array::make({QStringLiteral("~/Private/*"), QStringLiteral("/data/Exact.mov")})));
    // Matched by an entry as the user means it ("~" expanded): nothing is added.
    c().addBlacklistPaths({home + QStringLiteral("/Private/a.mov"), QStringLiteral("/data/Exact.mov")});
    EXPECT_EQ(c().libraryUpkeep().blacklistText(), QStringLiteral("~/Private/*\n/data/Exact.mov"));
    // Two new paths, one of which would match the other, are both added, abbreviated, as
    // literal entries: no other spelling in letter case and no "*" reaches other files.
    c().addBlacklistPaths({home + QStringLiteral("/Films/x.mov"), home + QStringLiteral("/Films/x.mov.part")});
    const auto list = platform::UserDefaults::standard().arrayForKey(QStringLiteral("Blacklist"));
    ASSERT_EQ(list->count(), 4);
    EXPECT_TRUE(c().libraryUpkeep().blacklistText().contains(QStringLiteral("=~/Films/x.mov\n=~/Films/x.mov.part")));
    EXPECT_TRUE(isBlacklistedPath(home + QStringLiteral("/Films/x.mov")));
    EXPECT_FALSE(isBlacklistedPath(home + QStringLiteral("/Films/X.MOV")));
    c().addBlacklistPaths({QStringLiteral("/data/a*b.mov"), QStringLiteral("/data/Kept.mov")});
    EXPECT_TRUE(isBlacklistedPath(QStringLiteral("/data/a*b.mov")));
    EXPECT_FALSE(isBlacklistedPath(QStringLiteral("/data/a-other-b.mov")));
    // Another file that differs only in letter case is added on its own.
    c().addBlacklistPaths({QStringLiteral("/data/kept.mov")});
    EXPECT_TRUE(c().libraryUpkeep().blacklistText().contains(QStringLiteral("=/data/kept.mov")));
    // The sheet shows the list in the palette's text colour and follows additions.
    c().showBlacklist();
    auto* field = qobject_cast<QPlainTextEdit*>(c().blacklistField().data());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->toPlainText(), c().libraryUpkeep().blacklistText());
    EXPECT_EQ(field->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    c().addBlacklistPaths({QStringLiteral("/new/one.mov")});
    EXPECT_TRUE(field->toPlainText().contains(QStringLiteral("/new/one.mov")));
    // The sheet's text: lines trimmed, empty ones dropped, sorted; an empty text stores an empty list.
    c().blacklistOK(QStringLiteral("  /z/b  \n\n/a/c\n"));
    EXPECT_EQ(c().libraryUpkeep().blacklistText(), QStringLiteral("/a/c\n/z/b"));
    EXPECT_FALSE(c().libraryUpkeep().blacklistSheet()->isVisible());
    c().blacklistOK(QString());
    EXPECT_EQ(platform::UserDefaults::standard().arrayForKey(QStringLiteral("Blacklist"))->count(), 0);
}

TEST_F(LibraryLocationsTest, InboxShowsNewestFirstAndASecondPressTagsTheSelection)
{
    const auto older = movie(QStringLiteral("older"));
    const auto newer = movie(QStringLiteral("newer"));
    older->setAdditionDate(platform::Date{1000});
    newer->setAdditionDate(platform::Date{2000});
    const auto empty = folder(QStringLiteral("Inbox"));
    library({v(older), v(newer), v(empty)});
    EXPECT_FALSE(c().inboxMovieRepresentationsSorted(true));
    setDefault(QStringLiteral("Inbox"), QString());
    EXPECT_EQ(names(c().inboxMovieRepresentationsSorted(true)), QStringList({QStringLiteral("newer"), QStringLiteral("older")}));
    // An inbox container without movies: all movies, or nothing when strict.
    setDefault(QStringLiteral("Inbox"), empty->uniqueLibraryID());
    c().invalidateLibraryDependencies();
    EXPECT_EQ(c().inboxMovieRepresentationsSorted(false)->count(), 2);
    setDefault(QStringLiteral("Inbox: Strict"), true);
    EXPECT_FALSE(c().inboxMovieRepresentationsSorted(true));
    setDefault(QStringLiteral("Inbox: Strict"), Value());
    setDefault(QStringLiteral("Inbox"), QString());

    QWidget window;
    window.show();
    c().libraryLifecycle().setMainWindow(&window);
    platform::ArrayPtr shown;
    testsupport::testMaintenanceWindow(c()).showInboxPopoverHandler = [&](const platform::ArrayPtr& proxies) {
        shown = proxies;
        return true;
    };
    EXPECT_EQ(c().numberOfSelectedInboxItems(), std::numeric_limits<qsizetype>::max());
    c().showInbox();
    ASSERT_TRUE(shown);
    EXPECT_EQ(names(shown), QStringList({QStringLiteral("newer"), QStringLiteral("older")}));
    EXPECT_TRUE(PMMovie(shown->at(0))->isProxy());
    // A second press with a subdivision shown gives the selected movies its tag values.
    testsupport::testMaintenanceWindow(c()).selectedInboxItemsHandler = [&] { return Array::make({shown->at(1)}); };
    EXPECT_EQ(c().numberOfSelectedInboxItems(), 1);
    auto tag = platform::Dictionary::make({{QStringLiteral("Tag"), QStringLiteral("Genre")},
                                           {QStringLiteral("Values"), Value(Array::make({QStringLiteral("Drama")}))}});
    auto branch = platform::Dictionary::make({{QStringLiteral("genre"), Value(tag)}});
    const auto subdivision = PMLibraryContainer::make({{QStringLiteral("Name"), QStringLiteral("Drama")}});
    subdivision->setValue(QStringLiteral("Subdivision Branch"), Value(branch)); // as subdivisions keep it
    c().libraryWindowState().setGroupItemsParent(subdivision);
    c().showInbox();
    EXPECT_FALSE(c().destroyInbox()); // already closed
    EXPECT_EQ(older->cachedLowercaseValueForLowercaseTag(QStringLiteral("genre")), QStringLiteral("drama"));
    EXPECT_TRUE(newer->cachedLowercaseValueForLowercaseTag(QStringLiteral("genre")).isEmpty());
    c().libraryWindowState().setGroupItemsParent(nullptr);
    c().libraryLifecycle().setMainWindow(nullptr);
}

} // namespace
