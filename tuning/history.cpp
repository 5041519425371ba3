/*
 * Keeps whole copies of the block in one list with an index into it, so that undo and redo only
 * move the index and copy a state out. history_start must come first: the other functions that
 * read or replace the current state index the list without asking whether it holds anything.
 */
#include "tuning/history.h"

#include <string.h>

namespace {

bool same(const CopySettings& a, const CopySettings& b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void history_start(History* h, const CopySettings& now) {
    h->states.assign(1, now);
    h->at = 0;
    h->typing = 0;
}

bool history_record(History* h, const CopySettings& after, uintptr_t typing) {
    if (same(after, h->states[h->at]))
        return false;
    // The state at index 0 ends no step, so typing never joins it. With states A, B and B typed in
    // field 7, recording C from field 7 gives A, C; recording A after that leaves A alone.
    const bool joins = typing != 0 && typing == h->typing && h->at > 0 &&
                       h->at + 1 == h->states.size();
    h->states.resize(h->at + 1);
    if (joins) {
        if (same(after, h->states[h->at - 1])) {
            h->states.pop_back();
            --h->at;
            h->typing = 0;
            return true;
        }
        h->states[h->at] = after;
        return true;
    }
    h->states.push_back(after);
    // 200 steps need 201 states, since the first step also needs the state before it.
    if (h->states.size() > kHistorySteps + 1)
        h->states.erase(h->states.begin());
    h->at = h->states.size() - 1;
    h->typing = typing;
    return true;
}

void history_end_typing(History* h) {
    h->typing = 0;
}

bool history_undo(History* h, CopySettings* to) {
    h->typing = 0;
    if (h->at == 0)
        return false;
    *to = h->states[--h->at];
    return true;
}

bool history_redo(History* h, CopySettings* to) {
    h->typing = 0;
    if (h->at + 1 >= h->states.size())
        return false;
    *to = h->states[++h->at];
    return true;
}

void history_settle(History* h, const CopySettings& now) {
    h->states[h->at] = now;
}

const CopySettings& history_now(const History& h) {
    return h.states[h.at];
}
