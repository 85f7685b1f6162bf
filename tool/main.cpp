// tolvanex: runs one of the module's edge spin commands on an object file, without Modeler, and
// (tolvanex info) says what object files hold.
#include "tool/commands/batch.h"
#include "tool/commands/info.h"
#include "tool/commands/run.h"
#include "tool/files/interrupts.h"

#include "tool/report/progress.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#ifndef TOLVANEX_VERSION
#error "TOLVANEX_VERSION must be defined by the build"
#endif

namespace {

// The native module beside this program: dist/native/ holds both.
std::string moduleBesideProgram() {
    // The error_code overload returns an error instead of throwing when the link cannot be read;
    // the module is then looked for in the current folder.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // The link gives the running program's real path, whatever the current folder or PATH:
    // /opt/t/native/tolvanex leads to /opt/t/native/qrn_Tolvanex.so.
    const std::filesystem::path folder = error ? std::filesystem::path(".") : program.parent_path();
    return (folder / "qrn_Tolvanex.so").string();
}

// Printed after the options by --help. It is plain text: its limits, exit codes and option names
// are not taken from the code, so a change to one of those must be repeated here. In this raw
// literal quotes need no escape, but a closing parenthesis directly followed by a double quote
// would end it.
const char *const FOOTER = R"(
Selection: each --select term adds polygons of the chosen layer; without one, all are
selected. Surfaces are LWO SURF tags and OBJ usemtl materials; parts and groups are both
LWO PART tags and OBJ g names (a face is in each group its g line names); objects are OBJ o
names (object:NAME). The command considers selected polygons of at most 1024 points.

Files: LWO3 and LWO2 (.lwo) and OBJ (.obj); the output is written in the input's format and,
for LWO, in the form it was read in. LWO3 and LWO2: every chunk but the layer's polygon lists
and the per-polygon maps (VMAD, of every type) that the command changed is copied byte for
byte: LWO3's nested FORMs (surfaces, clips, envelopes), OTAG, PTAG of every type, chunks the
tool does not know. LWOB (Modeler 5 and earlier) is not read; Modeler saves it as LWO3.
OBJ: every line is written back as it was, with its own line end, but the faces the command
spun; a bad line is an error naming it, a statement the tool does not read a warning; the
.mtl file is not read.

Standard streams: INPUT - reads the object from standard input (LWO when it begins with
FORM, else OBJ). OUTPUT - writes the object to standard output, --json - the report (not
both); the summary then goes to standard error.

Writing: the output and the pictures (--svg, --html) are each written to a temporary file
beside their target and renamed over it only when all are complete, so a failed run changes
no path. A symlink is followed to the file it names, which is replaced; the link stays. A
replaced file keeps its mode (and owner, where allowed). Refused, exit 2, nothing written: a
folder, device, FIFO or socket at an output path, a symlink to nothing, a file the user may
not write (as root: a file without its owner's write permission). The input changes only when
OUTPUT names it. --dry-run writes no object and creates nothing at OUTPUT, but encodes the
object all the same, so that it fails, and exits, as the run would; the pictures and the
report are written.

Many objects: INPUT... --out-dir DIR writes each edited object into DIR under its own file
name, INPUT... --in-place over itself; each runs in a process of its own, -j at once, and is
written as one run writes it. Refused, nothing written: inputs of one name, standard input,
--svg, --html. What each run says is printed in the order of the inputs, then a count; one that
fails is named and the others still run; with --json, one JSON line per input in that order.

Interrupts: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run at once, its temporary files
removed; each target is as it was, or complete when the renames had begun (they are done
together, and an interrupt waits for them). Of many objects, those written stay.

Report: --json FILE writes the run as one JSON object (its "version" is 1; the README lists
every key), failed runs too, with their error and exit code, every polygon of each warning.

Summary: the edges that went away and the spun edges that took their place are those the
picture draws dashed blue and red. Warnings count what the spin left that the object did not
have before: polygons that repeat the points of another polygon, edges of more than two
polygons, polygons that name a point twice (the exit code stays 0), and name the first five
polygons of each: the index in the layer (from 0), for OBJ the line, and the mean of its points.

Picture: --svg draws the object before and after side by side, the edges that went away
dashed blue, the spun edges red, the polygons that the warnings concern filled orange; its
title names the file, the layer, the command and symmetry. --view picks the direction: x, y
or z looks along that axis, iso from above, between +x and +z, so that a box shows three
sides; by default the picture looks along the axis of the object's least extent. An object
of more than 40000 edges is drawn as the pixels its edges cross. Where the spun edges take a
small part of the object, a second row shows them close up, edge by edge at any size of
object, and a frame on each side shows where.

Page: --html writes one HTML file that shows the object before and after in 3-D, with one
camera for both (drag to turn, right-drag to pan, the wheel to zoom; S frames the spun edges,
A the whole object, W each warned polygon, which are listed beside the panels). It opens from
the file in a browser with WebGL 2 and fetches nothing: three.js and the mesh are in it.

Exit codes:
  0  the command ran (also when no pair qualified); OUTPUT written (not in a dry run)
  1  usage error, or no layer, surface, part, group or object of the name given
  2  the input cannot be read or is malformed, or an output cannot be written
  3  the module file cannot be loaded or lacks the command
  4  the command showed a message (as Modeler would) or refused to run; nothing written
  128+N  ended by signal N: 130 SIGINT, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT
Of many objects: the code of the first input that failed, in the order given; 0 when all ran)";

// The footer of the info subcommand alone, shown by tolvanex info --help. The same rule about the
// closing parenthesis and quote holds here.
const char *const INFO_FOOTER = R"(
For each layer (LWO: in file order; OBJ: one layer, number 1): its number as --layer takes it,
its name and parent, its points, its polygons by type, by surface, by part (and group) and, for
OBJ, by object, with the names in double quotes as --select surface:NAME, part:NAME, group:NAME
and object:NAME take them, and every vertex map with its type, dimension and values per point
and per polygon. With --json, keys as the README gives them ("version": 1).

Exit codes: 0 every file was read; otherwise that of the first file that was not, as a run on it
would exit (2: it cannot be read or is malformed); the other files are still told of.)";

}  // namespace

// Binds the command line to plain structs, parses it, and hands them to runInfo or runOneOrMany,
// whose ExitCode becomes the process's exit status. Everything between the parse and that call
// only fills in defaults that depend on what was given.
int main(int argc, char **argv) {
    // Before any other thread starts, so that each inherits the block of the ending signals.
    tolvanex::watchInterrupts();
    // CLI11 keeps references to the bound fields and fills them during parse, so this struct,
    // rest, batch and info all have to live until parse has returned. A field whose option is not
    // given keeps the value its struct starts with.
    tolvanex::Options options;
    CLI::App app{
        "Runs the edge spin command qrn_Tolvanex+ (or qrn_Tolvanex-) of a module file "
        "on an object, as Modeler would, and writes the edited object. tolvanex info says what "
        "an object holds.",
        "tolvanex"};
    // `info` as the first word is the subcommand, and INPUT is not asked for.
    const bool infoAsked = argc > 1 && std::string(argv[1]) == "info";
    // The main command's required options are checked even when a subcommand took the words, so
    // with INPUT required, tolvanex info a.obj would be turned down for lacking it.
    app.add_option("INPUT", options.input,
                   "Object to read: LWO3 or LWO2 (.lwo), or OBJ (.obj); - for standard input")
        ->required(!infoAsked);
    std::vector<std::string> rest;  // OUTPUT, or with --out-dir or --in-place the other inputs
    // A vector takes as many words as are left: a.lwo b.lwo gives input a.lwo and rest {b.lwo},
    // and a.lwo b.lwo c.lwo --in-place gives rest {b.lwo, c.lwo}. What the words mean depends on
    // batch, so they are passed on uninterpreted, and their number is not limited here.
    app.add_option("OUTPUT", rest,
                   "Where to write the edited object; - for standard output (may be left out "
                   "with --dry-run). With --out-dir or --in-place: more inputs");
    tolvanex::BatchOptions batch;
    app.add_option("--out-dir", batch.outDir,
                   "Edit every INPUT, each into this folder under its own file name")
        ->type_name("DIR");
    app.add_flag("--in-place", batch.inPlace, "Edit every INPUT, each replacing itself");
    // The check makes -j 0 and negative numbers usage errors at parse time, before any object is
    // read.
    app.add_option("-j,--jobs", batch.jobs,
                   "With --out-dir or --in-place: objects edited at once, each in a process of "
                   "its own (default: one per core)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    tolvanex::InfoOptions info;
    // The app owns the subcommand; the pointer is kept to configure it and, after the parse, to
    // ask whether it was used.
    CLI::App *infoCommand = app.add_subcommand(
        "info",
        "tolvanex info FILE... [--json]: what each object file holds, layer by layer, in the "
        "numbers and names that --layer and --select take");
    // Required on the subcommand itself, so info without a file is a usage error.
    infoCommand->add_option("FILE", info.files, "Objects to read: LWO3, LWO2 (.lwo) or OBJ (.obj)")
        ->required();
    // A flag without a value, unlike the main command's --json, which takes a file name. The two
    // do not clash because a subcommand has options of its own: in info --json a.obj the word
    // a.obj stays a FILE.
    infoCommand->add_flag("--json", info.json,
                          "One JSON object per file, a line each, instead of the tables");
    infoCommand->footer(INFO_FOOTER);
    // Only as the first word: OUTPUT may be left out in a dry run, and an output file named info
    // after INPUT stays one.
    infoCommand->disabled(!infoAsked);
    app.add_flag("--backward", options.backward,
                 "Spin backward: run qrn_Tolvanex- instead of qrn_Tolvanex+");
    app.add_flag("--symmetry", options.symmetry, "Run with Modeler's symmetry mode on");
    app.add_flag("--point-mode", options.pointMode,
                 "Run with Modeler in point selection mode (the command then refuses)");
    // Without allow_extra_args(false) a repeatable option would go on taking the words that follow
    // it. With it, --select part:A --select part:B in.lwo selects two terms and leaves in.lwo to
    // be INPUT.
    app.add_option("--select", options.select,
                   "Polygons to select; repeatable, the union is selected (default: all)")
        ->type_name("all|surface:NAME|part:NAME|group:NAME|object:NAME")
        ->allow_extra_args(false);
    // Not checked here: whether the text is a number or a name that fits can be told only against
    // the layers of the object once it is read.
    app.add_option("--layer", options.layer,
                   "LWO: the layer to edit, by its number as Modeler shows it (from 1) or its "
                   "name (default: the first layer in the file)")
        ->type_name("NUMBER|NAME");
    app.add_option("--svg", options.svg, "Also draw the object before and after into this SVG")
        ->type_name("FILE");
    // needs looks --svg up by name at once and throws if it is not yet defined, so --svg has to be
    // added before this option. On the command line, --view without --svg is then a usage error.
    // The validator's description is emptied because help would otherwise print it behind the type
    // name, listing the choices twice. The match is case-sensitive: X is refused.
    app.add_option("--view", options.view,
                   "The picture's view: along x, y or z, or iso, tilted to show three sides "
                   "(default: along the axis of the object's least extent)")
        ->check(CLI::IsMember({"x", "y", "z", "iso"}).description(""))
        ->type_name("x|y|z|iso")
        ->needs("--svg");
    app.add_option("--json", options.json,
                   "Also write the run's report as JSON into this file; - for standard output")
        ->type_name("FILE");
    app.add_flag("--dry-run", options.dryRun,
                 "Do everything but write the object: the same checks, summary, report and exit "
                 "code");
    app.add_option("--html", options.html,
                   "Also write a page that shows the object before and after in 3-D in a "
                   "browser, with no network")
        ->type_name("FILE");
    // No default is set here; the empty string stands for "not given" and is replaced after the
    // parse.
    app.add_option("--plugin", options.plugin,
                   "Module file to load (default: qrn_Tolvanex.so beside this program)")
        ->type_name("FILE");
    app.add_flag("--quiet", options.quiet, "Print nothing but messages, warnings and errors");
    // The two literals are joined by the compiler, so the build has to define TOLVANEX_VERSION as
    // a quoted string, not as bare digits.
    app.set_version_flag("--version", "tolvanex " TOLVANEX_VERSION);
    app.footer(FOOTER);

    try {
        // CLI11 reports every outcome but a normal parse by throwing, requests for help and
        // version among them.
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        // For those two the exception's code is 0, and app.exit prints the text asked for and
        // returns that 0.
        if (error.get_exit_code() == 0) return app.exit(error);  // --help or --version
        // Real errors are worded here rather than by app.exit, and CLI11's own codes, which run
        // from 100 up, are replaced by Usage: a missing INPUT would otherwise exit with 106, which
        // the footer's table does not list. The hint follows infoAsked, as the parse may have
        // failed before the subcommand was reached.
        std::cerr << "tolvanex: " << error.what() << "\n"
                  << (infoAsked ? "tolvanex info --help lists its options\n"
                                : "tolvanex --help lists the options\n");
        return int(tolvanex::ExitCode::Usage);
    }
    // True only when the subcommand was parsed. It returns before the module's path is worked out,
    // since runInfo is given no module to load.
    if (*infoCommand) return int(tolvanex::runInfo(info, std::cout, std::cerr));
    // Done after the parse so that a path given with --plugin wins.
    if (options.plugin.empty()) options.plugin = moduleBesideProgram();
    // Progress goes to standard error because standard output may be carrying the object or the
    // report. When showsProgress says no, progressFd keeps its initial value.
    if (tolvanex::showsProgress(STDERR_FILENO, options.quiet)) {
        options.progressFd = STDERR_FILENO;
    }
    // Both the words left over and the batch options go along, because the choice between one
    // object and many is made there. The streams are passed in rather than used directly, with
    // standard error for the second.
    return int(tolvanex::runOneOrMany(options, rest, batch, std::cout, std::cerr));
}
