// The info panel: opened on the movies a command acts on (one movie's name, place,
// pictures and application, or the batch rename of several), stepped through the pool of
// movies around one, and applied in one go by OK or by a step. Cancel forgets every edit.
#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/model/PMInfoPanelState.h"
#include "ui/commands/PMInfoPanelController.h"

#include "foundation/PMFunctions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/maintenance/PMExtendedRegularExpression.h"
#include "library/maintenance/PMFileLocationsRequest.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryItemArrays.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Applications.h"
#include "platform/Format.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "ui/commands/PMInfoPanel.h"
#include "ui/library_window/PMStatusFields.h"
#include "ui/commands/PMInfoTagEditorView.h"
#include "ui/commands/PMMetaReferenceTokenField.h"
#include "ui/kit/NSWindow+PMExtensions.h"
#include "ui/kit/PMRatingView.h"
#include "ui/library_window/PMAutoCompleteTableView.h"
#include "ui/library_window/PMLibraryWindowController.h"
#include "playback/PMPlaybackController.h"
#include "ui/library_window/PMTagTables.h"
#include "ui/commands/InfoEditingInternal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <optional>

using platform::Array;
using platform::ArrayPtr;
using platform::ImagePtr;
using platform::Value;

using namespace infoEditingInternal;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PMMainController", text);
}

PMMovieRepresentationPrototype* singleMovie(const ArrayPtr& movies)
{
    return movies && movies->count() == 1 ? PMMovie(movies->at(0)) : nullptr;
}

// Whether the picture was read from the file whose path without extension is `basePath`.
bool comesFromFile(const ImagePtr& image, const QString& basePath)
{
    if (!image || image->associatedSourcePath.isEmpty() || basePath.isEmpty())
        return false;
    const QFileInfo source(image->associatedSourcePath);
    return source.path() + u'/' + source.completeBaseName() == basePath;
}

// A copy of the picture that owes nothing to a file: written from its pixels.
ImagePtr detachedFromFile(const ImagePtr& image)
{
    if (!image)
        return nullptr;
    auto copy = std::make_shared<platform::Image>(*image);
    copy->associatedSourcePath.clear();
    return copy;
}

// The picture as the movie's stored picture at `basePath` (JPEG or TIFF): a drag out of the
// well carries that file, and putting it back where it came from is no change.
ImagePtr withStoredSource(const ImagePtr& image, const QString& basePath)
{
    if (!image || !image->associatedSourcePath.isEmpty())
        return image;
    for (const char* extension : {".jpg", ".tiff"}) {
        const QString path = basePath + QLatin1String(extension);
        if (QFileInfo(path).isFile()) {
            auto annotated = std::make_shared<platform::Image>(*image);
            annotated->associatedSourcePath = path;
            return annotated;
        }
    }
    return image;
}

// A name typed into the name field: no control characters (a pasted line break would end
// up in a file name), no white space around it.
QString cleanTypedName(const QString& text)
{
    QString name = text;
    for (QChar& ch : name)
        if (ch.category() == QChar::Other_Control)
            ch = u' ';
    return name.trimmed();
}

} // namespace

// ---- State

ArrayPtr PMInfoPanelController::nonProxyInfoMovieRepresentations()
{
    if (!nonProxyInfoMovieRepresentationsCache()) {
        nonProxyInfoMovieRepresentationsCache() = Array::make();
        if (c.infoPanelState().infoMovieRepresentations())
            for (const Value& v : *c.infoPanelState().infoMovieRepresentations())
                if (PMMovieRepresentationPrototype* movie = PMMovie(v))
                    nonProxyInfoMovieRepresentationsCache()->append(movie->nonProxySelf());
    }
    return nonProxyInfoMovieRepresentationsCache();
}

bool PMInfoPanelController::infoShowsRenamingView() const
{
    return _infoPanel && _infoPanel->infoSingleMultipleTabView->currentIndex() == 1;
}

// ---- Opening

bool PMInfoPanelController::loadInfoPanel()
{
    if (infoPanel())
        return true;
    auto* panel = new PMInfoPanel(c, c.mainWindow());
    infoPanel() = panel;
    c.infoPanelState().setInfoPanelVisibility([panel = QPointer<PMInfoPanel>(panel)] { return panel && panel->isVisible(); });
    c.tagTables().infoWindow() = panel;
    // The tag editor made itself the controller's tag list, property list and delete
    // button.
    c.libraryWindowController().setInfoBatchRenameList(panel->infoBatchRenameList);
    c.libraryWindowController().setInfoBatchRenameSwitch(panel->infoBatchRenameSwitch);
    // The batch-rename action chosen last time, else the first.
    const qint64 action = defaults().integerForKey(prefs::keys::BatchRenameAction4521);
    const int index = std::max(0, panel->infoBatchRenameActionSelector->findData(int(action)));
    panel->infoBatchRenameActionSelector->setCurrentIndex(index);
    panel->infoBatchRenameOptionsTabView->setCurrentIndex(panel->infoBatchRenameActionSelector->itemData(index).toInt());
    return true;
}

// Leaving the renaming for another chapter is remembered (OK asks before renaming what the
// user no longer sees); runs while the chapter being left is still the selected one.
void PMInfoPanelController::infoWillSelectChapter(int chapter)
{
    if (!infoPanel())
        return;
    PMInfoPanel& panel = *infoPanel();
    const bool renaming = panel.infoSingleMultipleTabView->currentIndex() == 1;
    if (renaming && panel.infoChapterSelector->selectedSegment() == 1 && chapter != 1)
        infoSwitchedAwayFromRenaming() = true;
    else if (chapter == 1)
        infoSwitchedAwayFromRenaming() = false;
}

void PMInfoPanelController::infoSelectChapter(int chapter)
{
    if (!infoPanel())
        return;
    PMInfoPanel& panel = *infoPanel();
    chapter = std::clamp(chapter, 0, panel.chapterView->count() - 1);
    infoWillSelectChapter(chapter);
    // The selector shows the chapter's page itself.
    panel.infoChapterSelector->setSelectedSegment(chapter);
    // Batch-rename fields hold the state of the chapter shown last; nothing else changes.
}

namespace {

// What the names of the movies begin with alike, the batch rename's suggested prefix.
QString commonNamePrefix(const Array& movies)
{
    QStringList names;
    for (const Value& v : movies)
        if (PMMovieRepresentationPrototype* m = PMMovie(v))
            names << m->displayName();
    QString prefix = names.isEmpty() ? QString() : names.first();
    for (const QString& name : std::as_const(names)) {
        qsizetype i = 0;
        while (i < prefix.size() && i < name.size() && prefix.at(i) == name.at(i))
            ++i;
        // Never half a character: names that differ only in the second half of a
        // surrogate pair (two emoji) share nothing of it.
        if (i > 0 && prefix.at(i - 1).isHighSurrogate())
            --i;
        prefix.truncate(i);
    }
    return prefix.trimmed();
}

// Where the movie's file is: a link that shows it, or why there is none.
void showInfoLocation(QLabel* field, PMMovieRepresentationPrototype& movie)
{
    const QString path = movie.path();
    if (path.isEmpty()) {
        field->clear();
        field->setToolTip(QString());
    } else if (movie.isMissing()) {
        field->setText((movie.isMissingVolume() ? missingVolumeDescription(path) : localized("Missing")).toHtmlEscaped());
        field->setToolTip(movie.locationKey());
    } else {
        field->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                localized("Show in File Manager").toHtmlEscaped()));
        field->setToolTip(movie.readableLocation());
    }
}

// The applications that open the file, sorted by title, after the first entry; the one
// they all open with chosen.
void fillApplicationSelector(QComboBox* selector, const platform::DictionaryPtr& applications, const QString& commonDefault)
{
    while (selector->count() > 1)
        selector->removeItem(selector->count() - 1);
    if (applications && !applications->isEmpty()) {
        QStringList titles = applications->keys();
        std::sort(titles.begin(), titles.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
        selector->insertSeparator(selector->count());
        for (const QString& title : std::as_const(titles)) {
            const QString applicationPath = applications->value(title).string();
            platform::DesktopApplication entry;
            QIcon icon;
            if (platform::readDesktopEntry(applicationPath, QFileInfo(applicationPath).fileName(), &entry))
                icon = entry.icon.startsWith(u'/') ? QIcon(entry.icon) : QIcon::fromTheme(entry.icon);
            // "Name - what it is": the name, and the rest in small type behind it.
            QString shown = title;
            QString suffix;
            static const QRegularExpression spacedDash(QStringLiteral(" [-\u2013\u2014] "));
            if (const QRegularExpressionMatch dash = spacedDash.match(title, 1); dash.hasMatch()) {
                shown = title.left(dash.capturedStart());
                suffix = title.mid(dash.capturedEnd());
            }
            selector->addItem(icon, shown, applicationPath);
            if (!suffix.isEmpty())
                selector->setItemData(selector->count() - 1, suffix, PMInfoPanel::kApplicationTitleSuffixRole);
        }
    }
    const int selected = commonDefault.isEmpty() ? -1 : selector->findData(commonDefault);
    selector->setCurrentIndex(selected > 0 ? selected : 0);
}

} // namespace

void PMInfoPanelController::prepareInfoWithChapter(int withChapter, const ArrayPtr& forMovieRepresentations, const ArrayPtr& pool, bool renameRegardless)
{
    if (!infoPanel())
        return;
    PMInfoPanel& panel = *infoPanel();
    const bool automatic = namesAreAutomatic();
    c.infoPanelState().setInfoMovieRepresentations(forMovieRepresentations ? forMovieRepresentations : Array::make());
    nonProxyInfoMovieRepresentationsCache() = nullptr;
    const qsizetype count = c.infoPanelState().infoMovieRepresentations()->count();
    PMMovieRepresentationPrototype* movie = !renameRegardless ? singleMovie(c.infoPanelState().infoMovieRepresentations()) : nullptr;
    const bool single = movie != nullptr;
    infoSwitchedAwayFromRenaming() = false;
    infoRatingTouched() = false;

    if (!single) {
        panel.infoLocationField->clear();
        panel.infoSizeField->clear();
        panel.infoMultipleItemsSizeField->setText(durationAndMovieFileSizeDescription(*c.infoPanelState().infoMovieRepresentations()));
        panel.infoMultipleItemsSizeField->show();
        panel.infoBatchRenameSwitch->setEnabled(!automatic);
        panel.infoBatchRenameSwitch->setChecked(withChapter == 1 && !automatic);
        const Value storedPrefix = defaults().objectForKey(prefs::keys::BatchRenameSequencePrefix);
        if (storedPrefix.isString() && !storedPrefix.string().isEmpty()) {
            panel.infoBatchRenameNPrefixField->setText(storedPrefix.string());
        } else {
            const QString prefix = commonNamePrefix(*c.infoPanelState().infoMovieRepresentations());
            if (count >= 2 && !prefix.isEmpty())
                panel.infoBatchRenameNPrefixField->setText(prefix + u' ');
            else if (storedPrefix.isString())
                panel.infoBatchRenameNPrefixField->setText(storedPrefix.string());
        }
        const Value storedSuffix = defaults().objectForKey(prefs::keys::BatchRenameSequenceSuffix);
        if (storedSuffix.isString())
            panel.infoBatchRenameNSuffixField->setText(storedSuffix.string());
        const bool fallsBack = defaults().boolForKey(prefs::keys::BatchRenameSequencesFallBackToPrefixIdentifier);
        panel.infoBatchRenameNIdentifierField->setPlaceholderText(fallsBack ? localized("Prefix") : QString());
        readInfoBatchRenameFields();
        panel.infoPreviousButton->hide();
        panel.infoPreviousButton->setEnabled(false);
        panel.infoNextButton->hide();
        panel.infoNextButton->setEnabled(false);
        panel.setWindowTitle(platform::format(localized("%@ files"), QString::number(count)));
        panel.setWindowFilePath(QString());
    } else {
        // The pool stays while stepping; a new one keeps only its movies, two at least.
        if (!infoMovieRepresentationsPool()) {
            auto movies = Array::make();
            for (const Value& v : pool ? *pool : Array())
                if (PMMovie(v))
                    movies->append(v);
            infoMovieRepresentationsPool() = movies->count() >= 2 ? movies : nullptr;
        }
        const bool stepping = bool(infoMovieRepresentationsPool());
        panel.infoPreviousButton->setVisible(stepping);
        panel.infoPreviousButton->setEnabled(stepping);
        panel.infoNextButton->setVisible(stepping);
        panel.infoNextButton->setEnabled(stepping);
        panel.infoNameField->setText(movie->displayName());
        panel.shownName = panel.infoNameField->text();
        panel.infoNameField->setReadOnly(automatic);
        const QString path = movie->path();
        showInfoLocation(panel.infoLocationField, *movie);
        panel.infoSizeField->setText(movie->fileMetaDataDescriptionForToolTip(false));
        panel.infoMultipleItemsSizeField->clear();
        panel.infoMultipleItemsSizeField->hide();

        // The pictures arrive later; only while the panel still shows this very movie.
        panel.infoCoverImageWell->setImage(nullptr);
        panel.infoPreviewImageWell->setImage(nullptr);
        const Value shown = movie->nonProxySelf();
        const QString name = movie->displayNameWithExtension(true);
        const bool stillImage = movie->isConsideredStillImage();
        QPointer<PMInfoPanel> guarded = infoPanel();
        PMMovieRepresentationImageLoader::defaultLoader().loadCoverImageAndPosterImageForMovieRepresentation(
            *movie, false, QSizeF(0, 0), QRectF(), platform::Operation::Priority::High,
            [this, guarded, shown, name, stillImage](const ImagePtr& cover, const ImagePtr& preview) {
                PMMovieRepresentationPrototype* current = singleMovie(c.infoPanelState().infoMovieRepresentations());
                if (!guarded || !guarded->isVisible() || !current || current->nonProxySelf().objectPointer() != shown.objectPointer()
                    || infoShowsRenamingView())
                    return;
                // A picture the user has put in meanwhile stays.
                if (cover && guarded->infoCoverImageWell->changeMark() == 0) {
                    guarded->infoCoverImageWell->setImage(withStoredSource(cover, current->coverImageBasePath()));
                    guarded->infoCoverImageWell->setFilename(platform::format(localized("%@ (Cover)"), name));
                }
                if (preview && guarded->infoPreviewImageWell->changeMark() == 0) {
                    guarded->infoPreviewImageWell->setImage(stillImage ? preview : withStoredSource(preview, current->posterImageBasePath()));
                    const bool ownFile = stillImage && !preview->associatedSourcePath.isEmpty()
                                         && current->path() == preview->associatedSourcePath;
                    guarded->infoPreviewImageWell->setFilename(ownFile ? current->displayName() : platform::format(localized("%@ (Preview)"), name));
                }
            });

        // The applications that open the file, sorted by title.
        QString commonDefault;
        const platform::DictionaryPtr applications = c.playbackController().applicationsForMovieRepresentations(c.infoPanelState().infoMovieRepresentations(), false, &commonDefault);
        fillApplicationSelector(panel.infoApplicationSelector, applications, commonDefault);
        panel.applicationSelectorChangeMark = 0;

        panel.setWindowTitle(movie->displayName());
        panel.setWindowFilePath(path);
    }

    // Common to both views.
    const bool selectorEnabled = single || !automatic;
    panel.infoChapterSelector->setEnabled(selectorEnabled);
    panel.infoChapterSelector->setSegmentLabel(1, single ? localized("Info") : localized("Rename"));
    panel.infoChapterSelector->setFixedSize(panel.infoChapterSelector->sizeHint());
    const int chapter = std::clamp(withChapter, 0, panel.chapterView->count() - 1);
    panel.infoChapterSelector->setSelectedSegment(chapter);
    panel.infoSingleMultipleTabView->setCurrentIndex(single ? 0 : 1);
    panel.infoNameRow->setVisible(single);

    // The tag editor, then the rating it worked out.
    panel.infoTagEditor->prepareInfoTagEditorIncludingRating(c.infoPanelState().infoMovieRepresentations(), true);
    prepareInfoRating();
    panel.infoCoverImageWell->setChangeMark(0);
    panel.infoPreviewImageWell->setChangeMark(0);

    if (!single) {
        panel.infoBatchRenameList->reloadData();
        if (count >= 2)
            panel.infoBatchRenameList->scrollToTop();
    }
    if (chapter == 0)
        panel.infoTagEditor->focusPropertyList();
    else if (single && !automatic)
        panel.infoNameField->setFocus();
    else
        panel.setFocus();
    if (!panel.centred) {
        panel.centred = true;
        centerOnce(&panel);
    }
    panel.raise();
}

void PMInfoPanelController::prepareInfoRating()
{
    if (!infoPanel())
        return;
    PMInfoPanel& panel = *infoPanel();
    // The tag editor worked the rating out with the records.
    const PMInfoRatingState& state = panel.infoTagEditor->editor().ratingState();
    panel.infoRatingSelector->setRating(Value(qint64(state.rating)));
    panel.infoRatingSwitch->setChecked(state.switchOn);
    panel.infoRatingSwitch->setEnabled(state.switchEnabled);
    panel.infoRatingSwitch->setHidden(state.switchHidden);
    if (QLabel* label = panel.findChild<QLabel*>(QStringLiteral("infoRatingLabel")))
        label->setVisible(state.switchHidden);
    infoRatingTouched() = false;
}

// ---- Actions of the controls

void PMInfoPanelController::infoChangeImage(QObject* sender)
{
    auto* well = qobject_cast<PMInfoImageWell*>(sender);
    if (!infoPanel() || !well)
        return;
    const ImagePtr image = well->image();
    if (!image) {
        well->setChangeMark(2);
        well->update();
        return;
    }
    well->setChangeMark(1);
    // The movie's own picture put back where it belongs is no change.
    const bool cover = well == infoPanel()->infoCoverImageWell;
    QPointer<PMInfoImageWell> guarded = well;
    QTimer::singleShot(0, this, [this, guarded, image, cover] {
        PMMovieRepresentationPrototype* movie = singleMovie(c.infoPanelState().infoMovieRepresentations());
        if (!guarded || !movie || guarded->image() != image)
            return;
        if (comesFromFile(image, cover ? movie->coverImageBasePath() : movie->posterImageBasePath()))
            guarded->setChangeMark(0);
    });
    well->update();
}

void PMInfoPanelController::infoChangeApplication(QObject*)
{
    if (infoPanel())
        infoPanel()->applicationSelectorChangeMark = 1;
}

void PMInfoPanelController::infoChangeBatchRenameAction(QObject*)
{
    if (!infoPanel())
        return;
    PMInfoPanel& panel = *infoPanel();
    const int tag = panel.infoBatchRenameActionSelector->currentData().toInt();
    defaults().setInteger(tag, prefs::keys::BatchRenameAction4521);
    panel.infoBatchRenameOptionsTabView->setCurrentIndex(tag);
    if (!namesAreAutomatic())
        panel.infoBatchRenameSwitch->setChecked(true);
    readInfoBatchRenameFields();
}

// The batch-rename controls into `_infoBatchRenameFields`, and the list and status
// out of it.
void PMInfoPanelController::readInfoBatchRenameFields()
{
    if (!infoPanel())
        return;
    const PMInfoPanel& p = *infoPanel();
    PMNameBatches::BatchRenameFields& f = c.nameBatches().infoBatchRenameFields();
    f.mode = p.infoBatchRenameActionSelector->currentData().toInt();
    f.enabled = p.infoBatchRenameSwitch->isChecked();
    f.findText = p.infoBatchRenameFFindField->text();
    f.replacementText = p.infoBatchRenameFReplaceField->text();
    f.regularExpression = p.infoBatchRenameFRegExSwitch->isChecked();
    f.ignoreCase = p.infoBatchRenameFIgnoreCaseSwitch->isChecked();
    f.prefix = p.infoBatchRenameAPrefixField->text();
    f.suffix = p.infoBatchRenameASuffixField->text();
    f.composeText = p.infoBatchRenameCComposeField->text();
    f.numberingPrefix = p.infoBatchRenameNPrefixField->text();
    f.numberingSuffix = p.infoBatchRenameNSuffixField->text();
    f.groupIdentifier = p.infoBatchRenameNIdentifierField->text();
    f.groupIdentifierShowsPlaceholder = !p.infoBatchRenameNIdentifierField->placeholderText().isEmpty();
    f.startIndex = std::max(0, p.infoBatchRenameNStartSelector->currentIndex());
    f.incrementIndex = std::max(0, p.infoBatchRenameNIncrementSelector->currentIndex());
    f.digitsIndex = std::max(0, p.infoBatchRenameNDigitsSelector->currentIndex());
    c.updateBatchRenameStatus();
    showInfoBatchRenameResults();
}

void PMInfoPanelController::showInfoBatchRenameResults()
{
    if (!infoPanel())
        return;
    PMInfoPanel& p = *infoPanel();
    p.infoBatchRenameStatusField->setText(c.nameBatches().infoBatchRenameStatus());
    // In regular-expression mode the find field's light says whether its pattern compiles.
    p.infoBatchRenameFFindField->setStatus(int(c.nameBatches().infoBatchRenameFindFieldStatus()));
    p.infoBatchRenameFFindField->setShowsStatus(p.infoBatchRenameFFindField->isEnabled() && p.infoBatchRenameFRegExSwitch->isChecked());
    p.infoBatchRenameList->reloadData();
}

// ---- Applying

// Applies every edit of the panel in order: tags, rating, names or renaming, pictures,
// application; then forgets the panel's movies and updates the library.
void PMInfoPanelController::absorbInfo()
{
    if (!infoPanel() || !c.infoPanelState().infoMovieRepresentations())
        return;
    PMInfoPanel& panel = *infoPanel();
    const bool automatic = namesAreAutomatic();
    const bool organize = !defaults().boolForKey(prefs::keys::DoNotOrganizeLibraryFolder);

    // 1. An edit in progress in either table.
    panel.infoTagEditor->cleanUpCurrentEditor();
    c.cleanUpCurrentEditorForControls({panel.infoNameField});

    // 2. Tags, notes and the rating. A rating the user changed is written, none included
    // (as 0); one left alone stays as each movie has it.
    std::optional<long long> rating;
    if (infoRatingTouched() && panel.infoRatingSwitch->isChecked())
        rating = std::llround(panel.infoRatingSelector->rating().toDouble());
    panel.infoTagEditor->absorbInfo(rating);

    if (infoShowsRenamingView()) {
        // 3. The batch rename.
        readInfoBatchRenameFields();
        if (!automatic && panel.infoBatchRenameSwitch->isChecked() && c.updateBatchRenameNamesAndPerformRenaming(false, nullptr) > 0) {
            bool rename = true;
            // Asked only while the renaming controls are out of sight.
            if (infoSwitchedAwayFromRenaming() && panel.infoChapterSelector->selectedSegment() != 1) {
                platform::Alert alert;
                // Over the panel, so that the keys go back to the panel and then to the
                // library window once both are gone.
                alert.window = infoPanel();
                alert.messageText = localized("Rename?");
                // clang-format off
                alert.informativeText = localized("You had checked \"Batch rename...\", but you have switched away from the renaming controls since. Do you still want to rename those movies?\n\nTag and property changes will be applied either way.");
                // clang-format on
                alert.buttons = {localized("Rename"), localized("Cancel")};
                rename = platform::runAlert(alert).button == 0;
            }
            if (rename) {
                for (const auto& [key, field] : {std::pair{QStringLiteral("Batch Rename Sequence Prefix"), panel.infoBatchRenameNPrefixField},
                                                 std::pair{QStringLiteral("Batch Rename Sequence Suffix"), panel.infoBatchRenameNSuffixField}})
                    if (!defaults().objectForKey(key).isNull())
                        defaults().setObject(Value(field->text()), key);
                c.nameBatches().commitBatchRename(nonProxyInfoMovieRepresentations(), organize);
                c.updateWindowTitles();
                c.updateStatusFields();
            }
        }
    } else if (PMMovieRepresentationPrototype* movie = singleMovie(c.infoPanelState().infoMovieRepresentations())) {
        // 4. The name, through the organiser: the file takes a free name of at most 255
        // bytes and never replaces another file. Only a name the user changed: one shown
        // with a blank at either end is no request to trim it.
        const bool typed = panel.infoNameField->text() != panel.shownName;
        const QString name = cleanTypedName(panel.infoNameField->text());
        if (!automatic && typed && !name.isEmpty() && name != movie->displayName()) {
            movie->setDisplayName(name);
            if (organize) {
                PMMainController::FileLocationsRequest request;
                request.items = Array::make({movie->nonProxySelf()});
                request.organize = true;
                c.updateFileLocations(request);
            }
            c.updateWindowTitles();
            c.updateStatusFields();
        }

        // 5. Pictures.
        PMInfoImageWell* coverWell = panel.infoCoverImageWell;
        PMInfoImageWell* previewWell = panel.infoPreviewImageWell;
        const int coverMark = coverWell->changeMark(), previewMark = previewWell->changeMark();
        if (coverMark != 0 || previewMark != 0) {
            const ImagePtr cover = coverWell->image(), preview = previewWell->image();
            if (coverMark != 0 && previewMark == 0) {
                movie->setCoverImage(cover);
            } else if (previewMark != 0 && coverMark == 0) {
                movie->setPosterImage(preview);
            } else if (!cover) {
                movie->setPosterImage(preview);
                movie->setCoverImage(nullptr);
            } else {
                const bool previewFromCover = comesFromFile(preview, movie->coverImageBasePath());
                const bool coverFromPreview = comesFromFile(cover, movie->posterImageBasePath());
                if (previewFromCover && coverFromPreview) {
                    // An exchange: both pictures are held in memory before either file is
                    // written, so neither write reads a file the other has replaced.
                    const ImagePtr newCover = detachedFromFile(cover), newPreview = detachedFromFile(preview);
                    movie->setCoverImage(newCover);
                    movie->setPosterImage(newPreview);
                } else if (previewFromCover) {
                    movie->setPosterImage(preview);
                    movie->setCoverImage(cover);
                } else {
                    movie->setCoverImage(cover);
                    movie->setPosterImage(preview);
                }
            }
            if (coverWell->image() && !previewWell->image())
                movie->updateThumbnailSizeDescriptionWithImage(coverWell->image());
            auto& refresh = PMMovieRepresentationServices::shared().updatePreviewForMovieRepresentation;
            if (!refresh || !refresh(*movie))
                movie->uncacheCoverImageAndPosterImage();
        }

        // 6. The application.
        if (panel.applicationSelectorChangeMark != 0) {
            const QString chosen = panel.infoApplicationSelector->currentData().toString();
            if (panel.infoApplicationSelector->currentIndex() <= 0)
                movie->setApplicationPath(QString());
            else if (chosen != movie->applicationPath())
                movie->setApplicationPath(chosen);
        }
    }

    // 7. The panel lets go of its movies and records.
    panel.infoTagEditor->releaseInfoTagEditorState();
    c.infoPanelState().setInfoMovieRepresentations(nullptr);
    nonProxyInfoMovieRepresentationsCache() = nullptr;
    c.nameBatches().infoBatchRenameNewNames().clear();
    c.updateLibrary();
}

// ---- Stepping and closing

void PMInfoPanelController::infoStep(QObject* sender)
{
    PMMovieRepresentationPrototype* current = singleMovie(c.infoPanelState().infoMovieRepresentations());
    if (!infoPanel() || !current || infoShowsRenamingView() || !infoMovieRepresentationsPool() || infoMovieRepresentationsPool()->count() < 2) {
        platform::beep();
        return;
    }
    const ArrayPtr pool = infoMovieRepresentationsPool();
    const qsizetype n = pool->count();
    const QString id = current->uniqueLibraryID();
    qsizetype index = -1;
    for (qsizetype i = 0; i < n && index < 0; ++i)
        if (PMMovieRepresentationPrototype* m = PMMovie(pool->at(i)); m && m->uniqueLibraryID() == id)
            index = i;
    const bool back = sender && sender == infoPanel()->infoPreviousButton;
    const qsizetype target = index < 0 ? 0 : (back ? (index + n - 1) % n : (index + 1) % n);
    const Value next = pool->at(target);
    if (PMMovie(next)->uniqueLibraryID() == id) {
        platform::beep();
        return;
    }
    absorbInfo();
    c.saveLibrarySoon();
    prepareInfoWithChapter(infoPanel()->infoChapterSelector->indexOfSelectedItem(), Array::make({next}), pool, false);
}

namespace {

// The window under the panel takes the keys back, with the control that had them: after an
// alert over the panel the window manager may hand the focus to no window of ours.
void hideInfoPanel(QDialog& panel)
{
    panel.hide();
    if (QWidget* owner = panel.parentWidget(); owner && owner->isVisible())
        owner->window()->activateWindow();
}

} // namespace

void PMInfoPanelController::infoOK(QObject*)
{
    if (!infoPanel())
        return;
    absorbInfo();
    hideInfoPanel(*infoPanel());
    infoPanel()->setResult(QDialog::Accepted);
    infoMovieRepresentationsPool() = nullptr;
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    c.nameBatches().infoBatchRenamePseudoSeriesByID().clear();
    c.nameBatches().infoBatchRenamePseudoSeriesValid() = false;
    // The replacement templates parsed while the panel was open are not needed any more.
    PMERETemplateFlushCache();
    c.saveLibrarySoon();
}

void PMInfoPanelController::infoCancel(QObject*)
{
    if (!infoPanel())
        return;
    // Renames, deletions and additions made in the tag editor are forgotten too.
    infoPanel()->infoTagEditor->infoCancel();
    hideInfoPanel(*infoPanel());
    infoPanel()->setResult(QDialog::Rejected);
    infoMovieRepresentationsPool() = nullptr;
    c.infoPanelState().setInfoMovieRepresentations(nullptr);
    nonProxyInfoMovieRepresentationsCache() = nullptr;
    c.nameBatches().infoBatchRenameNewNames().clear();
    c.infoPanelState().clearInfoDecodedMetaReferenceCache();
    c.nameBatches().infoBatchRenamePseudoSeriesByID().clear();
    c.nameBatches().infoBatchRenamePseudoSeriesValid() = false;
    infoPanel()->infoCoverImageWell->setImage(nullptr);
    infoPanel()->infoPreviewImageWell->setImage(nullptr);
    PMERETemplateFlushCache();
}

void PMInfoPanelController::installInfoPanelCommands()
{
    c.actions().insert(QStringLiteral("showMovieInfo"), [this](QObject* sender) { c.showMovieInfo(sender); });
}
