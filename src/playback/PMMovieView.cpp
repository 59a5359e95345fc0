/*
 * Shows a movie or a still or animated image in a widget, and turns pointer positions and clicks
 * into navigation and playback. The content is shared with its owner; the setters and the
 * content's handler lead to contentDidChange(), which follows the new image or player and asks for
 * a repaint. One geometry function gives the transform for both ways of drawing, the painter here
 * and the OpenGL surface, so they place the picture alike. The choice between them is kept for the
 * whole process, and a view acts on it once. The navigation area under the pointer, kept up to
 * date by pointer events, decides what a click does.
 */
#include "playback/PMMovieView.h"

#include "foundation/PMLog.h"

#include "library/model/PMMainController.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Player.h"
#include "playback/PMMovieGLSurface.h"
#include "playback/PMPlayback.h"
#include "playback/PMPlayerWindows.h"
#include "ui/kit/PMOptionalMenuButton.h"

#include <QtGui/QGuiApplication>
#include <QtCore/QLoggingCategory>
#include <QtGui/QMouseEvent>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

using platform::media::Player;

namespace {

constexpr double kEpsilon = std::numeric_limits<float>::epsilon();

platform::UserDefaults& settings()
{
    return platform::UserDefaults::standard();
}

// Empty until drawsWithOpenGL() has found an answer or setDrawsWithOpenGL() has set one; the
// constructor reads empty as not asked yet.
std::optional<bool>& openGLChoice()
{
    static std::optional<bool> choice;
    return choice;
}

int normalizedQuarterAngle(int angle)
{
    // Adding 360 brings negative angles into range, since % keeps the sign in C++: -90 becomes
    // 270.
    const int a = ((angle % 360) + 360) % 360;
    // Rounds to the nearest quarter turn: 100 gives 145 / 90 = 1, so 90; 350 gives 395 / 90 = 4,
    // and % 4 makes it 0.
    return (a + 45) / 90 % 4 * 90;
}

} // namespace

// Builds one transform from frame pixels to view coordinates, step by step: pixels to natural
// size, mirroring, turning, cutting to the visible area, fitting into the bounds. The order
// matters, since each step works in the coordinates the one before it left. An empty picture gives
// a default geometry; empty bounds give the sizes but no destination or transform.
PMMoviePictureGeometry PMMoviePictureGeometryFor(QSizeF natural, QSize framePixels, bool flipHorizontally, int angle,
                                                 const platform::DictionaryPtr& visibleArea, std::optional<double> aspectRatio,
                                                 const QRectF& bounds)
{
    PMMoviePictureGeometry g;
    if (natural.width() <= 0 || natural.height() <= 0 || framePixels.isEmpty())
        return g;
    const double nw = natural.width(), nh = natural.height();
    // Frame pixels to the picture's points.
    QTransform t = QTransform::fromScale(nw / framePixels.width(), nh / framePixels.height());
    // Mirrored before the turn, so the flip is about the picture's own upright axis, whatever the
    // angle.
    if (flipHorizontally)
        t *= QTransform(-1, 0, 0, 1, nw, 0);
    // Turning clockwise about the origin, then back into the positive quadrant.
    switch (normalizedQuarterAngle(angle)) {
    case 90:
        // Maps (x, y) to (nh - y, x): in a picture of 1920 × 1080 the top left corner goes to
        // (1080, 0), the top right of the turned 1080 × 1920 picture.
        t *= QTransform(0, 1, -1, 0, nh, 0);
        g.turnedSize = QSizeF(nh, nw);
        break;
    case 180:
        t *= QTransform(-1, 0, 0, -1, nw, nh);
        g.turnedSize = natural;
        break;
    case 270:
        // Maps (x, y) to (y, nw - x), so the top left corner ends at the bottom left.
        t *= QTransform(0, -1, 1, 0, 0, nw);
        g.turnedSize = QSizeF(nh, nw);
        break;
    default:
        g.turnedSize = natural;
        break;
    }
    const double W = g.turnedSize.width(), H = g.turnedSize.height();
    QRectF visible(0, 0, W, H);
    // The area is given in fractions of the turned picture, with y counted from the bottom. For H
    // = 1000, y = 0.1 and h = 0.5 the top edge is 1000 - 100 - 500 = 400. An area that leaves
    // nothing of the picture is ignored and the whole is shown.
    if (visibleArea) {
        const auto number = [&](const char* key) { return visibleArea->value(QLatin1String(key)).toDouble(); };
        const double w = W * number("w"), h = H * number("h");
        const QRectF area = QRectF(W * number("x"), H - H * number("y") - h, w, h).intersected(visible);
        if (area.width() > 0 && area.height() > 0)
            visible = area;
    }
    g.visibleRect = visible;
    // The aspect ratio is height over width: 0.5625 gives a visible width of 1920 a height of
    // 1080. Zero or a negative ratio counts as none.
    g.shownSize = QSizeF(visible.width(), aspectRatio && *aspectRatio > 0 ? visible.width() * *aspectRatio : visible.height());
    if (bounds.isEmpty() || g.shownSize.isEmpty())
        return g;
    // The smaller scale lets the whole picture fit. 1920 × 1080 in 800 × 600 is scaled by 0.4167
    // to 800 × 450, which leaves 75 above and below.
    const double scale = std::min(bounds.width() / g.shownSize.width(), bounds.height() / g.shownSize.height());
    const QSizeF fitted = g.shownSize * scale;
    g.destination = QRectF(bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2,
                           fitted.width(), fitted.height());
    t *= QTransform::fromTranslate(-visible.x(), -visible.y());
    // Both axes are scaled separately, from the visible area and not from shownSize, because this
    // is where a set aspect ratio stretches the picture.
    t *= QTransform::fromScale(g.destination.width() / visible.width(), g.destination.height() / visible.height());
    t *= QTransform::fromTranslate(g.destination.x(), g.destination.y());
    g.transform = t;
    return g;
}

// Answers 1 for the previous button's area, 2 for the next button's, 3 for play and pause and 0
// for none. The point is relative to the visible part of the view.
int PMNavigationAreaAt(QPointF point, QSizeF visibleSize, const PMNavigationAreaState& s)
{
    const double W = visibleSize.width(), H = visibleSize.height();
    // Written as a negation so that a coordinate that is not a number also ends here. The right
    // and bottom edges are already outside.
    if (!(point.x() >= 0 && point.y() >= 0 && point.x() < W && point.y() < H))
        return 0;
    // The answer for the middle and for edges whose button is disabled. On a still image a click
    // there goes on to the next one, unless play and pause has an area and either applies always
    // or something is playing.
    int d;
    if (s.nextEnabled && s.showsStillImage)
        d = s.playPauseArea && (s.playPauseAlways || s.isPlaying) ? 3 : 2;
    else
        d = s.playPauseArea ? 3 : 0;
    const double size = s.size;
    // Without a size there are no edges, and the whole view answers like the middle.
    if (!(size > kEpsilon))
        return d;
    const double x = point.x();
    if (point.y() < size) { // the top strip
        // In a view 800 wide with a size of 50, the point (300, 20) is left of the split at 400
        // and means previous; with the split at 50 it means next.
        const double split = s.splitTopStripAtSize ? size : W / 2;
        if (x < split)
            return s.previousEnabled ? 1 : d;
        return s.nextEnabled ? 2 : d;
    }
    // With previous disabled the test goes on, since in a view narrower than two sizes the point
    // may still lie in the right edge.
    if (x < size && s.previousEnabled)
        return 1;
    if (x > W - size)
        return s.nextEnabled ? 2 : d;
    return d;
}

PMMovieView::PMMovieView(QWidget* parent) : QWidget(parent)
{
    // Qt does not erase the widget before painting, so paintEvent() has to cover every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves have to arrive with no button held, or the areas could not follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
    // Each frame has its own duration, so the timer is started anew for each.
    m_animationTimer.setSingleShot(true);
    connect(&m_animationTimer, &QTimer::timeout, this, &PMMovieView::animateMovieReplacingImage);
    // Finding out whether OpenGL can be used loads the whole graphics driver (tens of
    // megabytes, a compiler among them where the processor draws): a view that never shows
    // a movie, as the player window of a launch that only browses, never asks.
    if (openGLChoice())
        chooseSurface();
    // From here on m_content is not null, which the setters below rely on; setContent() keeps this
    // by putting an empty content in place of null.
    setContent(std::make_shared<PMPlayerViewContent>());
}

void PMMovieView::chooseSurface()
{
    // Set before the answer is known, so that a view drawn in software does not ask again at every
    // change.
    m_surfaceChosen = true;
    if (!drawsWithOpenGL())
        return;
    m_glSurface = new PMMovieGLSurface(this);
    m_glSurface->setGeometry(rect());
    // A child made after its parent was shown stays hidden until it is shown itself.
    if (isVisible())
        m_glSurface->show();
}

PMMovieView::~PMMovieView()
{
    // The content is shared and may outlive the view, so its handler is taken away.
    if (m_content)
        m_content->needsDisplayHandler = nullptr;
    // The surface's context goes first; the player goes back to software before.
    delete m_glSurface;
    m_glSurface = nullptr;
}

bool PMMovieView::canMakeOpenGLContext(QString* reason, QString* renderer)
{
    // Stores the reason if the caller wants one. drawsWithOpenGL() depends on every failure here
    // giving a reason.
    const auto fail = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Widgets on these platforms are drawn into images only: no GL surface can show.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return fail(QStringLiteral("the \"%1\" platform has no OpenGL widgets").arg(platform));
    QOpenGLContext context;
    if (!context.create())
        return fail(QStringLiteral("no OpenGL context can be made on the \"%1\" platform").arg(QGuiApplication::platformName()));
    // A context can be made current only on a surface, and this kind needs no window. Its format
    // has to fit the context's.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return fail(QStringLiteral("an OpenGL context cannot be made current"));
    if (renderer) {
        // glGetString() can return null, which becomes an empty name.
        const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        *renderer = QString::fromLatin1(name ? name : "");
    }
    context.doneCurrent();
    return true;
}

namespace {

// Looks for part of the name, in any case, as drivers add versions and details to it.
bool rendersOnTheProcessor(const QString& renderer)
{
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (renderer.contains(QLatin1String(software), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool PMMovieView::drawsWithOpenGL()
{
    // A reference, so the answer stored below stays for later calls, and the costly attempt to
    // make a context happens at most once.
    std::optional<bool>& choice = openGLChoice();
    if (choice)
        return *choice;
    QString reason;
    QString renderer;
    // The variable comes first, so that setting it keeps the driver from being loaded at all. It
    // has to hold a number other than 0; a word such as "yes" reads as 0.
    if (qEnvironmentVariableIntValue("PELLIS_MOVIE_VIEW_SOFTWARE") != 0)
        reason = QStringLiteral("PELLIS_MOVIE_VIEW_SOFTWARE is set");
    else if (canMakeOpenGLContext(&reason, &renderer) && rendersOnTheProcessor(renderer))
        // OpenGL drawn by the processor (Mesa's llvmpipe or softpipe, as on machines without
        // a graphics driver) costs several times what the engine's own software renderer does.
        reason = QStringLiteral("OpenGL is drawn by the processor: %1").arg(renderer);
    // No reason against OpenGL means it is used: a failed attempt has filled in its reason itself.
    choice = reason.isEmpty();
    // Which way the movies are drawn is a diagnostic, not news for every start.
    if (PMDebugLogEnabled()) {
        if (*choice)
            PMLog("[Debug] movie view: drawing with OpenGL");
        else
            PMLog("[Debug] movie view: drawing with the software renderer (%@)", reason);
    }
    return *choice;
}

// Set before the first question, this skips the attempt altogether. Views that have chosen their
// surface already keep it.
void PMMovieView::setDrawsWithOpenGL(bool openGL)
{
    openGLChoice() = openGL;
}

void PMMovieView::setContent(std::shared_ptr<PMPlayerViewContent> content)
{
    // The old content may live on with its owner and must no longer call this view.
    if (m_content)
        m_content->needsDisplayHandler = nullptr;
    m_content = content ? std::move(content) : std::make_shared<PMPlayerViewContent>();
    if (m_content) {
        // A guarded pointer, so that a call arriving after the view is gone does nothing.
        QPointer<PMMovieView> self(this);
        m_content->needsDisplayHandler = [self] {
            if (self)
                self->contentDidChange();
        };
    }
    contentDidChange();
}

// Compares the content with what was shown last, so it can be called after any change, however
// small: the same image keeps its frame and the same player its connections.
void PMMovieView::contentDidChange()
{
    if (!m_surfaceChosen && m_content && (m_content->moviePlayer || m_content->movieReplacingImage))
        chooseSurface();
    // A new image starts at its first frame; animation follows the content's wish.
    const void* image = m_content && m_content->movieReplacingImage ? m_content->movieReplacingImage.get() : nullptr;
    // The address serves for comparison only and is never followed.
    if (image != m_shownImage) {
        m_shownImage = image;
        setAnimatesMovieReplacingImage(false);
        _currentMovieReplacingImageAnimationFrame = -1;
    }
    if (m_content)
        setAnimatesMovieReplacingImage(m_content->animatesMovieReplacingImage);
    Player* player = m_content ? m_content->moviePlayer.get() : nullptr;
    // The former player's signals must go, or its frames would still repaint this view. The
    // guarded pointer is null if that player has been destroyed.
    if (player != m_connectedPlayer.data()) {
        if (m_connectedPlayer)
            disconnect(m_connectedPlayer, nullptr, this, nullptr);
        m_connectedPlayer = player;
        if (player) {
            // Each new frame is painted at once: a deferred update merges frames that come
            // close together and loses them.
            connect(player, &Player::frameChanged, this, [this] {
                if (m_glSurface)
                    m_glSurface->frameChanged();
                else if (isVisible())
                    repaint();
            });
            connect(player, &Player::presentationSizeChanged, this, [this] {
                updateSoftwareTargetSize();
                redisplay();
            });
        }
    }
    if (m_glSurface)
        m_glSurface->setPlayer(player);
    // Angle, visible area and aspect ratio all change the size the picture takes, so the frame
    // size is worked out again each time.
    updateSoftwareTargetSize();
    redisplay();
}

void PMMovieView::setMoviePlayer(const std::shared_ptr<Player>& player)
{
    // The field is assigned directly, so the view is told of the change by hand, as in the setters
    // that follow.
    m_content->moviePlayer = player;
    contentDidChange();
}

void PMMovieView::setMovieReplacingImage(const platform::ImagePtr& image)
{
    m_content->movieReplacingImage = image;
    contentDidChange();
}

void PMMovieView::setMoviePlayerAngle(int angle)
{
    m_content->angle = angle;
    contentDidChange();
}

int PMMovieView::moviePlayerAngle() const
{
    return m_content ? m_content->angle : 0;
}

void PMMovieView::setFlipsMoviePlayerHorizontally(bool flips)
{
    m_content->flipsHorizontally = flips;
    contentDidChange();
}

bool PMMovieView::flipsMoviePlayerHorizontally() const
{
    return m_content && m_content->flipsHorizontally;
}

PMPlayerWindowPrototype* PMMovieView::playerWindow() const
{
    // Null when the view sits in a window of another kind.
    return qobject_cast<PMPlayerWindowPrototype*>(window());
}

// ---------------------------------------------------------------------------
// Animated images

double PMMovieView::currentMovieReplacingImageAnimationFrameDuration()
{
    // Asking for the duration also brings the frame index into range, and callers count on that.
    // Fewer than two frames give -1, which means no animation.
    const auto& frames = m_content && m_content->movieReplacingImage ? m_content->movieReplacingImage->associatedAnimationFrames
                                                                      : std::vector<platform::AnimationFrameRecord>();
    const int count = int(frames.size());
    if (count < 2) {
        _currentMovieReplacingImageAnimationFrame = -1;
        return -1;
    }
    // With five frames, -1 becomes 4, so that the next step wraps round to 0; an index of 5
    // becomes 0 at once.
    if (_currentMovieReplacingImageAnimationFrame < 0)
        _currentMovieReplacingImageAnimationFrame = count - 1;
    else if (_currentMovieReplacingImageAnimationFrame >= count)
        _currentMovieReplacingImageAnimationFrame = 0;
    return frames[size_t(_currentMovieReplacingImageAnimationFrame)].duration;
}

bool PMMovieView::canAnimateMovieReplacingImage()
{
    return currentMovieReplacingImageAnimationFrameDuration() > 0;
}

void PMMovieView::setAnimatesMovieReplacingImage(bool animates)
{
    const double duration = animates ? currentMovieReplacingImageAnimationFrameDuration() : -1;
    if (animates && duration > 0) {
        // A running animation keeps its timer. Otherwise each unrelated change of the content
        // would start the current frame's time again.
        if (!_animatesMovieReplacingImage) {
            _animatesMovieReplacingImage = true;
            m_animationTimer.start(int(std::lround(duration * 1000)));
        }
    } else {
        // A wish to animate an image that cannot be animated ends here too.
        _animatesMovieReplacingImage = false;
        m_animationTimer.stop();
    }
}

void PMMovieView::animateMovieReplacingImage()
{
    // The step may lead past the last frame; the next call wraps it and answers with the duration
    // of the new frame, so the order matters.
    ++_currentMovieReplacingImageAnimationFrame;
    const double duration = currentMovieReplacingImageAnimationFrameDuration();
    if (duration > 0 && _animatesMovieReplacingImage) {
        m_animationTimer.start(int(std::lround(duration * 1000)));
        redisplay();
    } else {
        // A frame without a positive duration ends the animation, and the timer is not started
        // again.
        _animatesMovieReplacingImage = false;
    }
}

bool PMMovieView::seekToMovieReplacingImageAnimationFrameWithDelta(int delta)
{
    // An index of -1 counts as frame 0 before the step. With five frames, one step back from 0
    // gives -1 and so frame 4, and one step on from 4 gives 5 and so frame 0.
    _currentMovieReplacingImageAnimationFrame = std::max(_currentMovieReplacingImageAnimationFrame, 0) + delta;
    const bool can = canAnimateMovieReplacingImage();
    if (can)
        redisplay();
    return can;
}

// ---------------------------------------------------------------------------
// Drawing

void PMMovieView::setRotationPreviewAngle(double angle)
{
    // The content's own angle is left alone; just paintTransform() adds this turn, so dropping the
    // preview brings the old picture back.
    m_rotationPreviewAngle = angle;
    redisplay();
}

void PMMovieView::endRotationPreview()
{
    m_rotationPreviewAngle.reset();
    redisplay();
}

// An image goes before the player, as in the surface's paintGL(). The pointer must not be null,
// and its target is left unchanged when there is nothing to show.
QImage PMMovieView::currentPicture(QSizeF* natural) const
{
    if (!m_content)
        return {};
    if (const platform::ImagePtr& image = m_content->movieReplacingImage) {
        const auto& frames = image->associatedAnimationFrames;
        const int index = _currentMovieReplacingImageAnimationFrame;
        // An index of -1, as for an image that has not been animated, falls through to the image's
        // own pixels.
        if (index >= 0 && index < int(frames.size())) {
            const QImage& frame = frames[size_t(index)].image;
            *natural = image->size().isEmpty() ? QSizeF(frame.size()) : image->size();
            return frame;
        }
        *natural = image->size();
        return image->pixels();
    }
    if (const PMPlayerPtr& player = m_content->moviePlayer) {
        const QImage frame = player->currentFrame();
        // While the player knows no presentation size, the frame's own size takes its place.
        const QSize presentation = player->presentationSize();
        *natural = presentation.isEmpty() ? QSizeF(frame.size()) : QSizeF(presentation);
        return frame;
    }
    return {};
}

PMMoviePictureGeometry PMMovieView::currentGeometry() const
{
    if (!m_content)
        return {};
    QSizeF natural;
    QSize pixels;
    Player* player = m_content->moviePlayer.get();
    // Sizes have to come from where the surface gets them, and no frame needs to be fetched from
    // the player for this.
    if (m_glSurface && !m_content->movieReplacingImage && player) {
        // The GL surface draws the frame at the target size.
        natural = QSizeF(player->presentationSize());
        pixels = pictureTargetSize();
    } else {
        const QImage picture = currentPicture(&natural);
        pixels = picture.size();
    }
    if (pixels.isEmpty())
        return {};
    return PMMoviePictureGeometryFor(natural, pixels, m_content->flipsHorizontally, m_content->angle, m_content->visibleArea,
                                     m_content->aspectRatio, QRectF(rect()));
}

void PMMovieView::updateSoftwareTargetSize()
{
    Player* player = m_content ? m_content->moviePlayer.get() : nullptr;
    // A player drawing through OpenGL gets its size from the surface's framebuffer instead.
    if (!player || m_glSurface || player->usesOpenGL())
        return;
    // An empty target, as in a view without any size, leaves the player at its last size.
    const QSize size = pictureTargetSize();
    if (!size.isEmpty())
        player->setSoftwareTargetSize(size);
}

QSize PMMovieView::pictureTargetSize() const
{
    Player* player = m_content ? m_content->moviePlayer.get() : nullptr;
    if (!player)
        return {};
    const QSize presentation = player->presentationSize();
    if (presentation.isEmpty() || width() < 1 || height() < 1)
        return {};
    // The frame is rendered at the size the whole (uncut) picture takes in the view, in
    // the player's orientation and proportions, so that painting it only turns it.
    const PMMoviePictureGeometry g = PMMoviePictureGeometryFor(QSizeF(presentation), presentation, m_content->flipsHorizontally,
                                                               m_content->angle, m_content->visibleArea, m_content->aspectRatio, QRectF(rect()));
    if (g.destination.isEmpty() || g.visibleRect.isEmpty())
        return {};
    const double ratio = devicePixelRatioF();
    const bool turned = normalizedQuarterAngle(m_content->angle) % 180 == 90;
    // Widths of the whole turned picture in view pixels, back in the player's orientation.
    const double turnedWidth = g.destination.width() / g.visibleRect.width() * g.turnedSize.width() * ratio;
    // Dividing by the visible part gives the scale, and the turned size makes it the whole picture
    // again: if half the width is cut away and the rest fills 800 points, the whole is 1600 wide.
    const double turnedHeight = g.destination.height() / g.visibleRect.height() * g.turnedSize.height() * ratio;
    // A 1920 × 1080 movie turned by 90 in a view of 540 × 960 has a turned height of 960, so the
    // frame is rendered 960 wide and, by the next lines, 540 high.
    double w = turned ? turnedHeight : turnedWidth;
    w = std::clamp(w, 16.0, 8192.0);
    // The height follows the movie's own proportions, not the turned height: a set aspect ratio is
    // applied when painting and must not go into the frame as well.
    const double h = std::clamp(w * presentation.height() / presentation.width(), 16.0, 8192.0);
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

void PMMovieView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout holds the surface, so it is fitted to the view here.
    if (m_glSurface)
        m_glSurface->setGeometry(rect());
    updateSoftwareTargetSize();
}

// With a surface present, updating the view itself would paint nothing, as paintEvent() returns at
// once.
void PMMovieView::redisplay()
{
    if (m_glSurface)
        m_glSurface->update();
    else
        update();
}

QColor PMMovieView::backgroundColor() const
{
    const bool showsImage = m_content && m_content->movieReplacingImage;
    return showsImage ? QColor::fromRgbF(0.93f, 0.93f, 0.93f) : QColor(Qt::black);
}

QTransform PMMovieView::paintTransform(const PMMoviePictureGeometry& g) const
{
    QTransform transform = g.transform;
    // The angle is brought into range as its complement, and rotate(-a) turns it back: a preview
    // of 30 gives a = 330, and a turn by -330 equals 30 degrees clockwise.
    if (m_rotationPreviewAngle) {
        // The preview turns the shown picture about the view's centre.
        const double a = std::fmod(360.0 - std::fmod(*m_rotationPreviewAngle, 360.0), 360.0);
        const QPointF c = QRectF(rect()).center();
        // Moves the centre to the origin, turns, and moves back. Multiplied from the right, this
        // applies after the picture has been placed.
        transform *= QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(-a) * QTransform::fromTranslate(c.x(), c.y());
    }
    return transform;
}

void PMMovieView::paintEvent(QPaintEvent*)
{
    // With OpenGL the surface covering the view draws.
    if (m_glSurface)
        return;
    ++m_paintCount;
    QPainter painter(this);
    QSizeF natural;
    const QImage picture = currentPicture(&natural);
    const PMMoviePictureGeometry g = picture.isNull() ? PMMoviePictureGeometry{}
                                                      : PMMoviePictureGeometryFor(natural, picture.size(), m_content->flipsHorizontally, m_content->angle,
                                                                                  m_content->visibleArea, m_content->aspectRatio, QRectF(rect()));
    // The background only around the picture: painting it under an opaque picture that
    // covers the view writes every pixel twice, each frame. The picture's edge pixels,
    // partly covered, get both.
    QRegion background(rect());
    // A see-through picture needs the background beneath it, and a previewed turn leaves corners
    // of the destination bare.
    const bool opaquePicture = !picture.hasAlphaChannel() && !m_rotationPreviewAngle;
    if (opaquePicture && !g.destination.isEmpty()) {
        const QRectF d = g.destination;
        // Rounded inwards, so that partly covered edge pixels keep their background: a destination
        // from 10.4 to 89.6 leaves out only 11 to 89.
        const int left = int(std::ceil(d.left())), top = int(std::ceil(d.top()));
        const int right = int(std::floor(d.right())), bottom = int(std::floor(d.bottom()));
        if (right > left && bottom > top)
            background -= QRect(left, top, right - left, bottom - top);
    }
    for (const QRect& r : background)
        painter.fillRect(r, backgroundColor());
    // Comes after the fill, as an empty view still needs its background.
    if (picture.isNull() || g.destination.isEmpty())
        return;
    const QTransform transform = paintTransform(g);
    // The transform maps the whole picture, cut parts included, so the clip is what hides
    // everything outside the visible area. A previewed turn goes beyond the destination and is not
    // clipped.
    if (!m_rotationPreviewAngle)
        painter.setClipRect(g.destination);
    // Scaling to the view's size is sharp only with smoothing; at 1:1 it costs nothing.
    const bool identityScale = std::fabs(std::fabs(transform.m11()) + std::fabs(transform.m21()) - 1.0) < 1e-3 &&
                               std::fabs(std::fabs(transform.m12()) + std::fabs(transform.m22()) - 1.0) < 1e-3;
    // After a quarter turn the scale sits in m12 and m21, with m11 and m22 at 0, so the sums above
    // cover both cases.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !identityScale);
    painter.setTransform(transform);
    painter.drawImage(QPointF(0, 0), picture);
}

// ---------------------------------------------------------------------------
// Navigation areas and clicks

bool PMMovieView::controllerIsPlaying() const
{
    // The handler is optional; without one nothing counts as playing.
    return isPlaying ? isPlaying() : false;
}

// Takes the given point, or the cursor's position if only a window is given. With neither, or
// outside the visible part, the area becomes 0.
void PMMovieView::updateNavigationAreaWithEvent(const QPointF* localPoint, QWidget* forWindow)
{
    int area = 0;
    QPointF point;
    bool have = false;
    if (localPoint) {
        point = *localPoint;
        have = true;
    } else if (forWindow) {
        point = mapFromGlobal(QCursor::pos());
        have = true;
    }
    const QRect visible = visibleRegion().boundingRect();
    if (have && !visible.isEmpty() && visible.contains(point.toPoint())) {
        bool overChild = false;
        // A window lying over the picture takes the pointer for itself, unless it is hidden or
        // fully transparent. The comparison is in screen coordinates, as frameGeometry() of a
        // window is.
        if (childWindows) {
            const QPoint global = mapToGlobal(point.toPoint());
            for (QWidget* child : childWindows())
                if (child && child->isVisible() && child->windowOpacity() > kEpsilon && child->frameGeometry().contains(global))
                    overChild = true;
        }
        if (!overChild) {
            PMNavigationAreaState s;
            // A missing button counts as disabled.
            s.previousEnabled = _previousMovieButton && _previousMovieButton->isEnabled();
            s.nextEnabled = _nextMovieButton && _nextMovieButton->isEnabled();
            s.playPauseEnabled = _playPauseSwitch && _playPauseSwitch->isEnabled();
            s.playPauseArea = s.playPauseEnabled && settings().boolForKey(prefs::keys::NavigationAreaPlayPause);
            s.playPauseAlways = settings().boolForKey(prefs::keys::NavigationAreaPlayPauseAlways);
            // An image that is being animated does not count as still, so clicks in its middle do
            // not move on to the next one.
            s.showsStillImage = m_content && m_content->movieReplacingImage && !_animatesMovieReplacingImage;
            s.isPlaying = controllerIsPlaying();
            const platform::Value size = settings().objectForKey(prefs::keys::NavigationAreaSize);
            s.size = size.hasNumericValue() ? size.toDouble() : 50.0;
            s.splitTopStripAtSize = settings().boolForKey(prefs::keys::PlayerWidthResizeFromLeft) ||
                                    (window() && window() == mainController().mainWindow());
            // Areas are laid out in the visible part: if the left 100 points of the view are
            // covered, the previous area starts at 100.
            area = PMNavigationAreaAt(point - QPointF(visible.topLeft()), QSizeF(visible.size()), s);
        }
    }
    setNavigationArea(area);
}

void PMMovieView::setNavigationArea(int area)
{
    // Pointer moves call this constantly; the buttons are touched only when the area changes.
    if (area == _navigationArea)
        return;
    _navigationArea = area;
    const auto emphasize = [](QAbstractButton* button, bool on) {
        // The cast gives null for a missing button or one of another kind, and both are skipped.
        if (auto* context = qobject_cast<PMContextButton*>(button))
            context->setEmphasized(on);
    };
    emphasize(_previousMovieButton, area == 1);
    emphasize(_nextMovieButton, area == 2);
    emphasize(_playPauseSwitch, area == 3 && settings().boolForKey(prefs::keys::NavigationAreaPlayPauseHighlight));
}

void PMMovieView::updateTrackingAreasForWindow(QWidget* window)
{
    // In an inactive or hidden window no window is passed on, which sets the area to 0 and takes
    // the emphasis off the buttons.
    m_tracking = window && window->isActiveWindow() && isVisible() && !visibleRegion().isEmpty();
    updateNavigationAreaWithEvent(nullptr, m_tracking ? window : nullptr);
}

void PMMovieView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    updateNavigationAreaWithEvent(nullptr, window());
}

void PMMovieView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    updateNavigationAreaWithEvent(nullptr, nullptr);
}

void PMMovieView::mouseMoveEvent(QMouseEvent* event)
{
    // The areas follow the pointer only in the active window.
    const QPointF p = event->position();
    if (window()->isActiveWindow())
        updateNavigationAreaWithEvent(&p, window());
    QWidget::mouseMoveEvent(event);
}

// Answers true in areas 1 and 2 even if the button is missing, so the click is used up and does
// not reach playback.
bool PMMovieView::clickNavigationButton()
{
    if (_navigationArea != 1 && _navigationArea != 2)
        return false;
    if (QAbstractButton* button = _navigationArea == 1 ? _previousMovieButton : _nextMovieButton)
        button->click();
    return true;
}

void PMMovieView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore(); // right clicks go to the container's menu
        return;
    }
    const QPointF p = event->position();
    // A third click on the picture soon after a double click, where it was on the screen
    // (the double click may have moved the picture: presentation fills the screen).
    const QStyleHints* hints = QGuiApplication::styleHints();
    const bool tripleClick = m_doubleClickTimestamp && m_doubleClickReleased && event->timestamp() >= *m_doubleClickTimestamp
                             && event->timestamp() - *m_doubleClickTimestamp <= quint64(hints->mouseDoubleClickInterval())
                             && (event->globalPosition() - m_doubleClickPosition).manhattanLength() <= hints->mouseDoubleClickDistance();
    // Each left press clears this, so only the press right after a double click can be the third
    // one.
    m_doubleClickTimestamp.reset();
    // The area is worked out for the place of the click itself, as no move may have come before
    // it.
    updateNavigationAreaWithEvent(&p, window());
    // Quick clicks on previous or next go on turning pages instead of counting as a triple click.
    if (tripleClick && _navigationArea != 1 && _navigationArea != 2) {
        if (togglePresentation)
            togglePresentation(3);
        return;
    }
    if (!clickNavigationButton() && _navigationArea == 3) {
        // A playing movie pauses at once, but a paused one waits for a possible double click. With
        // an interval of 400 ms it starts after 0.41 s.
        m_wasPlayingAtClick = controllerIsPlaying();
        if (m_wasPlayingAtClick && pause)
            pause();
        m_singleClickTimer.start((QGuiApplication::styleHints()->mouseDoubleClickInterval() + 10) / 1000.0, [this] {
            // No second click came: a click on a paused movie starts it.
            if (!m_wasPlayingAtClick && play)
                play();
        });
    }
    // The click may have changed the buttons or the picture, so the area under the pointer is
    // worked out again.
    updateNavigationAreaWithEvent(&p, window());
}

// Qt sends this in place of the second press, so what that click does is decided here and not in
// mousePressEvent().
void PMMovieView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    updateNavigationAreaWithEvent(&p, window());
    // In a navigation area the second click is one more step, and no double click is noted.
    if (clickNavigationButton())
        return;
    // A second click within the interval: playback stays as it was before the first.
    if (m_singleClickTimer.isActive()) {
        // Stopping the timer leaves a paused movie paused; one that the first click paused plays
        // on.
        m_singleClickTimer.stop();
        if (m_wasPlayingAtClick && play)
            play();
    }
    // Time, place and release are kept together for the third click's test in mousePressEvent(),
    // which needs the button let go in between.
    m_doubleClickTimestamp = event->timestamp();
    m_doubleClickPosition = event->globalPosition();
    m_doubleClickReleased = false;
    if (togglePresentation)
        togglePresentation(2);
}

void PMMovieView::mouseReleaseEvent(QMouseEvent* event)
{
    // Counts only after a double click, as the timestamp is empty otherwise.
    if (event->button() == Qt::LeftButton && m_doubleClickTimestamp)
        m_doubleClickReleased = true;
    QWidget::mouseReleaseEvent(event);
}
