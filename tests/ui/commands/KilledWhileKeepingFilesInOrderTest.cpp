// The program killed (kill -9) at random moments while it renames movies in a batch from
// the info panel or saves the movie made of an animation: the library keeps either all new
// names or all old ones and offers none of its own files as new ones, and the saved movie is
// whole under its name or not there.
#include "library/maintenance/KilledWhileKeepingFilesInOrderFixture.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/commands/PMInfoPanelController.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/commands/PMSaveConvertedMovie.h"

#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace killtest;

namespace {

// The child: the info panel filled in before the batch rename, and the converted movie saved.
TEST(KilledWhileKeepingFilesInOrderChild, Run)
{
    std::unique_ptr<QAction> infoItem;
    HigherOperations higher;
    higher.prepare = [&infoItem](PMMainController& c, const QString& op) {
        if (op != QLatin1String("rename"))
            return;
        auto all = Array::make();
        for (const Value& v : *c.pellisSourceStorageSection()->rawChildren())
            all->append(v);
        infoItem = std::make_unique<QAction>();
        platform::setMenuItemTag(infoItem.get(), 1);
        platform::setMenuItemRepresentedObject(infoItem.get(), Value(PMInfoPanelController::PMInfoScopeRecord(all, nullptr)));
        c.showMovieInfo(infoItem.get());
        ASSERT_TRUE(c.infoPanelController().infoPanel());
        PMInfoPanel& panel = *c.infoPanelController().infoPanel();
        ASSERT_TRUE(panel.infoBatchRenameSwitch->isChecked());
        panel.infoBatchRenameActionSelector->setCurrentIndex(panel.infoBatchRenameActionSelector->findData(1));
        c.infoPanelController().infoChangeBatchRenameAction(panel.infoBatchRenameActionSelector);
        panel.infoBatchRenameFFindField->setText(QStringLiteral("f"));
        panel.infoBatchRenameFReplaceField->setStringValue(QStringLiteral("renamed f"));
        c.infoPanelController().readInfoBatchRenameFields();
        ASSERT_EQ(c.nameBatches().infoBatchRenameStatus(), QStringLiteral("200 of 200 names affected"));
    };
    higher.run = [](PMMainController& c, const QString& op, const QString& converted) {
        if (op == QLatin1String("rename"))
            c.infoPanelController().infoOK(c.infoPanelController().infoPanel()->okButton);
        else if (op == QLatin1String("saveasmovie"))
            PMSaveConvertedMovie(converted, QStringLiteral("Bouncing"));
        else
            return false;
        return true;
    };
    runChildOperation(higher);
}

// Each of these on its own: a batch rename of 200 movies, and the movie of an animation
// saved where the user says.
TEST_F(KilledWhileKeepingFilesInOrderTest, ABatchRenameKeepsAllNewNamesOrAllOldOnesAndNoFileIsOfferedAsNew)
{
    killAtRandomMoments(QStringLiteral("rename"));
    if (HasFatalFailure())
        return;
    // The renames of the files take a small part of the whole: a random moment seldom
    // falls among them, so one run is also killed as soon as the first file has its new name.
    SCOPED_TRACE("killed at the first new name");
    const Paths p(testsupport::makeTempDir(QStringLiteral("killed")));
    prepare(p, QStringLiteral("rename"));
    runChild(p, QStringLiteral("rename"), 0, [&] { return renamedFiles(p) > 0; });
    verify(p, QStringLiteral("rename"));
}

TEST_F(KilledWhileKeepingFilesInOrderTest, ASavedMovieIsWholeUnderItsNameOrNotThere)
{
    killAtRandomMoments(QStringLiteral("saveasmovie"));
}

} // namespace
