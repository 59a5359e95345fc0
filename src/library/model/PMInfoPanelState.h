// The info panel's movies and its tag rows, kept for the model: the tag editor builds and
// applies the rows, the batch rename and the names read the movies, the window's tables and
// commands show and edit both. Owned by the main controller (infoPanelState()), made on
// first use; the controller's reset between tests empties it. Main thread only.
#pragma once

#include "platform/Value.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>

class PMInfoPanelState {
public:
    PMInfoPanelState() = default;
    PMInfoPanelState(const PMInfoPanelState&) = delete;
    PMInfoPanelState& operator=(const PMInfoPanelState&) = delete;

    // The movies the info panel edits; null while it edits none.
    const platform::ArrayPtr& infoMovieRepresentations() const { return _infoMovieRepresentations; }
    void setInfoMovieRepresentations(const platform::ArrayPtr& movies) { _infoMovieRepresentations = movies; }
    // The tag rows ({"Tag", "Value", "State", "Checked Separate Values", "Unchecked Separate
    // Values"}; the first is the tag list's row).
    const platform::ArrayPtr& infoTags() const { return _infoTags; }
    void setInfoTags(const platform::ArrayPtr& tags) { _infoTags = tags; }

    // The meta references decoded for the panel: by text, then by unique library ID. The tag
    // editor empties it whenever a tag changes, since any decoded text may read that tag.
    struct DecodedMetaReference {
        QString result;
        QSet<QString> decodedTags;
    };
    QHash<QString, QHash<QString, DecodedMetaReference>>& infoDecodedMetaReferenceCache() { return _infoDecodedMetaReferenceCache; }
    void clearInfoDecodedMetaReferenceCache() { _infoDecodedMetaReferenceCache.clear(); }

    // Whether the panel is on screen; the window layer that shows it answers.
    bool isInfoPanelVisible() const { return _infoPanelVisibility && _infoPanelVisibility(); }
    void setInfoPanelVisibility(std::function<bool()> visibility) { _infoPanelVisibility = std::move(visibility); }
    // Forgets the movies, the rows and the decoded meta references.
    void reset();

private:
    platform::ArrayPtr _infoMovieRepresentations;
    platform::ArrayPtr _infoTags;
    std::function<bool()> _infoPanelVisibility;
    QHash<QString, QHash<QString, DecodedMetaReference>> _infoDecodedMetaReferenceCache;
};
