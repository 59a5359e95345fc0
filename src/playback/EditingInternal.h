// What the files of this share use in common; only they include it.
#pragma once

#include "library/model/PMMainController.h"
#include "library/model/PMActionTable.h"
#include "library/maintenance/PMLibraryLifecycle.h"

#include "images/PMIndexImage.h"
#include "images/PMMovieRepresentationImageLoader.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/DelayedPerform.h"
#include "platform/ResponderChain.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/Player.h"
#include "library/model/PMMovie.h"
#include "playback/PMMovieView.h"
#include "playback/PMOverlayWindows.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlaybackController.h"
#include "playback/PMPlaybackControls.h"
#include "playback/PMPlayerWindows.h"
#include "ui/kit/NSMenu+PMExtensions.h"
#include "ui/kit/PMMainMenuOutlets.h"

#include <QtCore/QPointer>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace editingInternal {

inline platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A value without a movie record gives null rather than a dereference, so callers test the result
// before use.
inline PMMovieRepresentationPrototype* originalOf(const Value& movie)
{
    PMMovieRepresentationPrototype* record = PMMovie(movie);
    return record ? &record->original() : nullptr;
}

// The cast gives null both when there is no player view and when the view is of another class, so
// one null test covers both.
inline PMMovieView* movieViewOf(const PMMainController& c)
{
    return qobject_cast<PMMovieView*>(c.playbackController().playerView().data());
}

inline QAction* actionOf(QObject* sender)
{
    return qobject_cast<QAction*>(sender);
}

// The sliders to use when no player window is there (the selection still has a home).
inline PMMovieTimeSlider* spareTimeSlider()
{
    // The slider has no parent and is held by a QPointer: should something delete it, the pointer
    // turns null and the next call makes a new one, where a plain static pointer would dangle.
    static QPointer<PMMovieTimeSlider> slider;
    if (!slider)
        slider = new PMMovieTimeSlider;
    return slider;
}

inline QList<PMMovieTimeSlider*> timeSlidersOf(const PMMainController& c)
{
    QList<PMMovieTimeSlider*> sliders = c.playbackController().timeSliders();
    // Nulls go before the empty test, so that a list of nothing but nulls also gets the spare
    // slider: [null, null] becomes [] and then [spare]. The result holds at least one slider and
    // no null.
    sliders.removeAll(nullptr);
    if (sliders.isEmpty())
        sliders.append(spareTimeSlider());
    return sliders;
}

inline QList<PMPlaybackControlView*> controlViewsOf(const PMMainController& c)
{
    // There is no spare here as there is for the sliders: the list is empty when no widget passes
    // the cast, which also drops nulls.
    QList<PMPlaybackControlView*> views;
    for (QWidget* w : c.playbackController().playbackControlViews())
        if (auto* view = qobject_cast<PMPlaybackControlView*>(w))
            views.append(view);
    return views;
}

} // namespace editingInternal
