// Carrying per-polygon UV values along with the two points that change polygon in a spin.
#ifndef TOLVANEX_SPIN_UV_CARRY_H
#define TOLVANEX_SPIN_UV_CARRY_H

#include "host/host_interface.h"

// In every UV map: removes any value incomingA already had for polyA and incomingB for polyB,
// then gives each the value it has in the polygon it comes from, if it has one there. Runs
// while the host's lists are still those from before the spin. Map handles are kept in the
// activation's handle cache from spin to spin.
void carryUvs(LWPolID polyA, LWPolID polyB, LWPntID incomingA, LWPntID incomingB);

#endif
