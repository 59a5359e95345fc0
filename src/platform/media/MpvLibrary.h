// The player's engine library, opened when the first player is made rather than by the
// program's loader: a launch that plays nothing never maps it (nor the few hundred
// libraries it brings), and a machine without it still runs the program and says so when
// a movie is played.
#pragma once

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QtCore/QString>

namespace platform::media {

// Every engine function the program calls: (name without its "mpv_" prefix).
#define PELLIS_MPV_FUNCTIONS(X) \
    X(command) \
    X(command_async) \
    X(create) \
    X(create_client) \
    X(destroy) \
    X(error_string) \
    X(get_property) \
    X(get_property_async) \
    X(initialize) \
    X(observe_property) \
    X(render_context_create) \
    X(render_context_free) \
    X(render_context_render) \
    X(render_context_report_swap) \
    X(render_context_set_update_callback) \
    X(render_context_update) \
    X(request_log_messages) \
    X(set_option_string) \
    X(set_property_async) \
    X(set_property_string) \
    X(set_wakeup_callback) \
    X(terminate_destroy) \
    X(wait_event)

struct MpvFunctions {
#define PELLIS_MPV_MEMBER(name) decltype(&::mpv_##name) name = nullptr;
    PELLIS_MPV_FUNCTIONS(PELLIS_MPV_MEMBER)
#undef PELLIS_MPV_MEMBER
};

// Opens the engine's library on the first call (on any thread) and answers whether it and
// every function above were found. Once it has failed it answers false again without
// retrying, with the reason in mpvLibraryError().
bool loadMpvLibrary();
QString mpvLibraryError();

// The functions of the loaded library: only after loadMpvLibrary() answered true (a player
// whose engine exists has loaded it).
const MpvFunctions& libmpv();

// Tests: the file opened from now on instead of the engine's own (and whether it loaded
// is asked again); an empty name restores the engine's. Players made before keep working.
void setMpvLibraryForTesting(const QString& fileName);

} // namespace platform::media
