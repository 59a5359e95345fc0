// The update status and its sentence, the update menu, relaunching, and the about panel.
#include "platform/Alert.h"
#include "platform/ResponderChain.h"
#include "platform/UserDefaults.h"
#include "services/PMAboutPanelManager.h"
#include "ui/commands/PMSparkleWrapper.h"

#include "common/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtGui/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Checks the update glue and the about panel from outside: a stored status must give the right
// sentence, badge and menu items, a relaunch may end the program only after a successful launch,
// and the panel must show its credits without doubling anything. The update tests share one
// process-wide wrapper. Their fixture puts a fake updater behind it; a test then stores a status,
// or lets the wrapper store one, and reads back what the wrapper shows. The wrapper is reset after
// the factory or the stored status is changed by the fixture. The panel tests use the manager
// directly, one of them with a temporary resource folder.
class FakeUpdater : public SUUpdater {
public:
    bool automatic = false;
    int checks = 0;
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    bool canCheckAutomatically() const override { return true; }
    void checkForUpdates(QObject*) override { ++checks; }
};

class UpdateGlue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both values must be fixed here: the stored status starts with the version that made the
        // check, and the expected sentences quote the name and the version.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
        QCoreApplication::setApplicationName(QStringLiteral("Pellis"));
        fake = std::make_shared<FakeUpdater>();
        // The factory hands out the same fake that the fixture holds, so a test can read its
        // counters after the wrapper has used it. It is installed before the reset below, so the
        // wrapper starts afresh with the fake in reach.
        SUUpdater::setUpdaterFactoryForTesting([this](const QString&) { return fake; });
        wrapper().resetForTesting();
    }
    void TearDown() override
    {
        // The factory captures this fixture, so it has to go while the fixture is still alive.
        SUUpdater::setUpdaterFactoryForTesting({});
        // Removed before the reset, so that the status of one test is not there for the next to
        // find.
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("PMSparkleWrapperUpdateStatus"));
        wrapper().resetForTesting();
    }
    static PMSparkleWrapper& wrapper() { return PMSparkleWrapper::sharedSparkleWrapper(); }
    // Puts a raw status where the wrapper looks for it. The reset has to follow the write, or the
    // wrapper could go on answering from an earlier status.
    static void store(const QString& status)
    {
        platform::UserDefaults::standard().setObject(platform::Value(status), QStringLiteral("PMSparkleWrapperUpdateStatus"));
        wrapper().resetForTesting();
    }
    static qint64 hoursAgo(int hours) { return QDateTime::currentSecsSinceEpoch() - hours * 3600; }
    std::shared_ptr<FakeUpdater> fake;
};

TEST_F(UpdateGlue, TheStoredStatusGivesTheSentenceAndTheBadge)
{
    struct Case {
        // Three parts joined by ":": the version that checked, the time in seconds since the
        // epoch, and the version found, which is empty when there was nothing newer.
        QString stored;
        const char* sentence; // null: no status
        QString version;
        bool recently;
    };
    // The limit for a recent check lies between these two: 23 hours ago still counts, 25 hours ago
    // does not.
    const qint64 recent = hoursAgo(23);
    const qint64 old = hoursAgo(25);
    const std::vector<Case> cases = {
        {QStringLiteral("2.0:%1:").arg(recent), "Pellis 2.0 is up to date.", {}, true},
        {QStringLiteral("2.0:%1:").arg(old), "Pellis 2.0 is up to date.", {}, false},
        {QStringLiteral("2.0:%1:2.1").arg(old), "Pellis 2.1 is now available! You are currently using Pellis 2.0.", QStringLiteral("2.1"), false},
        // Written by 1.9, which found 2.0: after the update to 2.0 it no longer counts.
        {QStringLiteral("1.9:%1:2.0").arg(recent), nullptr, {}, false},
        // A version holding ":" stays readable.
        {QStringLiteral("2.0:%1:2.1:beta").arg(recent), "Pellis 2.1:beta is now available! You are currently using Pellis 2.0.",
         QStringLiteral("2.1:beta"), true},
        {QStringLiteral("2.0:yesterday:2.1"), nullptr, {}, false},
        {QStringLiteral("2.0"), nullptr, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        store(c.stored);
        QString version;
        bool recently = false;
        const QString sentence = wrapper().statusDescriptionWithUpdateVersion(&version, &recently);
        if (!c.sentence) {
            // A null string, not merely an empty one, is the sign for "no status", and the date
            // line must agree with it.
            EXPECT_TRUE(sentence.isNull());
            EXPECT_TRUE(wrapper().statusDateDescription().isNull());
            // The two out values are compared only where there is a sentence.
            continue;
        }
        EXPECT_EQ(sentence, QString::fromUtf8(c.sentence));
        // QString treats null and empty as equal, so an expected {} accepts either.
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(recently, c.recently);
        EXPECT_TRUE(wrapper().statusDateDescription().startsWith(QStringLiteral("Last check: ")));
    }

    // The item of the Help menu carries the badge: the new version, a tick after a recent
    // check that found nothing, nothing after an old one.
    QAction item(QStringLiteral("Check for Updates..."));
    // One item is validated three times with different statuses, so a badge has to replace the one
    // before it and finally disappear. The badge follows a tab, which QMenu draws in the shortcut
    // column.
    platform::setMenuItemAction(&item, QStringLiteral("checkForUpdates"), &wrapper());
    store(QStringLiteral("2.0:%1:2.1").arg(old));
    wrapper().validateMenuItem(&item);
    EXPECT_EQ(item.text(), QStringLiteral("Check for Updates...\t2.1"));
    store(QStringLiteral("2.0:%1:").arg(recent));
    wrapper().validateMenuItem(&item);
    EXPECT_EQ(item.text(), QStringLiteral("Check for Updates...\t✓"));
    store(QStringLiteral("2.0:%1:").arg(old));
    wrapper().validateMenuItem(&item);
    EXPECT_EQ(item.text(), QStringLiteral("Check for Updates..."));
}

TEST_F(UpdateGlue, ACheckResultIsStoredAndTheMenuFollowsIt)
{
    // A value under this second key must be gone once a result has been stored under the other
    // one.
    platform::UserDefaults::standard().setObject(platform::Value(QStringLiteral("old")), QStringLiteral("PMSparkleWrapperStatus"));
    wrapper().updaterDidFindValidUpdate({QStringLiteral("3.0"), true});
    const QString stored = platform::UserDefaults::standard().stringForKey(QStringLiteral("PMSparkleWrapperUpdateStatus"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("2.0:")));
    EXPECT_TRUE(stored.endsWith(QStringLiteral(":3.0")));
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(QStringLiteral("PMSparkleWrapperStatus")).isNull());

    // An appcast that loads without either answer counts as "no update" on the next turn.
    wrapper().updaterDidFinishLoadingAppcast();
    // The text still ends in ":3.0" until the later turn, so a closing ":" shows that the new
    // result, with no version found, has replaced it.
    ASSERT_TRUE(testsupport::waitUntil([] {
        return platform::UserDefaults::standard().stringForKey(QStringLiteral("PMSparkleWrapperUpdateStatus")).endsWith(u':');
    }));

    QMenu menu;
    QAction* kept = menu.addAction(QStringLiteral("Kept"));
    // The tag is what saves an item from the rebuild: "Kept" stays in front, the untagged "stale"
    // is dropped.
    platform::setMenuItemTag(kept, 5);
    menu.addAction(QStringLiteral("stale"));
    wrapper().menuNeedsUpdate(&menu);
    wrapper().menuNeedsUpdate(&menu); // again: the same items, not twice
    QStringList titles;
    for (QAction* a : menu.actions())
        titles.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    // Fatal on purpose, because the fixed positions used below, up to index 5, exist only with six
    // items.
    ASSERT_EQ(titles.size(), 6);
    EXPECT_EQ(titles.at(0), QStringLiteral("Kept"));
    EXPECT_TRUE(titles.at(1).startsWith(QStringLiteral("Last check: ")));
    EXPECT_EQ(titles.at(2), QStringLiteral("Pellis 2.0 is up to date."));
    EXPECT_EQ(titles.mid(3), (QStringList{QStringLiteral("-"), QStringLiteral("Check Now..."), QStringLiteral("Check Automatically")}));

    // Index 4 is "Check Now..." and index 5 "Check Automatically", after the kept item, the date,
    // the sentence and the separator.
    menu.actions().at(4)->trigger();
    EXPECT_EQ(fake->checks, 1);
    menu.actions().at(5)->trigger();
    EXPECT_TRUE(fake->automatic);
}

TEST_F(UpdateGlue, AFailedRelaunchIsShownAndTheProgramStays)
{
    QStringList alerts;
    // Collects the alerts instead of showing them. The lambda refers to a local list, so it is
    // taken out again before the test returns.
    platform::setAlertHandler([&](const platform::Alert& alert) {
        alerts.append(alert.messageText);
        return platform::AlertResponse{};
    });
    int terminations = 0;
    QString parameter;
    // The first function stands in for starting the new process, the second for ending this one,
    // so the test program itself is neither restarted nor closed.
    PMSparkleWrapper::setLauncherForTesting(
        [&](const QString&, const QStringList&, const QProcessEnvironment& environment, QString* error) {
            // The parameter reaches the new process through its environment, not its argument
            // list.
            parameter = environment.value(QStringLiteral("com.tolvane.MultipleApplicationInstanceCheck"));
            *error = QStringLiteral("no such program");
            // False together with an error text is a failed launch: one alert must follow and the
            // terminate function must not be called.
            return false;
        },
        [&] { ++terminations; });
    EXPECT_FALSE(PMSparkleWrapper::relaunchWithInstanceCheckParameter(QStringLiteral("skip"), false));
    EXPECT_EQ(parameter, QStringLiteral("skip"));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Pellis could not be restarted.")});
    EXPECT_EQ(terminations, 0);

    PMSparkleWrapper::setLauncherForTesting([&](const QString&, const QStringList&, const QProcessEnvironment&, QString*) { return true; },
                                            [&] { ++terminations; });
    EXPECT_TRUE(PMSparkleWrapper::relaunchWithInstanceCheckParameter(QStringLiteral("skipagain"), false));
    EXPECT_EQ(terminations, 1);
    // Both functions refer to locals of this test, so empty ones replace them before those locals
    // go.
    PMSparkleWrapper::setLauncherForTesting({}, {});
    platform::setAlertHandler({});
    EXPECT_FALSE(PMSparkleWrapper::relaunchAgainIfAppropriate());
}

TEST(AboutPanel, CreditsAreSortedAndTheArrowLineJoinsTheCopyright)
{
    // The sample covers the blank line, the "\r\n" ending, sorting without regard to case, and
    // numbers compared by value, so that "Bob 9" comes before "Bob 10". Of the two "=>" lines the
    // later one wins, and neither appears among the names.
    const PMAboutPanelManager::Credits credits =
        PMAboutPanelManager::readCredits(QStringLiteral("Zoe\n\nadam\r\nBob 10\n=> first\nBob 9\n=> Made with care\n"));
    EXPECT_EQ(credits.lines, (QStringList{QStringLiteral("adam"), QStringLiteral("Bob 9"), QStringLiteral("Bob 10"), QStringLiteral("Zoe")}));
    EXPECT_EQ(credits.copyrightAddition, QStringLiteral("Made with care"));
    // An empty list still gives one newline, while a single entry is followed by three.
    EXPECT_EQ(PMAboutPanelManager::creditsText({}), QStringLiteral("\n"));
    EXPECT_EQ(PMAboutPanelManager::creditsText({QStringLiteral("one")}), QStringLiteral("one\n\n\n"));
}

TEST(AboutPanel, ShowsCreditsPictureAndCopyrightOnceWithOneLicenceButton)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("about"));
    // With an arrow line and no names, the credits view has no text to show beside the picture.
    testsupport::writeFile(folder + QStringLiteral("/Credits.txt"), "=> Made with care\n");
    QImage picture(40, 20, QImage::Format_ARGB32);
    // A QImage made from a size has uninitialised pixels, so it is filled before it is saved.
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/PMRetinaRunningBird.png")));
    // Set before the panel is first shown, since the same dialog is expected to come back on the
    // second call.
    PMAboutPanelManager::setResourceFolderForTesting(folder);

    PMAboutPanelManager& manager = PMAboutPanelManager::aboutPanelManager();
    manager.orderFrontStandardAboutPanel(nullptr);
    QDialog* panel = manager.panel();
    ASSERT_TRUE(panel);
    const auto* copyright = panel->findChild<QLabel*>(QStringLiteral("copyright"));
    ASSERT_TRUE(copyright);
    EXPECT_TRUE(copyright->text().endsWith(QStringLiteral(" — Made with care")));
    const auto* credits = panel->findChild<QTextBrowser*>(QStringLiteral("credits"));
    ASSERT_TRUE(credits);
    // Only a newline and the picture, which links to the maker's site.
    EXPECT_EQ(credits->toPlainText().trimmed(), QString(QChar::ObjectReplacementCharacter));
    EXPECT_TRUE(credits->toHtml().contains(QStringLiteral("href=\"https://")));

    // Counts afresh on each call by looking through the panel's children; the comparison adds 0 or
    // 1 per button.
    const auto licenceButtons = [&] {
        int n = 0;
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            n += b->text() == QLatin1String("EULA");
        return n;
    };
    EXPECT_EQ(licenceButtons(), 1);
    manager.orderFrontStandardAboutPanel(nullptr);
    EXPECT_EQ(manager.panel(), panel);
    EXPECT_EQ(licenceButtons(), 1) << "shown again: no second button";
    panel->close();
    PMAboutPanelManager::setResourceFolderForTesting({});
}

} // namespace
