// The services that factory.cpp registers.
#pragma once

#include <framework/mlt.h>

// Uses only arg, handed to new_service; answers null when that or mlt_link_init fails.
mlt_link link_parvane_init(mlt_profile profile, mlt_service_type type, const char* id, char* arg);
// Null on failure likewise, after closing the half-made filter.
mlt_filter filter_parvane_init(mlt_profile profile, mlt_service_type type, const char* id,
                               char* arg);
