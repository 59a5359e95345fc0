// The record's movie object: what playback plays of it, made when first asked for and
// released when the record stops playing, and the still images a record may play as the
// frames of one movie.
#include "library/model/PMMovieRepresentation.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMMovie.h"

#include <cstdlib>

std::shared_ptr<class PMMovie> PMMovieRepresentationPrototype::movie()
{
    PMMovieRepresentationOriginal& o = original();
    if (const PMMovieRepresentationOriginal::RareState* rare = o.rareIfAny(); rare && rare->movie)
        return rare->movie;
    const PMMovieRepresentationValues values = movieRepresentationValues();
    auto movie = std::make_shared<class PMMovie>(values);
    movie->setRotatesNaturalSize(std::abs(values.angle % 180) == 90);
    o.rare().movie = movie;
    return movie;
}

void PMMovieRepresentationPrototype::clearMovie()
{
    PMMovieRepresentationOriginal& o = original();
    PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    if (o.rareOrEmpty().frameImageMovieRepresentations) {
        // The frames were chosen for this one playback: the record is a still image again.
        o.setFrameImageMovieRepresentations(nullptr);
        setDuration(0);
        if (services.updatePreviewForMovieRepresentation)
            services.updatePreviewForMovieRepresentation(*this);
        if (services.updateLibraryAfterDelay)
            services.updateLibraryAfterDelay(1.0);
    } else if (o.rareOrEmpty().movie && services.savePlaybackPosition) {
        services.savePlaybackPosition(*this);
    }
    if (PMMovieRepresentationOriginal::RareState* rare = o.rareIfAny())
        rare->movie.reset();
    clearIndexImageSettings();
}

std::shared_ptr<const PMMovieRepresentationPrototype::FrameImageMovieRepresentations> PMMovieRepresentationPrototype::frameImageMovieRepresentations()
{
    return original().rareOrEmpty().frameImageMovieRepresentations;
}

void PMMovieRepresentationOriginal::setFrameImageMovieRepresentations(std::shared_ptr<const FrameImageMovieRepresentations> frames)
{
    const bool any = frames != nullptr;
    if (any || rareIfAny())
        rare().frameImageMovieRepresentations = std::move(frames);
    if (any)
        setNumberWithBool(*userSettings(), true, QStringLiteral("Plays Frame Images"));
    else
        userSettings()->remove(QStringLiteral("Plays Frame Images"));
}

QString PMMovieRepresentationPrototype::imageHashWithResolution(long long resolution)
{
    // The hashes are made from the index images; without the image folders there are none.
    const PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    return services.imageHashWithResolution ? services.imageHashWithResolution(*this, resolution) : QString();
}

void PMMovieRepresentationPrototype::clearIndexImageSettings()
{
    const PMMovieRepresentationServices& services = PMMovieRepresentationServices::shared();
    if (services.clearIndexImageSettings)
        services.clearIndexImageSettings(*this);
}
