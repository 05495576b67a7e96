#include "app/run.h"

#include <string.h>

#include <new>
#include <string>

#include "app/command_line.h"
#include "app/error_lines.h"
#include "app/help.h"
#include "app/refusals.h"
#include "app/run_context.h"
#include "common/pending_files.h"
#include "dirops/dump_replacement.h"
#include "platform/reader_bound.h"

namespace {

// The one RunContext of a run. It holds every buffer of the program and is too large for the
// stack, and nothing of the run is allocated on the heap, so it lives in static storage; it is
// constructed at the start of each run and destroyed at its end, so runs can follow each other
// in one process.
alignas(RunContext) unsigned char contextStorage[sizeof(RunContext)];

// Without an operand, with /?, or without an operation switch, the run shows the help.
bool wantsHelp(const CommandLine& line) {
    bool operation = line.backupSwitch || line.fileDumpSwitch ||
                     (line.modeFlags & (MODE_RESTORE | MODE_CLEAN | MODE_VERIFY)) != 0;
    return line.operandCount == 0 || line.helpSwitch || !operation;
}

// Writes one line to standard error, "qelvor: " and what `put` writes, and flushes it.
template <typename Put>
void tellStandardError(RunContext& context, Put put, const char* after = "\n") {
    OutputSink& errors = context.errors();
    errors.putString("qelvor: ");
    put(errors);
    errors.putString(after);
    errors.flush();
}

constexpr const char* SEE_HELP = " (see qelvor --help)\n";

// A switch error: "Error - " and its reason on the console, as every switch error has been;
// with /Q, where the console shows nothing, the reason goes to standard error.
template <typename Put>
int refuse(RunContext& context, const CommandLine& line, Put put) {
    OutputSink& console = context.console();
    console.putString("Error - ");
    put(console);
    console.putString("\n");
    if (line.quietSwitch) tellStandardError(context, put, SEE_HELP);
    return EXIT_COMMAND_REFUSED;
}

// A backup, restore, clean or /U: any error reported.
bool anyErrorCounted(const RunCounters& c) {
    return c.fileErrors != 0 || c.restoreFileErrors != 0 || c.backupDirErrors != 0 ||
           c.restoreDirErrors != 0 || c.cleanDirErrors != 0 || c.traversalErrors != 0;
}

// /V: a comparison that could not be made, whatever line said so (a damaged or unreadable dump,
// a directory the walk could not enter, a name skipped as unsafe, which counts among the
// records with errors, too many records to look for entries not in the dump).
bool anyComparisonMissed(const RunCounters& c) {
    return c.restoreFileErrors != 0 || c.restoreDirErrors != 0 || c.traversalErrors != 0 ||
           c.uncheckedListings != 0;
}

bool isVerify(const CommandLine& line) { return (line.modeFlags & MODE_VERIFY) != 0; }

// The status of a run that did its work.
int workStatus(const CommandLine& line, const RunCounters& c) {
    if (!isVerify(line)) return anyErrorCounted(c) ? EXIT_ERRORS : EXIT_NO_ERROR;
    if (anyComparisonMissed(c)) return EXIT_NOT_COMPARED;
    return c.filesDiffering != 0 || c.dumpsMissing != 0 ? EXIT_DIFFERENCES : EXIT_ALL_MATCH;
}

// The status of a run that failed before or around its work (no log file, a 95-based system):
// for /V no comparison was made.
int failureStatus(const CommandLine& line) {
    return isVerify(line) ? EXIT_NOT_COMPARED : EXIT_ERRORS;
}

// On Windows the quoted operand "C:\my dir\" arrives as C:\my dir": the C runtime takes \" for
// a literal quote. No Windows name ends in '"', so that quote is read as the '\' it was. The
// mended copy goes into `mended`, whatever the argument's length.
const char* mendTrailingQuote(const char* argument, std::string* mended) {
    if (!platform::TRAILING_QUOTE_IS_SEPARATOR) return argument;
    size_t length = strlen(argument);
    if (length == 0 || argument[length - 1] != '"') return argument;
    mended->assign(argument, length - 1);
    mended->push_back('\\');
    return mended->c_str();
}

// Ends the run's pending files when the program is interrupted (Ctrl+C, Ctrl+Break, closing the
// window; SIGINT, SIGTERM, SIGHUP): the program then ends as it would have.
void onInterrupt() { PendingFile::removeAll(); }

// Hands every operand, in command-line order, to the operation its switches choose. The results
// are reported and counted by the operations themselves; one failure does not stop the others.
void processOperands(RunContext& context, const CommandLine& line, int argc, char** argv) {
    std::string mended;
    ArgumentCursor cursor;
    for (int i = 1; i < argc; ++i) {
        if (cursor.next(argv[i]) != ArgumentKind::Operand) continue;
        const char* argument = mendTrailingQuote(argv[i], &mended);
        if (line.fileDumpSwitch) {
            context.directories().dumper().dumpFileStreams(context.console(), argument);
        } else if (line.recurseSwitch) {
            context.trees().processTree(argument, line.modeFlags);
        } else {
            context.directories().processDirectory(argument, line.modeFlags);
        }
    }
}

// Everything between attaching the outputs and detaching them: the banner, then the help, one
// switch error, or the work and its summary. Returns the exit status.
int printAndWork(RunContext& context, const CommandLine& line, int argc, char** argv) {
    OutputSink& console = context.console();
    context.printBanner();
    if (!context.files().isNtFamily()) {
        console.putString(
            "This is a program for NT-based Windows, and doesn't run on 95-based Windows.\n");
        if (line.quietSwitch) {
            tellStandardError(context, [](OutputSink& sink) {
                sink.putString("this is a program for NT-based Windows, and doesn't run on "
                               "95-based Windows");
            });
        }
        return failureStatus(line);
    }
    if (line.helpSwitch) {
        printHelp(console, line.englishSwitch, line.japaneseSwitch);
        return EXIT_NO_ERROR;
    }
    // A switch that could not be read is named before anything else is decided: a command line
    // that asked for work and got the help would not say which switch it was.
    if (line.error.problem != UsageProblem::None) {
        return refuse(context, line, [&](OutputSink& sink) { putUsageError(sink, line.error); });
    }
    if (wantsHelp(line)) {
        printHelp(console, line.englishSwitch, line.japaneseSwitch);
        const char* missing = missingPartOf(line);
        if (missing == nullptr) return EXIT_NO_ERROR;  // the help was asked for
        tellStandardError(context, [&](OutputSink& sink) { sink.putString(missing); }, SEE_HELP);
        return EXIT_COMMAND_REFUSED;
    }
    if (const char* error = combinationError(line)) {
        return refuse(context, line, [&](OutputSink& sink) { sink.putString(error); });
    }
    // /MT matters to /S alone: the other operations work on one directory or file at a time.
    bool parallel = line.recurseSwitch && line.workerCount != 0;
    if (parallel) context.trees().startWorkers(static_cast<uint32_t>(line.workerCount));
    processOperands(context, line, argc, argv);
    if (parallel) context.trees().stopWorkers();
    context.printSummary(line.modeFlags);
    return workStatus(line, context.totals());
}

// A log target that begins with the dump signature is a dump: creating the log would destroy
// it, so the run refuses it as it refuses a log file that cannot be created.
bool isDumpFile(platform::FileSystem& files, const char* path) {
    DumpFile file;
    if (!openDumpForReading(files, path, &file).ok()) return false;
    return beginsWithSignature(*file);
}

// The bound narrowed to the entry `path` names, with its facts as a listing gives them.
void narrowToEntry(platform::FileSystem& files, const char* path, platform::ReaderBound& readers) {
    std::unique_ptr<platform::DirectoryListing> listing;
    platform::ListedEntry entry;
    bool known = files.search(path, false, &listing).ok() && listing->next(&entry).ok();
    readers.narrowTo(known ? &entry.facts : nullptr);
}

// A /U run copies its records, the values of the files' streams, into the log: before anything
// is written to it, the log is narrowed to be no wider open than those files.
void narrowLogToFiles(platform::FileSystem& files, platform::WritableFile& log,
                      const CommandLine& line, int argc, char** argv) {
    if (!line.fileDumpSwitch) return;
    platform::ReaderBound readers;
    std::string mended;
    for (int i = 1; i < argc; ++i) {
        const char* argument = mendTrailingQuote(argv[i], &mended);
        if (!isSwitch(argument)) narrowToEntry(files, argument, readers);
    }
    files.narrowFileAccess(log, readers);
}

// Attaches the log file to the console sink, runs, and takes it off again. The log file is
// closed here, by the code that opened it, once nothing can write to it any more.
int runWithLogFile(RunContext& context, const CommandLine& line, int argc, char** argv) {
    // A log file that cannot be created ends the run before anything is printed; standard error
    // says which file and why.
    auto putLogName = [&](OutputSink& sink) {
        sink.putString("the log file \"");
        sink.putString(line.logFileName);
        sink.putString("\"");
    };
    platform::FileSystem& files = context.files();
    if (isDumpFile(files, line.logFileName)) {
        tellStandardError(context, [&](OutputSink& sink) {
            putLogName(sink);
            sink.putString(" is a dump of this program: it is not overwritten");
        });
        return failureStatus(line);
    }
    // Others may read the log while the run writes it.
    std::unique_ptr<platform::WritableFile> log;
    platform::Status created = files.createLog(line.logFileName, &log);
    if (!created.ok()) {
        uint32_t reason = platform::systemFileSystem().messageCode(created);
        tellStandardError(context, [&](OutputSink& sink) {
            putLogName(sink);
            sink.putString(" cannot be created: ");
            sink.putString(systemReason(reason));
            sink.putString(" (error ");
            sink.putDecimal(reason);
            sink.putString(")");
        });
        return failureStatus(line);
    }
    narrowLogToFiles(files, *log, line, argc, argv);
    OutputSink& console = context.console();
    console.attachSecondary(log.get());
    int status = printAndWork(context, line, argc, argv);
    console.detachSecondary();
    bool logWritten = (console.failedTargets() & TARGET_SECONDARY) == 0;
    logWritten = log->close().ok() && logWritten;
    if (logWritten) return status;
    tellStandardError(context, [&](OutputSink& sink) {
        putLogName(sink);
        sink.putString(" could not be written whole");
    });
    // A log that failed is an error, and for /V a comparison whose record is lost.
    return status == EXIT_COMMAND_REFUSED ? status : failureStatus(line);
}

// Everything with standard error attached, which the reasons for a refusal may need first.
int runWithStandardError(RunContext& context, const CommandLine& line, int argc, char** argv) {
    // A GNU-style option that could not be read is refused as GNU programs refuse one: one line
    // on standard error, nothing on standard output, no log file. --help and --version anywhere
    // are answered all the same.
    bool gnuFault = line.error.problem != UsageProblem::None && line.error.spelling != Spelling::Slash;
    if (gnuFault && line.question == Question::None) {
        tellStandardError(context, [&](OutputSink& sink) { putUsageError(sink, line.error); },
                          SEE_HELP);
        return EXIT_COMMAND_REFUSED;
    }
    // With /Q the console's error lines go to standard error instead of nowhere.
    ErrorLineTarget errorLines(context.errors());
    if (line.quietSwitch) {
        context.console().attachPrimary(errorLines);
    } else {
        platform::WritableFile* standardOutput = context.files().standardOutput();
        // Without a standard output the run does nothing at all, not even the log file.
        if (standardOutput == nullptr) return EXIT_ERRORS;
        context.console().attachPrimary(standardOutput);
    }
    context.files().setInterruptHandler(onInterrupt);
    int status;
    if (line.question == Question::Version) {
        // The version line alone, as GNU programs answer --version; no log file is made for it.
        context.printVersionLine();
        status = EXIT_NO_ERROR;
    } else if (line.logCount == 1) {
        status = runWithLogFile(context, line, argc, argv);
    } else {
        // With two or more /L no log file is made; the switch check reports it.
        status = printAndWork(context, line, argc, argv);
    }
    // Standard output stays open: it belongs to the process, not to the run.
    context.console().detachPrimary();
    context.files().setInterruptHandler(nullptr);
    return status;
}

// An argument that cannot be read is refused as a GNU-style option that cannot be: one line on
// standard error, nothing on standard output, no log file. Read otherwise, it could name
// another file than the one meant; not even --help is answered, since it may be the argument
// that was meant to stand there.
int refuseUnreadableArgument(RunContext& context, int position, const char* shown) {
    tellStandardError(
        context,
        [&](OutputSink& sink) {
            sink.putString("argument ");
            sink.putDecimal(static_cast<uint32_t>(position));
            sink.putString(
                " is not valid Unicode (it holds a lone surrogate, shown as U+FFFD) and "
                "cannot be read: ");
            sink.putString(shown);
        },
        SEE_HELP);
    return EXIT_COMMAND_REFUSED;
}

int run(RunContext& context, int argc, char** argv, int unreadableArgument) {
    CommandLine line = readCommandLine(argc, argv);
    context.keepPatterns(line.patterns);
    platform::WritableFile* standardError = context.files().standardError();
    // Without a standard error the run goes on; its reasons are then told nowhere.
    bool haveStandardError = standardError != nullptr;
    if (haveStandardError) context.errors().attachPrimary(standardError);
    int status = unreadableArgument != 0 ? refuseUnreadableArgument(context, unreadableArgument,
                                                                    argv[unreadableArgument])
                                         : runWithStandardError(context, line, argc, argv);
    // Standard error stays open as standard output does.
    if (haveStandardError) context.errors().detachPrimary();
    return status;
}

}  // namespace

int runQelvor(int argc, char** argv, platform::FileSystem& files, int unreadableArgument) {
    RunContext* context = new (contextStorage) RunContext(files);
    int status = run(*context, argc, argv, unreadableArgument);
    // Destruction flushes the console sink, closes the walker's searches and flushes the dump sink.
    context->~RunContext();
    return status;
}
