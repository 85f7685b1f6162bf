#include "tool/commands/run.h"

#include "standin/host.h"
#include "standin/module_file.h"
#include "tool/commands/edit_outcome.h"
#include "tool/files/file_io.h"
#include "tool/forms/object_file.h"
#include "tool/report/progress.h"
#include "tool/report/run_report.h"
#include "tool/commands/selection.h"
#include "tool/report/svg.h"
#include "tool/wording.h"

#include <algorithm>
#include <filesystem>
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

// The picture must not replace the object it shows, before or after, and needs a file: standard
// output can take only the object.
void checkPictureName(const Options &options) {
    if (options.svg.empty()) return;
    if (options.svg == STANDARD_OUTPUT) {
        throw ToolError(ExitCode::Usage,
                        "--svg -: the picture needs a file; only the object can go to standard "
                        "output");
    }
    for (const std::string *object : {&options.input, &options.output}) {
        if (*object != STANDARD_OUTPUT && samePath(options.svg, *object)) {
            throw ToolError(ExitCode::Usage, "--svg " + options.svg + ": names the " +
                                                 (object == &options.input ? "input" : "output") +
                                                 " object; give the picture a file of its own");
        }
    }
}

// The view the picture is drawn from, by its --view name.
View pictureView(const Options &options) {
    if (options.view.empty()) return View::LeastExtent;
    const std::optional<View> view = viewNamed(options.view);
    if (!view) {
        throw ToolError(ExitCode::Usage,
                        "--view " + options.view + ": the picture's view is x, y, z or iso");
    }
    return *view;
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

// The file to suggest in a folder given as an output: the input's name, or, with `extension`,
// its stem with that extension; none for standard input.
std::string nameInFolder(const std::string &input, const char *extension) {
    std::filesystem::path name = std::filesystem::path(input).filename();
    if (name.empty() || name == STANDARD_OUTPUT) return {};
    if (*extension != '\0') name.replace_extension(extension);
    return name.string();
}

// Exit 3: the module file given, or the one beside the program, cannot serve.
[[noreturn]] void moduleUnusable(const std::string &plugin, const std::string &why) {
    throw ToolError(ExitCode::ModuleMissing,
                    plugin + ": " + why + "; give another module file with --plugin FILE");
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
    if (options.output != STANDARD_OUTPUT) {
        replaceableFile(options.output, nameInFolder(options.input, ""));
    }
    if (!options.svg.empty() && options.svg != STANDARD_OUTPUT) {
        replaceableFile(options.svg, nameInFolder(options.input, ".svg"));
    }
    Progress progress(options.progressFd, options.progressDelay);
    progress.stage("reading " + options.input);
    ObjectFile file = readObjectFile(options.input, options.layer);
    progress.clear();
    for (const std::string &warning : file.warnings)
        err << "tolvanex: warning: " << warning << "\n";
    checkOutputName(options, file);
    checkPictureName(options);
    const View view = pictureView(options);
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
    if (!module.load(plugin)) moduleUnusable(plugin, "cannot load the module: " + module.error());
    if (!module.start()) moduleUnusable(plugin, "the module does not start: " + module.error());
    const std::optional<standin::ServerEntry> server = module.findServer(command);
    if (!server || server->className != SERVER_CLASS || !server->activate) {
        moduleUnusable(plugin,
                       std::string("the module offers no ") + SERVER_CLASS + " command " + command);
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
    const EditOutcome outcome = outcomeOf(mesh, edited, options.svg.empty() ? nullptr : &edges);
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
        outputs.push_back({options.svg, drawBeforeAfter(mesh, edited, edges, report, view)});
    }
    // An object that goes to standard output may go to the terminal that shows the line.
    if (options.output == STANDARD_OUTPUT) progress.finish();
    if (!options.svg.empty()) progress.stage("writing " + options.output);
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
