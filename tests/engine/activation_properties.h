// What must hold after every activation, whatever the mesh and whatever the host answers: the
// activation ends as the failure table says, the host records no fault, the edit is what the
// plain whole-list passes of oracle.h make of the same mesh, and every spun pair is a pair that
// shares exactly one edge, rewritten as the spin rule says, with its UV values carried over.
// Used by the property tests and by the fuzzer; the checks return the first problem found as a
// readable text, or an empty string.
#ifndef TOLVANEX_TESTS_ACTIVATION_PROPERTIES_H
#define TOLVANEX_TESTS_ACTIVATION_PROPERTIES_H

#include "host/activation.h"
#include "standin/host.h"
#include "standin/mesh_check.h"
#include "tests/engine/oracle.h"
#include "tests/support/spin_rules.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {

using namespace spinrules;

// One activation as a host starts it.
struct Scenario {
    Mesh mesh;
    standin::HostSettings settings;
    int version = MESH_EDIT_VERSION;
    bool forward = true;
};

// How the failure table says the activation ends.
struct ExpectedEnd {
    int result = ACTIVATION_RAN;
    bool editBegun = true;
    std::vector<EDError> doneCodes;
    std::string message;  // the one message shown, empty for none
    bool passesRun = false;
};

inline ExpectedEnd expectedEnd(const Scenario &scenario) {
    const standin::HostSettings &s = scenario.settings;
    auto missing = [&](const char *service) { return s.missingServices.count(service) > 0; };
    if (scenario.version != MESH_EDIT_VERSION)
        return {ACTIVATION_BAD_VERSION, false, {}, {}, false};
    if (missing(LWMESSAGEFUNCS_GLOBAL)) return {ACTIVATION_NO_SERVICE, false, {}, {}, false};
    if (s.editBeginFails) return {ACTIVATION_NO_EDIT, true, {}, {}, false};
    if (missing(LWSTATEQUERYFUNCS_GLOBAL) || missing(OBJECT_FUNCS_SERVICE)) {
        return {ACTIVATION_NO_SERVICE, true, {EDIT_ABORT}, {}, false};
    }
    const auto selected =
        std::count_if(scenario.mesh.polygons.begin(), scenario.mesh.polygons.end(),
                      [](const standin::Polygon &p) { return p.selected; });
    if (selected < 2) return {ACTIVATION_RAN, true, {EDIT_ABORT}, "Select polygon pairs.", false};
    if (s.selectionMode != 1) {
        return {ACTIVATION_RAN, true, {EDIT_ABORT}, "Must be in poly select mode", false};
    }
    // The stand-in's scan reports a configured failure whether or not it stops early.
    if (s.polyScanFailure != EDERR_NONE) {
        return {ACTIVATION_RAN, true, {EDIT_ABORT}, "polyScan() failed", false};
    }
    return {ACTIVATION_RAN, true, {EDIT_KEEP}, {}, true};
}

// Host answers that change what the module may do with a pair, beyond skipping it.
inline bool polygonListsAsScanned(const standin::HostSettings &s) {
    return s.pointCountOverrides.empty();
}
// Host answers that may keep a qualifying pair from being spun.
inline bool everyRecordGiven(const standin::HostSettings &s) {
    return polygonListsAsScanned(s) && s.polygonsWithoutRecord.empty() &&
           s.pointsWithoutRecord.empty() && s.polygonsWithNullPoints.empty();
}

// ---- One activation, run and checked -------------------------------------------------------

inline int runModule(standin::Host &host, const Scenario &scenario) {
    return host.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        return runActivation(scenario.version, global, reinterpret_cast<void *>(begin), nullptr,
                             scenario.forward);
    });
}

inline std::string checkEnd(const ExpectedEnd &expected, const standin::Host &host, int result) {
    if (!host.faults().empty()) return "host fault: " + host.faults().front();
    if (result != expected.result) {
        return "result " + std::to_string(result) + ", expected " + std::to_string(expected.result);
    }
    if (host.callCounts().meshEditBegin != (expected.editBegun ? 1u : 0u))
        return "MeshEditBegin calls";
    if (host.callCounts().done != expected.doneCodes.size() ||
        host.doneCodes() != expected.doneCodes) {
        return "done called " + std::to_string(host.callCounts().done) + " times, expected " +
               std::to_string(expected.doneCodes.size()) +
               (expected.doneCodes.empty() ? ""
                                           : " with code " + std::to_string(expected.doneCodes[0]));
    }
    const auto &messages = host.messages();
    if (expected.message.empty() != messages.empty() || messages.size() > 1) {
        return std::to_string(messages.size()) + " messages shown";
    }
    if (!messages.empty() && (messages[0].text != expected.message || messages[0].secondText)) {
        return "message \"" + messages[0].text + "\", expected \"" + expected.message + "\"";
    }
    return {};
}

// Runs the module's activation on a fresh host and checks everything above; where the passes
// run, also the plain passes on a second host. `spun`, when given, receives the spun pairs.
inline std::string checkActivation(const Scenario &scenario,
                                   std::vector<PolygonPair> *spun = nullptr) {
    standin::HostSettings settings = scenario.settings;
    settings.logCalls = true;
    standin::Host host(scenario.mesh, settings);
    const int result = runModule(host, scenario);
    const ExpectedEnd expected = expectedEnd(scenario);
    if (std::string problem = checkEnd(expected, host, result); !problem.empty()) return problem;

    const Mesh &before = scenario.mesh;
    if (!expected.passesRun) {
        if (!(host.mesh() == before)) return "the mesh changed on a failure path";
        if (!host.meshChangingCalls().empty()) return "mesh-changing call on a failure path";
        return {};
    }

    standin::Host oracle(scenario.mesh, settings);
    oracle.runInActivation([&](GlobalFunc *global, MeshEditBegin *begin) {
        oracleActivation(global, begin, scenario.forward);
        return 0;
    });
    if (!oracle.faults().empty())
        return "host fault in the plain passes: " + oracle.faults().front();
    if (host.meshChangingCalls() != oracle.meshChangingCalls()) {
        return "mesh-changing calls differ from the plain passes'";
    }
    if (!(host.mesh() == oracle.mesh())) return "the mesh differs from the plain passes'";

    for (std::size_t p = 0; p < host.polPntsCallsPerPolygon().size(); ++p) {
        if (host.polPntsCallsPerPolygon()[p] > 1)
            return "polygon " + std::to_string(p) + " rewritten twice";
    }
    std::vector<PolygonPair> pairs;
    if (std::string problem = spunPairsOf(host, pairs); !problem.empty()) return problem;
    if (spun) *spun = pairs;
    if (std::string problem = checkUnspunUnchanged(before, host.mesh(), pairs); !problem.empty()) {
        return problem;
    }
    if (!(host.mesh().points == before.points)) return "points moved";
    // A host that changes its point counts between the scan and polyInfo leaves the plain
    // passes above as the measure of the rewrites.
    if (!polygonListsAsScanned(scenario.settings)) return {};
    return checkSpins(before, scenario.settings, scenario.forward, host, pairs,
                      everyRecordGiven(scenario.settings));
}

}  // namespace enginetest

#endif
