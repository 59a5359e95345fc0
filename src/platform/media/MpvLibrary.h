// The player's engine library, opened when the first player is made: a launch that plays
// nothing never maps it (nor the libraries it brings), and a machine without it still runs
// the program and says so when a movie is played.
#pragma once

#include "platform/media/LibraryLoading.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

namespace platform::media {

// Every engine function the program calls.
#define PELLIS_MPV_FUNCTIONS(X) \
    X(mpv_command) \
    X(mpv_command_async) \
    X(mpv_create) \
    X(mpv_create_client) \
    X(mpv_destroy) \
    X(mpv_error_string) \
    X(mpv_free) \
    X(mpv_get_property) \
    X(mpv_get_property_async) \
    X(mpv_initialize) \
    X(mpv_observe_property) \
    X(mpv_render_context_create) \
    X(mpv_render_context_free) \
    X(mpv_render_context_render) \
    X(mpv_render_context_report_swap) \
    X(mpv_render_context_set_update_callback) \
    X(mpv_render_context_update) \
    X(mpv_request_log_messages) \
    X(mpv_set_option_string) \
    X(mpv_set_property_async) \
    X(mpv_set_property_string) \
    X(mpv_set_wakeup_callback) \
    X(mpv_terminate_destroy) \
    X(mpv_wait_event)

struct MpvFunctions {
    PELLIS_MPV_FUNCTIONS(PELLIS_LIBRARY_MEMBER)
};

// The engine's library: load() on the first player, error() for why it is unusable.
LazyLibrary<MpvFunctions>& mpvLibrary();
// Its functions: only once mpvLibrary().load() answered true (a player with an engine has
// loaded it).
inline const MpvFunctions& libmpv() { return mpvLibrary().functions(); }

} // namespace platform::media
