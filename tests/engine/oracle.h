// The pairing passes written as plainly as possible: every unpaired outer entry is offered every
// unpaired inner entry, the inner walk starting again at the first entry each time. The module
// must produce exactly what this produces.
#ifndef TOLVANEX_TESTS_ORACLE_H
#define TOLVANEX_TESTS_ORACLE_H

#include "host/host_interface.h"

// The normal path of an activation (services present, polygons selected, polygon mode) with
// the plain passes in place of the module's. Must run inside the host's activation call.
void oracleActivation(GlobalFunc *global, MeshEditBegin *meshEditBegin, bool forward);

#endif
