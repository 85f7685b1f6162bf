#include "tool/commands/run.h"

#include "standin/host.h"
#include "standin/module_file.h"
#include "tool/commands/edit_outcome.h"
#include "tool/commands/selection.h"
#include "tool/files/file_io.h"
#include "tool/forms/object_file.h"
#include "tool/report/page.h"
#include "tool/report/progress.h"
#include "tool/report/report_json.h"
#include "tool/report/run_report.h"
#include "tool/report/summary.h"
#include "tool/report/svg.h"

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

// The counts of the selection, into `report`.
void countSelection(const Mesh &mesh, RunReport &report) {
    for (const Polygon &polygon : mesh.polygons) {
        if (!polygon.selected) continue;
        ++report.selected;
        if (polygon.points.size() <= MAX_LISTED_POINTS) ++report.listed;
    }
    report.stage = RunStage::Selected;
}

// The counts of the spin and what it left behind, into `report`; for an OBJ object, each
// warning's polygons with the lines of their faces.
void summarise(const ObjectFile &file, const Mesh &edited, const standin::Host &host,
               const EditOutcome &outcome, RunReport &report) {
    std::size_t rewritten = 0;  // polygons whose point lists the command replaced
    for (std::uint32_t calls : host.polPntsCallsPerPolygon()) {
        if (calls > 0) ++rewritten;
    }
    report.pairsSpun = rewritten / 2;
    report.unpaired = report.listed - std::min(report.listed, rewritten);
    report.edgesRemoved = outcome.edgesGone;
    report.edgesSpun = outcome.edgesNew;
    report.warnings = warningsOf(outcome, edited);
    if (file.format() == ObjectFormat::Obj) {
        // One pass over the text for the polygons of every warning.
        std::vector<PolygonIndex> polygons;
        for (const MeshWarning &warning : report.warnings) {
            polygons.insert(polygons.end(), warning.polygons.begin(), warning.polygons.end());
        }
        const std::vector<std::size_t> lines = file.faceLines(polygons);
        auto line = lines.begin();
        for (MeshWarning &warning : report.warnings) {
            warning.lines.assign(line, line + std::ptrdiff_t(warning.polygons.size()));
            line += std::ptrdiff_t(warning.polygons.size());
        }
    }
    report.stage = RunStage::Edited;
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
            if (!object->empty() && *object != STANDARD_OUTPUT && samePath(*picture, *object)) {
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
    if (options.output.empty() || options.output == STANDARD_OUTPUT) return;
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

// The 3-D page of the edit, its warned polygons named by their lines in an OBJ file.
std::string pageOf(const Mesh &before, const Mesh &after, const EditEdges &edges,
                   const RunReport &report, const ObjectFile &file) {
    std::vector<PolygonIndex> listed = warnedPolygonsOf(report.warnings);
    listed.resize(std::min(listed.size(), PAGE_LISTED_AT_MOST));
    const std::string summary = summaryText(report);
    const std::string shown = report.input == STANDARD_INPUT
                                  ? nameOfInput(report.input)
                                  : std::filesystem::path(report.input).filename().string();
    return drawPage({before, after, edges, report, shown, summary.substr(0, summary.find('\n')),
                     file.faceLines(listed)});
}

// Where the summary goes: standard output, unless the object or the JSON report takes it.
std::ostream &summaryStream(const Options &options, std::ostream &out, std::ostream &err) {
    return options.output == STANDARD_OUTPUT || options.json == STANDARD_OUTPUT ? err : out;
}

// Runs the tool, filling `report` as the run goes, so that a run that fails reports what was
// known by then.
void runChecked(const Options &options, std::ostream &out, std::ostream &err, RunReport &report) {
    const std::string &command = report.command;
    if (options.output.empty() && !options.dryRun) {
        throw ToolError(ExitCode::Usage,
                        "OUTPUT is required, unless --dry-run asks to write no object");
    }
    if (options.output == STANDARD_OUTPUT && options.json == STANDARD_OUTPUT) {
        throw ToolError(ExitCode::Usage,
                        "--json -: the object goes to standard output; give the report a file, "
                        "or the object one");
    }
    // Refused before anything else the run could end with: what stands at an output path that
    // must not be replaced, so that no other error or outcome hides it. A dry run checks the
    // output path as a run would, though it writes nothing there.
    if (!options.output.empty() && options.output != STANDARD_OUTPUT) {
        replaceableFile(options.output, nameInFolder(options.input, ""));
    }
    if (!options.svg.empty() && options.svg != STANDARD_OUTPUT) {
        replaceableFile(options.svg, nameInFolder(options.input, ".svg"));
    }
    if (!options.html.empty() && options.html != STANDARD_OUTPUT) {
        replaceableFile(options.html, nameInFolder(options.input, ".html"));
    }
    Progress progress(options.progressFd, options.progressDelay);
    progress.stage("reading " + nameOfInput(options.input));
    ObjectFile file = readObjectFile(options.input, options.layer);
    progress.clear();
    report.stage = RunStage::Read;
    report.form = file.formName();
    report.layerNumber = file.layerNumber();
    report.layerName = file.layerName();
    report.polygons = file.mesh().polygons.size();
    for (const std::string &warning : file.warnings)
        err << "tolvanex: warning: " << warning << "\n";
    checkOutputName(options, file);
    checkPictureNames(options);
    const View view = pictureView(options);
    std::vector<SelectionTerm> terms;
    for (const std::string &text : options.select) terms.push_back(parseSelectionTerm(text));
    // The mesh as read, with the selection: the before of the summary and the picture. The
    // writers compare only point lists and per-polygon values with it. It goes into the host
    // while the module runs and comes back, as it was, afterwards.
    Mesh &mesh = file.mesh();
    applySelection(mesh, terms);
    countSelection(mesh, report);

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
        throw ToolError(ExitCode::BadFile, nameOfInput(options.input) + ": " + error.what());
    }
    const int result = host->activate(server->activate, INTERFACE_LEVEL);

    // Modeler shows a module's message in a dialog; here it goes to the error stream as it reads.
    progress.clear();
    for (const standin::ShownMessage &message : host->messages()) {
        std::string text = message.text;
        if (message.secondText) text += " " + *message.secondText;
        err << command << ": " << text << "\n";
        report.messages.push_back(std::move(text));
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
    summarise(file, edited, *host, outcome, report);
    const auto encodeObject = [&file, &edited](OutputStream &stream) {
        encodeObjectFile(file, edited, stream);
    };
    std::vector<OutputFile> outputs;
    if (options.dryRun) {
        // Encoded all the same, its bytes let go, so that the writer's refusals and the check
        // that the input did not change end a dry run as they would end the run.
        progress.stage("encoding the object (dry run)");
        OutputStream discarded([](std::string_view) {});
        encodeObject(discarded);
        discarded.finish();
    } else {
        progress.stage("writing " + options.output);
        // The object is encoded as it is written, so that it is never held whole beside the
        // meshes.
        outputs.push_back({options.output, OutputEncoder(encodeObject)});
    }
    if (!options.svg.empty()) {
        progress.stage("drawing " + options.svg);
        outputs.push_back({options.svg, drawBeforeAfter(mesh, edited, edges, report, view)});
    }
    if (!options.html.empty()) {
        progress.stage("drawing " + options.html);
        outputs.push_back({options.html, pageOf(mesh, edited, edges, report, file)});
    }
    // An object that goes to standard output may go to the terminal that shows the line.
    if (options.output == STANDARD_OUTPUT && !options.dryRun) progress.finish();
    if (drawing) {
        progress.stage("writing " + (options.dryRun ? outputs.front().path : options.output));
    }
    writeOutputs(outputs);
    progress.finish();
    if (!options.dryRun) report.output = options.output;
    report.picture = options.svg;
    report.page = options.html;

    if (!options.quiet) summaryStream(options, out, err) << summaryText(report);
    err << warningsText(report);
}

// The report must not replace an object or the picture, and goes to a file it may replace: a
// report that cannot be written is refused before the run, which then writes none.
void checkReportName(const Options &options) {
    if (options.json.empty() || options.json == STANDARD_OUTPUT) return;
    for (const auto &[other, what] :
         {std::pair{&options.input, "input object"}, std::pair{&options.output, "output object"},
          std::pair{&options.svg, "picture"}, std::pair{&options.html, "page"}}) {
        if (!other->empty() && *other != STANDARD_OUTPUT && samePath(options.json, *other)) {
            throw ToolError(ExitCode::Usage, "--json " + options.json + ": names the " + what +
                                                 "; give the report a file of its own");
        }
    }
    replaceableFile(options.json);
}

}  // namespace

RunReport runReported(const Options &options, std::ostream &out, std::ostream &err) {
    RunReport report;
    report.input = options.input;
    report.command = options.backward ? "qrn_Tolvanex-" : "qrn_Tolvanex+";
    report.symmetry = options.symmetry;
    report.dryRun = options.dryRun;
    const auto failed = [&](ExitCode code, const std::string &why) {
        err << "tolvanex: " << why << "\n";
        report.error = why;
        report.exit = code;
    };
    try {
        runChecked(options, out, err, report);
    } catch (const ToolError &error) {
        failed(error.code(), error.what());
    } catch (const std::bad_alloc &) {
        failed(ExitCode::BadFile, "out of memory");
    }
    return report;
}

ExitCode runTool(const Options &options, std::ostream &out, std::ostream &err) {
    try {
        checkReportName(options);
    } catch (const ToolError &error) {
        err << "tolvanex: " << error.what() << "\n";
        return error.code();
    }
    const RunReport report = runReported(options, out, err);
    if (options.json.empty()) return report.exit;
    try {
        writeReportFile(report, options.json);
    } catch (const ToolError &error) {
        err << "tolvanex: " << error.what() << "\n";
        // The run's own failure comes first; a run that did its job fails for its report.
        return report.exit == ExitCode::Done ? error.code() : report.exit;
    }
    return report.exit;
}

}  // namespace tolvanex
