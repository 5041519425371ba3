// The tuning window's undo and redo: every change of the block, whoever made it (typed in
// the plug-in's window, pointed, picked, read again with F5), is one step, and a step is one
// change as the person sees it: the characters typed into one field, with the partner
// fields that the plug-in's rules moved meanwhile, are one step until the person leaves
// the field. Redo runs after undo until a new change. Portable, no <windows.h>.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "settings/copy_settings.h"

// The oldest steps go once there are more.
const size_t kHistorySteps = 200;

struct History {
    std::vector<CopySettings> states;   // the oldest first; states[at] is the block now
    size_t at;
    uintptr_t typing;                   // the field whose typing states[at] ends, or 0
};

// The history of a block that has had no change yet.
void history_start(History* h, const CopySettings& now);
// The block is now `after`. `typing` names the field being typed into (nonzero), and a
// change typed into the same field as the step before, with nothing between, joins that
// step; typing back to what the field held before it drops the step. Steps after the
// current one are dropped. False when `after` is the block as it stood.
bool history_record(History* h, const CopySettings& after, uintptr_t typing = 0);
// The person left the field: the next change is a step of its own.
void history_end_typing(History* h);
// Moves one step back or forward and answers the block as it stood there; false when there
// is nothing to take back or to do again.
bool history_undo(History* h, CopySettings* to);
bool history_redo(History* h, CopySettings* to);
// The host wrote the block itself and the plug-in's update left `now`: the current step
// holds that, so that the next change is told from it.
void history_settle(History* h, const CopySettings& now);
const CopySettings& history_now(const History& h);
