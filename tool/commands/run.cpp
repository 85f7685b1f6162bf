#include "tool/commands/run.h"

#include "standin/host.h"
#include "standin/module_file.h"
#include "tool/commands/edit_outcome.h"
#include "tool/files/file_io.h"
#include "tool/forms/object_file.h"
#include "tool/report/page.h"
#include "tool/report/progress.h"
#include "tool/report/run_report.h"
#include "tool/commands/selection.h"
#include "tool/report/svg.h"
#include "tool/wording.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace tolvanex {

namespace {

// The interface level of "MeshDataEdit" that 64-bit Modeler offers, and the class itself.
constexpr int INTERFACE_LEVEL = 6;
constexpr const char *SERVER_CLASS = "MeshDataEdit";
// The largest polygon the module considers, in points.
constexpr std::size_t MAX_LISTED_POINTS = 1024;

// The counts of the selection and the spin, into `report`.
void summarise(const Mesh &mesh, const standin::Host &host, const EditOutcome &outcome,
               RunReport &report) {
    report.polygons = mesh.polygons.size();
    for (const Polygon &polygon : mesh.polygons) {
        if (!polygon.selected) continue;
        ++report.selected;
        if (polygon.points.size() <= MAX_LISTED_POINTS) ++report.listed;
    }
    std::size_t rewritten = 0;  // polygons whose point lists the command replaced
    for (std::uint32_t calls : host.polPntsCallsPerPolygon()) {
        if (calls > 0) ++rewritten;
    }
    report.pairsSpun = rewritten / 2;
    report.unpaired = report.listed - std::min(report.listed, rewritten);
    report.edgesRemoved = outcome.edgesGone;
    report.edgesSpun = outcome.edgesNew;
    report.warnings = warningsOf(outcome);
}

bool samePath(const std::string &a, const std::string &b) {
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) return a == b;
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : canonicalA == canonicalB;
}

// A picture (the SVG, the page) must not replace the object it shows, before or after, nor the
// other picture, and needs a file: standard output can take only the object.
void checkPictureNames(const Options &options) {
    const std::pair<const char *, const std::string *> pictures[] = {{"--svg", &options.svg},
                                                                     {"--html", &options.html}};
    for (const auto &[option, picture] : pictures) {
        if (picture->empty()) continue;
        const std::string named = std::string(option) + " " + *picture;
        if (*picture == STANDARD_OUTPUT) {
            throw ToolError(ExitCode::Usage, std::string(option) +
                                                 " -: the picture needs a file; only the object "
                                                 "can go to standard output");
        }
        for (const std::string *object : {&options.input, &options.output}) {
            if (*object != STANDARD_OUTPUT && samePath(*picture, *object)) {
                throw ToolError(ExitCode::Usage,
                                named + ": names the " +
                                    (object == &options.input ? "input" : "output") +
                                    " object; give the picture a file of its own");
            }
        }
    }
    if (!options.svg.empty() && !options.html.empty() && samePath(options.svg, options.html)) {
        throw ToolError(ExitCode::Usage, "--html " + options.html +
                                             ": names the SVG picture too; give each picture a "
                                             "file of its own");
    }
}

// The output's name must not promise another format than the one written.
void checkOutputName(const Options &options, const ObjectFile &file) {
    if (options.output == STANDARD_OUTPUT) return;
    const auto named = formatOfName(options.output);
    if (named && *named != file.format()) {
        throw ToolError(ExitCode::Usage, options.output +
                                             ": the output is written in the input's format (" +
                                             file.formName() + "); name it accordingly");
    }
}

std::string activationFailure(int result) {
    switch (result) {
        case 1:
            return "it does not support interface level " + std::to_string(INTERFACE_LEVEL);
        case 2:
            return "a host service it needs is missing";
        case 3:
            return "the mesh edit could not begin";
        default:
            return "unknown result";
    }
}

std::string pairsSpun(const RunReport &report) {
    return counted(report.pairsSpun, "pair spun", "pairs spun");
}

void reportSummary(std::ostream &out, const RunReport &report, const ObjectFile &file) {
    out << report.command << " on " << report.input << " (" << file.description()
        << "): " << report.selected << " of " << counted(report.polygons, "polygon", "polygons")
        << " selected, " << report.listed << " listed, " << pairsSpun(report) << ", "
        << counted(report.unpaired, "listed polygon", "listed polygons") << " unpaired; "
        << counted(report.edgesRemoved, "edge", "edges") << " went away, "
        << counted(report.edgesSpun, "spun edge took", "spun edges took")
        << (report.edgesRemoved == 1 ? " its" : " their") << " place\n";
}

// The 3-D page of the edit, its warned polygons named by their lines in an OBJ file.
std::string pageOf(const Mesh &before, const Mesh &after, const EditEdges &edges,
                   const RunReport &report, const ObjectFile &file) {
    std::vector<PolygonIndex> listed = warnedPolygonsOf(report.warnings);
    listed.resize(std::min(listed.size(), PAGE_LISTED_AT_MOST));
    std::ostringstream summary;
    reportSummary(summary, report, file);
    std::string line = summary.str();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return drawPage({before, after, edges, report,
                     std::filesystem::path(report.input).filename().string(), line,
                     file.faceLines(listed)});
}

// What the spin left that a modeller would not expect; the exit code stays that of success.
void warnOfMess(std::ostream &err, const std::vector<MeshWarning> &warnings) {
    for (const MeshWarning &warning : warnings) {
        struct Wording {
            const char *one;
            const char *many;
        };
        const Wording wording =
            warning.kind == WarningKind::RepeatedPolygon
                ? Wording{"polygon now repeats the points of another polygon",
                          "polygons now repeat the points of another polygon"}
            : warning.kind == WarningKind::CrowdedEdge
                ? Wording{"edge is now an edge of more than two polygons",
                          "edges are now edges of more than two polygons"}
                : Wording{"polygon now names a point twice", "polygons now name a point twice"};
        err << "tolvanex: warning: " << counted(warning.count, wording.one, wording.many) << "\n";
    }
    if (!warnings.empty()) {
        err << "tolvanex: pairs that meet around a point, or disagree on their winding, spin into "
               "each other; select fewer pairs there, or keep the input (user guide: \"When a "
               "spin leaves a mess\")\n";
    }
}

ExitCode runChecked(const Options &options, std::ostream &out, std::ostream &err) {
    const std::string command = options.backward ? "qrn_Tolvanex-" : "qrn_Tolvanex+";
    // Refused before anything else the run could end with: what stands at an output path that
    // must not be replaced, so that no other error or outcome hides it.
    if (options.output != STANDARD_OUTPUT) replaceableFile(options.output);
    if (!options.svg.empty() && options.svg != STANDARD_OUTPUT) replaceableFile(options.svg);
    if (!options.html.empty() && options.html != STANDARD_OUTPUT) replaceableFile(options.html);
    Progress progress(options.progressFd, options.progressDelay);
    progress.stage("reading " + options.input);
    ObjectFile file = readObjectFile(options.input, options.layer);
    progress.clear();
    for (const std::string &warning : file.warnings)
        err << "tolvanex: warning: " << warning << "\n";
    checkOutputName(options, file);
    checkPictureNames(options);
    std::vector<SelectionTerm> terms;
    for (const std::string &text : options.select) terms.push_back(parseSelectionTerm(text));
    // The mesh as read, with the selection: the before of the summary and the picture. The
    // writers compare only point lists and per-polygon values with it. It goes into the host
    // while the module runs and comes back, as it was, afterwards.
    Mesh &mesh = file.mesh();
    applySelection(mesh, terms);

    // A bare file name names the file in the current folder, not a library the dynamic loader
    // would look for along its search path.
    const std::string plugin =
        options.plugin.find('/') == std::string::npos ? "./" + options.plugin : options.plugin;
    standin::ModuleFile module;
    if (!module.load(plugin)) {
        throw ToolError(ExitCode::ModuleMissing,
                        plugin + ": cannot load the module: " + module.error());
    }
    if (!module.start()) {
        throw ToolError(ExitCode::ModuleMissing,
                        plugin + ": the module does not start: " + module.error());
    }
    const std::optional<standin::ServerEntry> server = module.findServer(command);
    if (!server || server->className != SERVER_CLASS || !server->activate) {
        throw ToolError(ExitCode::ModuleMissing,
                        plugin + ": the module offers no " + SERVER_CLASS + " command " + command);
    }

    standin::HostSettings settings;
    settings.selectionMode = options.pointMode ? 0 : 1;
    settings.symmetryMode = options.symmetry ? 1 : 0;
    progress.stage("spinning");
    std::optional<standin::Host> host;
    try {
        host.emplace(std::move(mesh), settings);
    } catch (const std::invalid_argument &error) {
        throw ToolError(ExitCode::BadFile, options.input + ": " + error.what());
    }
    const int result = host->activate(server->activate, INTERFACE_LEVEL);

    // Modeler shows a module's message in a dialog; here it goes to the error stream as it reads.
    progress.clear();
    for (const standin::ShownMessage &message : host->messages()) {
        err << command << ": " << message.text;
        if (message.secondText) err << " " << *message.secondText;
        err << "\n";
    }
    if (result != 0) {
        throw ToolError(ExitCode::ModuleRefused,
                        command + " refused to run (result " + std::to_string(result) + ": " +
                            activationFailure(result) + "); nothing written");
    }
    if (!host->faults().empty()) {
        throw ToolError(ExitCode::ModuleRefused, command + " misused the host (" +
                                                     host->faults().front() + ", " +
                                                     std::to_string(host->faults().size()) +
                                                     " faults in all); nothing written");
    }
    if (!host->messages().empty()) {
        throw ToolError(ExitCode::ModuleRefused,
                        command + " showed a message and changed nothing; nothing written");
    }
    if (host->doneCodes() != std::vector<EDError>{EDERR_NONE}) {
        throw ToolError(ExitCode::ModuleRefused,
                        command + " did not end its edit normally; nothing written");
    }

    const Mesh &edited = host->mesh();
    // The mesh as it was before: the edited one, with what the edit replaced put back.
    mesh = edited;
    host->takeReplacedByEdits().restoreIn(mesh);
    progress.stage("checking the edit");
    // The picture draws the edges that the outcome's walk lists, so that they are sorted once.
    EditEdges edges;
    const bool drawing = !options.svg.empty() || !options.html.empty();
    const EditOutcome outcome = outcomeOf(mesh, edited, drawing ? &edges : nullptr);
    RunReport report;
    report.input = options.input;
    report.form = file.formName();
    report.layerNumber = file.layerNumber();
    report.layerName = file.layerName();
    report.command = command;
    report.symmetry = options.symmetry;
    summarise(mesh, *host, outcome, report);
    progress.stage("writing " + options.output);
    // The object is encoded as it is written, so that it is never held whole beside the meshes.
    std::vector<OutputFile> outputs;
    outputs.push_back({options.output, OutputEncoder([&file, &edited](OutputStream &stream) {
                           encodeObjectFile(file, edited, stream);
                       })});
    if (!options.svg.empty()) {
        progress.stage("drawing " + options.svg);
        const std::string title = command + " on " +
                                  std::filesystem::path(options.input).filename().string() + ": " +
                                  pairsSpun(report);
        outputs.push_back({options.svg, drawBeforeAfter(mesh, edited, edges, title)});
    }
    if (!options.html.empty()) {
        progress.stage("drawing " + options.html);
        outputs.push_back({options.html, pageOf(mesh, edited, edges, report, file)});
    }
    // An object that goes to standard output may go to the terminal that shows the line.
    if (options.output == STANDARD_OUTPUT) progress.finish();
    if (drawing) progress.stage("writing " + options.output);
    writeOutputs(outputs);
    progress.finish();
    report.output = options.output;

    if (!options.quiet) {
        // Standard output may be taken by the object.
        std::ostream &summary = options.output == STANDARD_OUTPUT ? err : out;
        reportSummary(summary, report, file);
        summary << "wrote "
                << (options.output == STANDARD_OUTPUT ? "the object to standard output"
                                                      : options.output)
                << "\n";
        if (!options.svg.empty()) summary << "wrote " << options.svg << "\n";
        if (!options.html.empty()) summary << "wrote " << options.html << "\n";
    }
    warnOfMess(err, report.warnings);
    return ExitCode::Done;
}

}  // namespace

ExitCode runTool(const Options &options, std::ostream &out, std::ostream &err) {
    try {
        return runChecked(options, out, err);
    } catch (const ToolError &error) {
        err << "tolvanex: " << error.what() << "\n";
        return error.code();
    } catch (const std::bad_alloc &) {
        err << "tolvanex: out of memory\n";
        return ExitCode::BadFile;
    }
}

}  // namespace tolvanex
