// The state of names and batches, the main controller's part for it
// (PMMainController::nameBatches()): what decoding meta references keeps between calls (the
// info panel's tag rows and common prefix while a batch rename computes names, the texts
// of files read for "text:" references), the batch rename of the info panel (its fields,
// the new names, the status), and the CSV export's path chooser. The decoding, the batch
// rename and merging stay on the controller (src/library/maintenance/
// PMMainController+Names.cpp, +BatchRename.cpp, +Merge.cpp, +ExportCSV.cpp); this part keeps
// what they remember and the operations only the panel, the menus and tests call.
#pragma once

#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class PMMainController;

class PMNameBatches {
public:
    explicit PMNameBatches(PMMainController& controller)
        : _controller(controller)
    {
    }
    PMNameBatches(const PMNameBatches&) = delete;
    PMNameBatches& operator=(const PMNameBatches&) = delete;

    // Only while the batch rename computes names: the info panel's rows being applied to
    // all movies (by lower-case tag name; null for none), and the panel's common prefix.
    std::optional<QHash<QString, platform::DictionaryPtr>>& infoBatchRenameInfoTagCache() { return _infoBatchRenameInfoTagCache; }
    std::optional<QString>& infoBatchRenameCachedCommonPrefix() { return _infoBatchRenameCachedCommonPrefix; }
    // Text of files read for "text:" references, by path (read in the background, at most
    // 1 MiB, only files that decode as text; null text for one that does not), and the
    // paths being read. Filled by the reads; the hook below is called on the main thread
    // after each.
    QHash<QString, QString>& metaReferenceFileTexts() { return _metaReferenceFileTexts; }
    QSet<QString>& metaReferenceFileTextsLoading() { return _metaReferenceFileTextsLoading; }
    void setMetaReferenceTextDidLoad(std::function<void()> hook) { _metaReferenceTextDidLoad = std::move(hook); }
    const std::function<void()>& metaReferenceTextDidLoad() const { return _metaReferenceTextDidLoad; }

    // The batch rename of the info panel. The panel's fields as data: the panel sets them,
    // and shows the list of new names, the status and the find field's status.
    struct BatchRenameFields {
        int mode = 1; // 1 find and replace, 2 add, 3 upper, 4 lower, 5 capitalise, 6 compose, other: numbering
        bool enabled = true; // the batch rename checkbox
        QString findText, replacementText;
        bool regularExpression = false, ignoreCase = false;
        QString prefix, suffix;   // add
        QString composeText;      // compose
        QString numberingPrefix, numberingSuffix, groupIdentifier;
        bool groupIdentifierShowsPlaceholder = true;
        int startIndex = 1, incrementIndex = 0, digitsIndex = 0; // indexes of the selected menu items
    };
    // The panel's fields and the list of new names are edited in place (the panel, tests).
    BatchRenameFields& infoBatchRenameFields() { return _infoBatchRenameFields; }
    QStringList& infoBatchRenameNewNames() { return _infoBatchRenameNewNames; }
    const QString& infoBatchRenameStatus() const { return _infoBatchRenameStatus; }
    QString& infoBatchRenameStatus() { return _infoBatchRenameStatus; }
    // 1 valid, -1 invalid, 0 none.
    int infoBatchRenameFindFieldStatus() const { return _infoBatchRenameFindFieldStatus; }
    int& infoBatchRenameFindFieldStatus() { return _infoBatchRenameFindFieldStatus; }
    // When the status was last computed, and whether it was since the panel opened.
    platform::Date& infoBatchRenameUpdateDate() { return _infoBatchRenameUpdateDate; }
    void setInfoBatchRenameHasUpdated(bool updated) { _infoBatchRenameHasUpdated = updated; }
    bool& infoBatchRenameHasUpdated() { return _infoBatchRenameHasUpdated; }
    bool infoBatchRenameStatusIsScheduled() const { return _infoBatchRenameStatusIsScheduled; }
    bool& infoBatchRenameStatusIsScheduled() { return _infoBatchRenameStatusIsScheduled; }
    // The series-like groups the numbering counts in, by unique library ID, and whether
    // they are still those of the panel's movies.
    QHash<QString, platform::DictionaryPtr>& infoBatchRenamePseudoSeriesByID() { return _infoBatchRenamePseudoSeriesByID; }
    bool& infoBatchRenamePseudoSeriesValid() { return _infoBatchRenamePseudoSeriesValid; }
    // The info panel's OK with the batch rename on: asks about conflicts (through the one
    // alert), then renames. Answers the number of renamed movies, -1 when cancelled.
    qsizetype performBatchRename();
    // The batch rename committed for the panel's records (not proxies): the new names set,
    // and with `organize` the index saved with them before any file takes its new name, the
    // files renamed (a name another movie holds waits until that one has moved), and the
    // index saved again with where the files are now.
    void commitBatchRename(const platform::ArrayPtr& records, bool organize);

    // The metadata CSV of the movies: a header and one line per movie.
    QString metadataCSVForMovieRepresentations(const platform::ArrayPtr& movies);
    // Answers the export's save panel in tests (empty: cancelled).
    void setChooseExportPathOverride(std::function<QString(const QString& title, const QString& proposedName)> chooser)
    {
        _chooseExportPathOverride = std::move(chooser);
    }
    const std::function<QString(const QString& title, const QString& proposedName)>& chooseExportPathOverride() const
    {
        return _chooseExportPathOverride;
    }

private:
    PMMainController& _controller;
    std::optional<QHash<QString, platform::DictionaryPtr>> _infoBatchRenameInfoTagCache;
    std::optional<QString> _infoBatchRenameCachedCommonPrefix;
    QHash<QString, QString> _metaReferenceFileTexts;
    QSet<QString> _metaReferenceFileTextsLoading;
    std::function<void()> _metaReferenceTextDidLoad;
    BatchRenameFields _infoBatchRenameFields;
    QStringList _infoBatchRenameNewNames;
    QString _infoBatchRenameStatus;
    int _infoBatchRenameFindFieldStatus = 0;
    platform::Date _infoBatchRenameUpdateDate;
    bool _infoBatchRenameHasUpdated = false;
    bool _infoBatchRenameStatusIsScheduled = false;
    QHash<QString, platform::DictionaryPtr> _infoBatchRenamePseudoSeriesByID;
    bool _infoBatchRenamePseudoSeriesValid = false;
    std::function<QString(const QString& title, const QString& proposedName)> _chooseExportPathOverride;
};
