/*
 * Works out where the tiles of a scrolling grid go and which of them a rectangle touches. A layout
 * pass turns one input into metrics, a tile width and column count, a total height and
 * pixel-aligned frames; its steps share member fields, so each relies on the ones before it. Three
 * packers place pictures of differing ratios: shortest column first, fixed rows, or rows justified
 * to the full width. The pass calls them without a frame list to measure a trial, then once more
 * with a list to place the result. The index at the end sorts finished frames by top, so a lookup
 * needs two binary searches and a short scan.
 */
#include "ui/library_window/PMGroupViewLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

namespace {

constexpr double kEps = PMGroupViewEpsilon;

// Rounds to whole device pixels: at scale 2, 10.3 becomes 20.6, then 21, then 10.5. The scale must
// not be zero; place() keeps it at 1 or more.
double alignToPixels(double v, double scale)
{
    return std::round(v * scale) / scale;
}

// Rounds the four edges and derives the size from them, so two tiles that share an edge still
// share it afterwards. Rounding the width by itself could open a gap or an overlap of one pixel.
QRectF alignRect(const QRectF& r, double scale)
{
    const double left = alignToPixels(r.left(), scale);
    const double top = alignToPixels(r.top(), scale);
    const double right = alignToPixels(r.right(), scale);
    const double bottom = alignToPixels(r.bottom(), scale);
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

// Gives whole points. Infinite, NaN and clearly negative values become 8, while a negative value
// within the tolerance is taken as noise and rounds to zero.
double PMGroupViewSpacingFromStoredValue(double stored)
{
    if (!std::isfinite(stored))
        return 8.0;
    if (stored < -kEps)
        return 8.0;
    return std::round(stored); // half away from zero
}

// Each tile takes its width plus one gap, and one further gap is set aside for the margin. A
// canvas of 1000 with spacing 10 and width 150 gives 990 / 160 = 6.19, so 6 columns. The result is
// at least 1, so callers may divide by it.
unsigned numberOfColumnsForWidth(double width, double spacing, double canvasWidth)
{
    const double remainder = std::max(0.0, std::floor(canvasWidth - spacing));
    const double step = width + spacing;
    // Written as a negated comparison so that a NaN step also ends here.
    if (!(step > 0.0) || !std::isfinite(remainder))
        return 1;
    const double columns = std::floor(remainder / step);
    if (!(columns >= 1.0))
        return 1;
    // Capped while still a double, because converting a value too large for unsigned is undefined.
    return unsigned(std::min(columns, 1.0e6));
}

// Averages in logarithms, so that wide and tall pictures weigh alike: 2.0 and 0.5 give 1.0, where
// a plain mean would give 1.25. Zero, negative and non-finite ratios are skipped. When none is
// left it returns false and leaves *ratio untouched, which callers use to keep their default.
bool calculateAspectRatio(const double* ratios, std::size_t count, bool median, bool fallBackToSquare, double* ratio)
{
    std::vector<double> logs;
    logs.reserve(count);
    bool landscape = false, portrait = false;
    // Most pictures of a library share a few ratios: a ratio like the one before takes its
    // logarithm, not a new one (100,000 of them are a frame's worth of time).
    double lastRatio = 0.0, lastLog = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double r = ratios[i];
        if (!(r > 0.0) || !std::isfinite(r))
            continue;
        if (r != lastRatio) {
            lastRatio = r;
            lastLog = std::log10(r);
        }
        const double l = lastLog;
        // A log of 0.02 is a ratio of about 1.047, so nearly square pictures count as neither
        // landscape nor portrait.
        if (l > 0.02)
            landscape = true;
        else if (l < -0.02)
            portrait = true;
        if (fallBackToSquare && landscape && portrait) {
            *ratio = 1.0;
            return true;
        }
        logs.push_back(l);
    }
    if (logs.empty())
        return false;
    if (logs.size() == 1) {
        *ratio = std::pow(10.0, logs.front());
        return true;
    }
    // With two values the median and the mean are the same, so the median starts at three.
    if (logs.size() >= 3 && median) {
        const std::size_t mid = logs.size() / 2;
        std::nth_element(logs.begin(), logs.begin() + mid, logs.end());
        double m = logs[mid];
        // After nth_element everything before mid is no larger than logs[mid], so the largest of
        // that part is the other middle value. Ratios 1, 1, 2, 4 give logs 0.301 and 0, whose mean
        // 0.1505 is a ratio of 1.41.
        if (logs.size() % 2 == 0) {
            const double below = *std::max_element(logs.begin(), logs.begin() + mid);
            m = (m + below) / 2.0;
        }
        *ratio = std::pow(10.0, m);
        return true;
    }
    const double sum = std::accumulate(logs.begin(), logs.end(), 0.0);
    *ratio = std::pow(10.0, sum / double(logs.size()));
    return true;
}

// Moves a tile down by half the room its row leaves: a frame 150 high in a row of 200 moves by 25.
// The size stays as it is.
QRectF PMGroupViewFrameValue::centeredFrame() const
{
    if (rowHeight > frame.height())
        return frame.translated(0, (rowHeight - frame.height()) / 2.0);
    return frame;
}

namespace {

// Puts each tile in the shortest column. The height returned starts from zero, without
// verticalOffset, and without the gap after the last tile. A ratio of zero or less is laid out as
// a square.
double waterfallColumns(const std::vector<double>& ratios, const PMGroupViewWaterfallInput& in, long* rows,
                        std::vector<PMGroupViewFrameValue>* frames)
{
    const unsigned C = std::max(1u, in.numberOfColumns);
    std::vector<double> heights(C, 0.0);
    std::vector<long> counts(C, 0);
    const double W = in.width, S = in.spacing;
    for (double r : ratios) {
        double h = r > 0.0 ? W / r : W;
        h = std::max(h, in.minimumThumbnailHeight);
        if (in.drawStaticLabels)
            h += PMGroupViewLabelBand;
        unsigned column = 0;
        // A column must be more than one point shorter to win, so near ties go to the left and
        // tiny height differences don't scramble the reading order.
        for (unsigned c = 1; c < C; ++c)
            if (heights[c] < heights[column] - 1.0)
                column = c;
        if (frames)
            frames->push_back({r, h, QRectF(S + column * (W + S), heights[column] + in.verticalOffset, W, h)});
        heights[column] += h + in.innerVerticalSpacing;
        counts[column] += 1;
    }
    if (rows)
        *rows = *std::max_element(counts.begin(), counts.end());
    return *std::max_element(heights.begin(), heights.end()) - in.innerVerticalSpacing;
}

// Lays out rows of C tiles of equal width, each row as high as its tallest tile. The last row may
// hold fewer tiles.
double variableHeightRows(const std::vector<double>& ratios, const PMGroupViewWaterfallInput& in, long* rows,
                          std::vector<PMGroupViewFrameValue>* frames)
{
    const std::size_t C = std::max(1u, in.numberOfColumns);
    const double W = in.width, S = in.spacing;
    double top = in.verticalOffset;
    double bottom = top;
    long rowCount = 0;
    for (std::size_t start = 0; start < ratios.size(); start += C) {
        const std::size_t end = std::min(ratios.size(), start + C);
        double rowHeight = 0;
        // The list may already hold frames, so the start of this row is remembered. Its height is
        // known after its last tile, and is then written back to the tiles from here on.
        const std::size_t first = frames ? frames->size() : 0;
        for (std::size_t i = start; i < end; ++i) {
            const double r = ratios[i];
            double h = (r > 0.0 ? W / r : W) - in.smallDeltaCompensation;
            h = std::max(h, in.minimumThumbnailHeight);
            if (in.drawStaticLabels)
                h += PMGroupViewLabelBand;
            rowHeight = std::max(rowHeight, h);
            if (frames)
                frames->push_back({r, 0, QRectF(S + double(i - start) * (W + S), top, W, h)});
        }
        if (frames)
            for (std::size_t f = first; f < frames->size(); ++f)
                (*frames)[f].rowHeight = rowHeight;
        bottom = top + rowHeight;
        top = bottom + in.innerVerticalSpacing;
        ++rowCount;
    }
    if (rows)
        *rows = rowCount;
    return bottom - in.verticalOffset;
}

// Fills rows with tiles of equal height and differing widths. A first guess at the tiles of a row
// comes from their ratios, and the loop below corrects it until the tiles are large enough. It
// needs at least two columns, which its caller checks.
double mosaicRows(const std::vector<double>& ratios, const PMGroupViewWaterfallInput& in, long* rows, std::vector<PMGroupViewFrameValue>* frames)
{
    const unsigned C = in.numberOfColumns;
    const double W = in.width, S = in.spacing, A = in.averageAspectRatio > 0 ? in.averageAspectRatio : 1.0;
    const double band = in.drawStaticLabels ? PMGroupViewLabelBand : 0.0;
    const std::size_t n = ratios.size();
    // Very narrow pictures are widened to the minimum ratio, and unknown ratios count as square.
    // The frame value still carries the ratio as given.
    auto effective = [&](std::size_t i) {
        const double r = ratios[i];
        return r > 0.0 ? std::max(r, in.mosaicMinimumAspectRatio) : 1.0;
    };
    double top = in.verticalOffset;
    double bottom = top;
    long rowCount = 0;
    std::size_t i = 0;
    while (i < n) {
        double sum = 0;
        std::size_t j = i;
        // Here a tile counts for its ratio relative to the average: with A = 1.5, a picture of 3.0
        // takes two slots. Otherwise each row takes a fixed number of tiles.
        if (in.adjustNumberOfColumns) {
            while (j < n) {
                sum += effective(j) / A;
                ++j;
                if (sum > double(C) - kEps)
                    break;
            }
        } else {
            while (j < n && j - i < C) {
                sum += effective(j) / A;
                ++j;
            }
        }
        if (j - i >= 2) {
            const double last = ratios[j - 1] > 0.0 ? effective(j - 1) : 0.0;
            // The last tile goes to the next row when the row overshoots by more than half that
            // tile's ratio. With C = 4, A = 1 and ratios 1, 1, 1, 3 the sum is 6, and 2 is above
            // 1.5, so the 3 is put back. One tile stays in any case, so the outer loop moves on.
            if (sum - double(C) > (last > 0.0 ? last / 2.0 : 0.5)) {
                --j;
                sum -= effective(j) / A;
            }
        }
        const bool lastRow = j >= n;
        long slots = long(C);
        // A last row with few tiles would become huge if stretched over the full width, so it gets
        // fewer slots unless the priority is positive. With balancing and a sum of 3.2 above the
        // window's end, a negative priority gives 3 slots, and zero gives floor(2.88) = 2.
        if (lastRow && in.expansionPriority <= 0) {
            if (in.adjustNumberOfColumns) {
                if (top - in.verticalOffset >= in.availableHeight)
                    slots = std::lround(sum);
                else if (in.expansionPriority < 0)
                    slots = long(std::floor(sum));
                else
                    slots = long(std::floor(0.9 * sum));
                slots = std::clamp(slots, 1L, long(C));
            } else {
                slots = long(j - i);
            }
        }
        // Find the row that fits: more slots, or fewer tiles.
        for (;;) {
            const long tiles = long(j - i);
            double ratioSum = 0;
            for (std::size_t k = i; k < j; ++k)
                ratioSum += effective(k);
            // The width left for pictures once the gaps are taken out. Four slots of 100 with
            // spacing 10 span 430; three tiles have two gaps, which leaves 410 = 4 * 100 + 1 * 10.
            const double rowWidth = double(slots) * W + double(slots - tiles) * S;
            double imageHeight = rowWidth / ratioSum - in.smallDeltaCompensation;
            // At priority zero a short last row may grow into the height the window has left, but
            // no further than the height at which it would fill the whole width.
            if (lastRow && j >= n && in.expansionPriority == 0 && slots < long(C)) {
                const double remaining = in.availableHeight - (top - in.verticalOffset) - band;
                if (imageHeight < remaining) {
                    const double fullRow = (double(C) * W + double(long(C) - tiles) * S) / ratioSum - in.smallDeltaCompensation;
                    imageHeight = std::max(imageHeight, std::min(remaining, fullRow));
                }
            }
            bool wideEnough = imageHeight >= in.minimumThumbnailHeight;
            for (std::size_t k = i; k < j && wideEnough; ++k)
                wideEnough = imageHeight * effective(k) >= PMGroupViewMinimumThumbnailWidth;
            if (wideEnough) {
                double x = S;
                for (std::size_t k = i; k < j; ++k) {
                    const double w = imageHeight * effective(k);
                    if (frames)
                        frames->push_back({ratios[k], imageHeight + band, QRectF(x, top, w, imageHeight + band)});
                    x += w + S;
                }
                bottom = top + imageHeight + band;
                i = j;
                break;
            }
            // Slots are raised first, up to the column count, and then tiles are dropped. Both
            // make the row higher, and a single tile ends in the fallback below, so the loop ends.
            if (slots < long(C)) {
                ++slots;
                continue;
            }
            if (tiles >= 2) {
                --j;
                continue;
            }
            // A lone tile that is still too small gives up the full width and takes the base width
            // with a height from its own ratio, held to the minimum.
            const double r = ratios[i];
            const double h = std::max(r > 0.0 ? W / r : W, in.minimumThumbnailHeight) + band;
            if (frames)
                frames->push_back({r, h, QRectF(S, top, W, h)});
            bottom = top + h;
            i = j;
            break;
        }
        top = bottom + in.innerVerticalSpacing;
        ++rowCount;
    }
    if (rows)
        *rows = rowCount;
    return bottom - in.verticalOffset;
}

} // namespace

// Appends to frames rather than replacing what is there. Both rows and frames may be null, and no
// ratios give a height of zero.
double calculateMovieWaterfallHeightWithNumberOfColumns(const std::vector<double>& ratios, const PMGroupViewWaterfallInput& input, long* rows,
                                                std::vector<PMGroupViewFrameValue>* frames)
{
    if (rows)
        *rows = 0;
    if (ratios.empty())
        return 0.0;
    if (frames)
        frames->reserve(frames->size() + ratios.size());
    if (!input.separateRows)
        return waterfallColumns(ratios, input, rows, frames);
    // A justified row needs two columns to share out; with one, the plain rows are used.
    if (input.viaHeightFit && input.numberOfColumns >= 2)
        return mosaicRows(ratios, input, rows, frames);
    return variableHeightRows(ratios, input, rows, frames);
}

namespace {

// One layout of the grid, in the order it is worked out: the metrics of the canvas, the tile
// as the settings ask for it, the tile adjusted to the window, the height of the whole, and
// the frames of the subgroups and movies.
class LayoutPass {
public:
    explicit LayoutPass(const PMGroupViewLayoutInput& input)
        : in(input)
        , movies(input.movieRatios.size())
        , groups(input.subgroupCount)
    {
    }

    // The order matters: the layout decides the minimum height and flags, measure() needs them for
    // the waterfall input, and sizing needs the spacing and columns. The object must not be used
    // again, since its result is moved out.
    PMGroupViewLayoutResult run()
    {
        chooseLayout();
        measure();
        sizeTileFromSettings();
        // Without room for one tile and both its margins there is nothing to fit, and the tile
        // keeps its size from the settings.
        if (in.adjust && in.adjustSize >= 1 && CW > W + 2.0 * S)
            adjustSizeToWindow();
        out.numberOfColumns = C;
        out.tileWidth = W;
        out.tileHeight = H;
        out.aspectRatio = A;
        out.smallDelta = delta;
        // The result is handed over, not copied: a pass runs once, and the frames of a
        // large content are megabytes of fresh pages.
        if (in.columnsOnly)
            return std::move(out);
        computeCombinedHeight();
        place();
        return std::move(out);
    }

private:
    // Held by reference, so the input must outlive the pass.
    const PMGroupViewLayoutInput& in;
    PMGroupViewLayoutResult out;
    const std::size_t movies;
    const std::size_t groups;
    unsigned layout = 0;
    bool waterfall = false, variable = false, mosaic = false, balance = false;
    // Negative keeps the content inside the window, zero allows it to fill the window exactly, and
    // positive lets it run past. Layouts other than mosaic get -1.
    int expansion = -1;
    double band = 0, minH = 0;
    // Metrics: spacing, the glass inset, the top adjustment, the inner vertical spacing, the
    // canvas width and the available height.
    double S = 0, inset = 0, topAdjustment = 0, separatorInset = 0, VS = 0, CW = 0, P = 0, AH = 0;
    // The tile: width, height, aspect ratio, columns, and the small-delta compensation.
    double W = 0, H = 0, A = 1.0, delta = 0;
    unsigned C = 1;
    // Shared by all the trials: waterfallInput() overwrites it and returns a reference to it, so
    // one trial must be finished with before the next is set up.
    PMGroupViewWaterfallInput wf;
    // Placement: the running top and the backing scale.
    double y = 0, scale = 1.0;
    double movieBlockHeight = 0;

    void chooseLayout()
    {
        layout = in.layout;
        if (in.coverMode && in.coverOverlayAlpha >= kEps)
            layout = 0;
        if (movies == 0)
            layout = 0;
        out.layout = layout;
        waterfall = PMIsWaterfallLayout(layout);
        variable = PMIsVariableHeightLayout(layout);
        mosaic = PMIsMosaicLayout(layout);
        band = in.staticLabels ? PMGroupViewLabelBand : 0.0;
        // The minimum is for the picture alone; the label band is added on top of it.
        minH = in.staticLabels ? 22.0 : 44.0;
        out.minimumThumbnailHeight = minH;
        expansion = mosaic ? in.expansionPriority : -1;
        balance = mosaic && in.balanceRowHeight;
    }

    void measure()
    {
        S = in.spacing;
        // Spacing below 8 is made up to 8 at the edges: a spacing of 3 gives an inset of 5.
        // Without a scope bar the top then gets back min(S, 8), which leaves 5 - 3 = 2.
        const bool glass = S < 8.0 && in.adjustsSpacingForGlass;
        inset = glass ? 8.0 - S : 0.0;
        topAdjustment = inset;
        if (in.adjustsSpacingForGlass && !in.hasScopeBar)
            topAdjustment -= std::min(S, 8.0);
        separatorInset = (groups && movies) ? inset : 0.0;
        VS = in.labelsOverlay ? S : 1.2 * S;
        CW = in.canvas.width() - 2.0 * inset;
        // The height the tiles can't use: the bottom inset, the extra room on both sides of the
        // separator, and the top adjustment. place() spends the same amounts, so the two must
        // change together.
        P = inset + 2.0 * separatorInset + topAdjustment;
        AH = in.canvas.height() - P;
        W = in.baseWidth;
        C = numberOfColumnsForWidth(W, S, CW);
        wf.separateRows = variable;
        wf.viaHeightFit = mosaic;
        wf.adjustNumberOfColumns = balance;
        wf.spacing = S;
        wf.innerVerticalSpacing = VS;
        wf.expansionPriority = expansion;
        wf.drawStaticLabels = in.staticLabels;
        wf.minimumThumbnailHeight = minH;
        wf.mosaicMinimumAspectRatio = in.mosaicMinimumAspectRatio;
    }

    bool computeRatio(double* ratio) const
    {
        // A ratio worked out beforehand is used as it is, even when the answer was that none was
        // found.
        if (in.computedAspectRatio.valid) {
            if (in.computedAspectRatio.found)
                *ratio = in.computedAspectRatio.ratio;
            return in.computedAspectRatio.found;
        }
        return calculateAspectRatio(in.movieRatios.data(), movies, layout & PMLayoutMedian, in.fallBackToSquare, ratio);
    }

    double subgroupBlock(unsigned columns) const
    {
        if (!groups)
            return 0.0;
        // Five subgroups in two columns make three rows. The extra point is the separator's, which
        // the caller takes off again when there are no movies.
        const double R = std::ceil(double(groups) / double(columns));
        return R * (S + PMGroupViewLabelBand) + S + 1.0;
    }

    // The waterfall's input for one trial (or the final placement, from the running top).
    const PMGroupViewWaterfallInput& waterfallInput(unsigned columns, double width, double available, double smallDelta, double top)
    {
        wf.numberOfColumns = columns;
        wf.width = width;
        wf.availableHeight = available;
        wf.smallDeltaCompensation = smallDelta;
        wf.averageAspectRatio = A;
        wf.verticalOffset = top;
        return wf;
    }

    double waterfallHeight(unsigned columns, double width, double available, double smallDelta, long* rows)
    {
        return calculateMovieWaterfallHeightWithNumberOfColumns(in.movieRatios, waterfallInput(columns, width, available, smallDelta, 0), rows, nullptr);
    }

    void sizeTileFromSettings()
    {
        if (!waterfall) {
            // The cover ratio is height over width, so it is inverted: 1.5 makes a tile of width
            // 100 be 150 high. If no computed ratio is found below, this value stays.
            A = in.coverMode ? 1.0 / (in.coverAspectRatio > 0 ? in.coverAspectRatio : 1.46) : in.previewAspectRatio;
            if (layout & PMLayoutComputedAspectRatio)
                computeRatio(&A);
            H = std::max(W / A, minH) + band;
        } else {
            double computed = 1.0;
            // The square root pulls the average halfway towards square on the logarithmic scale:
            // 2.25 becomes 1.5.
            if (balance && computeRatio(&computed))
                A = std::sqrt(computed);
            const double available = AH - 0.001 - 2.0 * S - subgroupBlock(C);
            // In the waterfall layouts H is the height of the whole block of movies, not of one
            // tile. The code that totals and places the content relies on this.
            H = waterfallHeight(C, W, available, 0, nullptr);
        }
    }

    void adopt(unsigned count, double width, double height, double smallDelta)
    {
        C = count;
        W = width;
        H = height;
        delta = smallDelta;
    }

    // From the columns the base width allows down to the fewest the settings accept, the
    // tiles grow to fill the window; each count is adopted while it still fits.
    void adjustSizeToWindow()
    {
        // The fewest columns the search may reach. Without movies, or when not fully interactive,
        // it may go down to one.
        long M = in.adjustSize;
        if (!movies || !in.fullyInteractive)
            M = 1;
        const double T = (!waterfall || mosaic) ? in.deltaCompensationThreshold : -1.0;
        double currentWidth = W;
        const unsigned first = C;
        for (unsigned count = first; count >= 1; --count) {
            const double G = groups ? subgroupBlock(count) - (movies ? 0.0 : 1.0) : 0.0;
            // The tiles and count + 1 gaps fill the width: a canvas of 1000 with spacing 10 and
            // four columns gives 237.5. The 0.001 keeps rounding from pushing the row over the
            // edge.
            const double w = (CW - S - 0.001) / double(count) - S;
            if (w <= 0)
                break;
            double h = 0, movieBlock = 0;
            long rows = 0;
            const double availableMovies = AH - 0.001 - 2.0 * S - G;
            if (!waterfall) {
                h = std::max(w / A, minH) + band;
                rows = long(std::ceil(double(movies) / double(count)));
                movieBlock = movies ? double(rows) * (VS + h) + 2.0 * S - VS : 0.0;
            } else {
                h = waterfallHeight(count, w, availableMovies, 0, &rows);
                movieBlock = h + 2.0 * S;
            }
            // The first count is taken even if it overflows, so the tiles fill the width whatever
            // follows. Its width is what later height fits have to beat.
            if (count == first) {
                adopt(count, w, h, 0);
                currentWidth = w;
            }
            const double overflow = G + movieBlock - (AH - 0.001);
            // An overflowing count ends the search unless the priority is positive, as fewer
            // columns mean larger tiles.
            const bool goOn = long(count) > M && (expansion > 0 || (expansion == 0 ? overflow < kEps : overflow < 0));
            bool adopted = false;
            // The size of the difference is tested, so a count that falls just short of the window
            // is stretched a little in the same way.
            if (T > 0 && std::abs(overflow) < T * std::max(double(rows), S) && movies) {
                const std::optional<bool> compensated = compensateSmallOverflow(count, w, rows, overflow, availableMovies, G);
                if (!compensated)
                    break;
                adopted = *compensated;
            }
            if (!adopted && overflow < kEps) {
                adopt(count, w, h, 0);
            } else if (!adopted) {
                if (!movies)
                    break;
                const long groupRows = groups ? long(std::ceil(double(groups) / double(count))) : 0;
                if (M == 1 && ((rows == 1 && groupRows <= 1) || !in.heightFitSingleRowOnly)) {
                    if (!fitHeight(count, w, h, rows, availableMovies, G, currentWidth))
                        break;
                }
            }
            if (!goOn)
                break;
        }
    }

    // A count that overflows the window by less than the threshold is fitted by shrinking the
    // rows a little. Adopted or not; nothing (no value) when the grid's tiles would get too
    // small, which ends the search.
    std::optional<bool> compensateSmallOverflow(unsigned count, double w, long rows, double overflow, double availableMovies, double G)
    {
        if (!waterfall) {
            double fit = availableMovies;
            // Shares the height out over the rows, with one gap fewer than rows: 620 with gaps of
            // 10 and three rows gives 630 / 3 - 10 = 200.
            if (rows >= 2)
                fit = (VS + fit) / double(rows) - VS;
            if (fit - band < minH)
                return std::nullopt;
            adopt(count, w, fit, 0);
            return true;
        }
        if (mosaic && rows > 0) {
            const double d = overflow / double(rows);
            const double fitted = waterfallHeight(count, w, availableMovies, d, nullptr);
            // Lower rows may break their tile minimum and be put together differently, so the
            // height is measured again. It is accepted if it meets the window's height, or if the
            // count fitted already.
            if (std::abs(fitted + 2.0 * S + G - (AH - 0.001)) < kEps || overflow < kEps) {
                adopt(count, w, fitted, d);
                return true;
            }
        }
        return false;
    }

    // The tiles of a count that does not fit take the window's height instead; false when
    // that would make them no larger than they are, which ends the search.
    bool fitHeight(unsigned count, double w, double h, long rows, double availableMovies, double G, double currentWidth)
    {
        if (!waterfall) {
            double fit = availableMovies;
            if (rows >= 2)
                fit = (VS + fit) / double(rows) - VS;
            // The height is fixed first and the width follows from the ratio, so the tiles may no
            // longer fill the window's width. They must gain more than 1.5 points to be worth it.
            const double image = fit - band;
            if (image < minH || image * A <= currentWidth + 1.5)
                return false;
            adopt(count, image * A, fit, 0);
            return true;
        }
        // Bands and gaps don't scale with the tile, so they are taken out before comparing: width
        // 200 with 800 of pictures and room for 600 becomes 150.
        const double used = h - double(rows) * band - double(std::max(0L, rows - 1)) * VS;
        const double avail = availableMovies - double(rows) * band - double(std::max(0L, rows - 1)) * VS;
        const double scaled = used > 0 ? w * avail / used : w;
        if (scaled > currentWidth + 1.5) {
            const double height = waterfallHeight(count, scaled, availableMovies, 0, nullptr);
            if (mosaic && count >= 2) {
                // A new width can change which tiles share a row, so the result has to be checked
                // against the window again.
                if (height + 2.0 * S + G - (AH - 0.001) < kEps)
                    adopt(count, scaled, height, 0);
            } else if (scaled / std::max(A, kEps) >= minH) {
                adopt(count, scaled, height, 0);
            }
        }
        return true;
    }

    void computeCombinedHeight()
    {
        // Adds up what place() lays out: the rows of subgroups, the separator point when both
        // kinds are there, the movies, and the insets in P.
        const double R = groups ? std::ceil(double(groups) / double(C)) : 0.0;
        double combined = 0;
        if (groups)
            combined += R * (S + PMGroupViewLabelBand) + S + (movies ? 1.0 : 0.0);
        if (movies) {
            if (!waterfall)
                combined += std::ceil(double(movies) / double(C)) * (VS + H) + 2.0 * S - VS;
            else
                combined += H + 2.0 * S;
        }
        combined += P;
        out.combinedHeight = combined;
        out.viewSize = QSizeF(in.canvas.width(), std::max(combined, in.canvas.height()));
    }

    // Fills by rows, or by columns once a column would hold more than threshold tiles; a negative
    // threshold keeps rows. Ten tiles in four columns need 3 per column, so with threshold 2 the
    // tiles 0 to 2 go down the first column.
    void placeGrid(std::size_t count, double width, double height, double rowSpacing, long threshold, PMFrameList& frames)
    {
        frames.resize(count);
        const std::size_t columns = std::max(1u, C);
        bool columnMajor = false;
        std::size_t rowsPerColumn = 0;
        if (columns >= 2 && count > columns && threshold >= 0) {
            rowsPerColumn = (count + columns - 1) / columns;
            columnMajor = long(rowsPerColumn) > threshold;
        }
        const double x0 = S + inset;
        std::size_t lastRow = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t row, column;
            if (columnMajor) {
                column = i / rowsPerColumn;
                row = i % rowsPerColumn;
            } else {
                row = i / columns;
                column = i % columns;
            }
            lastRow = std::max(lastRow, row);
            frames[i] = alignRect(QRectF(x0 + double(column) * (width + S), y + double(row) * (height + rowSpacing), width, height), scale);
        }
        // Leaves y at the top of the last row, not below it. The caller adds that row's height.
        if (count)
            y += double(lastRow) * (height + rowSpacing);
    }

    void placeGroups()
    {
        double width = W;
        // With fewer subgroups than columns, they are widened to fill the row instead of leaving
        // columns empty at its end.
        if (mosaic && (balance || expansion >= 0) && groups < C)
            width = (CW - S - 0.001) / double(groups) - S;
        placeGrid(groups, width, PMGroupViewLabelBand, S, in.subgroupColumnThreshold, out.subgroupFrames);
    }

    void placeMovies()
    {
        if (!waterfall) {
            placeGrid(movies, W, H, VS, in.movieColumnThreshold, out.movieFrames);
            return;
        }
        std::vector<PMGroupViewFrameValue> values;
        // Unlike the grid this doesn't move y, so the height of the block is kept for placing what
        // comes below it.
        movieBlockHeight = calculateMovieWaterfallHeightWithNumberOfColumns(in.movieRatios, waterfallInput(C, W, H, delta, y), nullptr, &values);
        out.movieFrames.resize(values.size());
        const bool centre = variable && !mosaic && in.centerVertically;
        // The packers start at the spacing and know nothing of the inset, so it is added here,
        // before rounding to pixels.
        for (std::size_t i = 0; i < values.size(); ++i)
            out.movieFrames[i] = alignRect((centre ? values[i].centeredFrame() : values[i].frame).translated(inset, 0), scale);
    }

    void place()
    {
        scale = std::max(1.0, in.backingScale);
        y = S + topAdjustment;
        movieBlockHeight = H;
        if (in.subgroupPosition == 1) {
            if (movies)
                placeMovies();
            if (movies && groups) {
                // For a grid y is at the last row and H is that row's height; for a waterfall y is
                // still at the block's top and its whole height is added.
                y += S + (waterfall ? movieBlockHeight : H) + separatorInset;
                out.separatorY = y;
                y += S + separatorInset + 1.0;
            }
            if (groups)
                placeGroups();
        } else {
            if (groups)
                placeGroups();
            if (movies && groups) {
                y += S + PMGroupViewLabelBand + separatorInset;
                out.separatorY = y;
                y += S + separatorInset + 1.0;
            }
            if (movies)
                placeMovies();
        }
    }
};

} // namespace

PMGroupViewLayoutResult PMGroupViewLayout(const PMGroupViewLayoutInput& in)
{
    return LayoutPass(in).run();
}

// The list comes back empty. The pointer and the search arrays are cleared with it, so lookups
// find nothing until the next rebuild.
PMFrameList PMGroupViewVisibleIndex::takeFrames()
{
    PMFrameList frames = std::move(m_copy);
    frames.clear();
    m_copy = {};
    m_frames = nullptr;
    m_order.clear();
    m_tops.clear();
    m_maxBottoms.clear();
    return frames;
}

void PMGroupViewVisibleIndex::rebuild(PMFrameList&& given)
{
    m_copy = std::move(given);
    m_frames = &m_copy;
    const PMFrameList& frames = m_copy;
    const std::size_t n = frames.size();
    m_order.resize(n);
    std::iota(m_order.begin(), m_order.end(), 0u);
    bool sorted = true;
    // Frames laid out by rows are often in order already, and this check then saves the sort.
    // Otherwise tiles with equal tops keep their index order.
    for (std::size_t i = 1; i < n && sorted; ++i)
        sorted = frames[i].top() >= frames[i - 1].top();
    if (!sorted)
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) { return frames[a].top() < frames[b].top(); });
    m_tops.resize(n);
    m_maxBottoms.resize(n);
    double lowest = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        const QRectF& f = frames[m_order[i]];
        m_tops[i] = f.top();
        // Bottoms themselves need not rise with the tops, as a tall tile may reach below later
        // ones. Their running maximum does not fall, which makes a binary search possible.
        lowest = std::max(lowest, f.bottom());
        m_maxBottoms[i] = lowest;
    }
}

void PMGroupViewVisibleIndex::tilesInRect(const QRectF& rect, std::vector<std::uint32_t>& out) const
{
    out.clear();
    if (m_order.empty() || !m_frames)
        return;
    // The first tile whose running lowest bottom reaches below the rectangle's top, up to
    // the first whose top lies under its bottom.
    const auto begin = std::upper_bound(m_maxBottoms.begin(), m_maxBottoms.end(), rect.top()) - m_maxBottoms.begin();
    const auto end = std::lower_bound(m_tops.begin(), m_tops.end(), rect.bottom()) - m_tops.begin();
    // The range can include tiles that end above the rectangle. With bottoms 100, 300, 120 the
    // running values are 100, 300, 300; a top of 150 starts at the second, and the third has to be
    // rejected by its own frame.
    for (auto i = begin; i < end; ++i) {
        const std::uint32_t index = m_order[std::size_t(i)];
        if ((*m_frames)[index].intersects(rect))
            out.push_back(index);
    }
    // The scan runs in order of tops, which differs from index order when tiles run down the
    // columns; callers get ascending indices.
    std::sort(out.begin(), out.end());
}
