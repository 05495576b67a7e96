#include "app/run.h"

#include <string.h>

#include <new>

#include "app/command_line.h"
#include "app/help.h"
#include "app/run_context.h"
#include "common/bounded_text.h"
#include "common/pending_files.h"
#include "dirops/dump_replacement.h"
#include "platform/console_code_page.h"
#include "platform/dump_access.h"

namespace {

// The one RunContext of a run. It holds every buffer of the program and is too large for the
// stack, and nothing of the run is allocated on the heap, so it lives in static storage; it is
// constructed at the start of each run and destroyed at its end, so runs can follow each other
// in one process.
alignas(RunContext) unsigned char contextStorage[sizeof(RunContext)];

constexpr DWORD VERSION_95_FAMILY_BIT = 0x80000000u;

// The first switch rule that the arguments break, or null when they make sense together.
const char* switchError(const CommandLine& line) {
    bool restoreOrClean = (line.modeFlags & (MODE_RESTORE | MODE_CLEAN)) != 0;
    if (line.undefinedSwitch) return "Error - undefined switch specified\n";
    if (line.backupSwitch && restoreOrClean) return "Error - switch /B is combined with /R or /C\n";
    if (line.fileDumpSwitch && (line.recurseSwitch || line.backupSwitch || restoreOrClean)) {
        return "Error - switch /U is combined with /S, /B, /R or /C\n";
    }
    if (line.logCount >= 2) return "Error - switch /L is specified twice or more times\n";
    bool verify = (line.modeFlags & MODE_VERIFY) != 0;
    if (verify && (line.backupSwitch || line.fileDumpSwitch || restoreOrClean)) {
        return "Error - switch /V is combined with /B, /R, /C or /U\n";
    }
    return nullptr;
}

bool operationGiven(const CommandLine& line) {
    return line.backupSwitch || line.fileDumpSwitch ||
           (line.modeFlags & (MODE_RESTORE | MODE_CLEAN | MODE_VERIFY)) != 0;
}

// Without an operand, with /?, or without an operation switch, the run shows the help.
bool wantsHelp(const CommandLine& line) {
    return line.operandCount == 0 || line.helpSwitch || !operationGiven(line);
}

// The help is the answer when it was asked for (/?, or nothing that asks for work); a command
// line that asked for work and gets the help instead did not do what its caller meant.
int helpStatus(const CommandLine& line) {
    bool askedForWork = line.operandCount != 0 || operationGiven(line);
    return line.helpSwitch || !askedForWork ? EXIT_NO_ERROR : EXIT_COMMAND_REFUSED;
}

// Any error reported, or a verify that found a difference.
bool anyErrorCounted(const RunCounters& c) {
    return c.fileErrors != 0 || c.restoreFileErrors != 0 || c.backupDirErrors != 0 ||
           c.restoreDirErrors != 0 || c.cleanDirErrors != 0 || c.traversalErrors != 0 ||
           c.filesDiffering != 0;
}

// On Windows the quoted operand "C:\my dir\" arrives as C:\my dir": the C runtime takes \" for
// a literal quote. No Windows name ends in '"', so that quote is read as the '\' it was.
const char* mendTrailingQuote(const char* argument, char* mended) {
    if (!platform::TRAILING_QUOTE_IS_SEPARATOR) return argument;
    int32_t length = boundedLength(argument, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || argument[length - 1] != '"') return argument;
    copyWithNul(mended, argument, length);
    mended[length - 1] = '\\';
    return mended;
}

// Ends the run's pending files and gives the console its code page back when the program is
// interrupted (Ctrl+C, Ctrl+Break, closing the window; SIGINT, SIGTERM, SIGHUP): the program
// then ends as it would have.
BOOL WINAPI onInterrupt(DWORD) {
    PendingFile::removeAll();
    platform::restoreConsoleCodePage();
    return FALSE;
}

// Hands every operand, in command-line order, to the operation its switches choose. The results
// are reported and counted by the operations themselves; one failure does not stop the others.
void processOperands(RunContext& context, const CommandLine& line, int argc, char** argv) {
    char mended[MAX_PATH];
    for (int i = 1; i < argc; ++i) {
        const char* argument = mendTrailingQuote(argv[i], mended);
        if (isSwitch(argument)) continue;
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
    if (GetVersion() & VERSION_95_FAMILY_BIT) {
        console.putString(
            "This is a program for NT-based Windows, and doesn't run on 95-based Windows.\n");
        return EXIT_ERRORS;
    }
    if (wantsHelp(line)) {
        printHelp(console, line.englishSwitch, line.japaneseSwitch);
        return helpStatus(line);
    }
    if (const char* error = switchError(line)) {
        console.putString(error);
        return EXIT_COMMAND_REFUSED;
    }
    // /MT matters to /S alone: the other operations work on one directory or file at a time.
    bool parallel = line.recurseSwitch && line.workerCount != 0;
    if (parallel) context.trees().startWorkers(static_cast<uint32_t>(line.workerCount));
    processOperands(context, line, argc, argv);
    if (parallel) context.trees().stopWorkers();
    context.printSummary(line.modeFlags);
    return anyErrorCounted(context.totals()) ? EXIT_ERRORS : EXIT_NO_ERROR;
}

// A log target that begins with the dump signature is a dump: creating the log would destroy
// it, so the run refuses it as it refuses a log file that cannot be created.
bool isDumpFile(const char* path) {
    HANDLE file = openDumpForReading(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool isDump = beginsWithSignature(file);
    CloseHandle(file);
    return isDump;
}

// A /U run copies its records, the values of the files' streams, into the log: before anything
// is written to it, the log is narrowed to be no wider open than those files.
void narrowLogToFiles(HANDLE log, const CommandLine& line, int argc, char** argv) {
    if (!line.fileDumpSwitch) return;
    platform::ReaderBound readers;
    char mended[MAX_PATH];
    for (int i = 1; i < argc; ++i) {
        const char* argument = mendTrailingQuote(argv[i], mended);
        if (!isSwitch(argument)) readers.narrowTo(argument);
    }
    platform::narrowFileAccess(log, readers);
}

// Attaches the log file to the console sink, runs, and takes it off again. The log file is
// closed here, by the code that opened it, once nothing can write to it any more.
int runWithLogFile(RunContext& context, const CommandLine& line, int argc, char** argv) {
    // A log file that cannot be created ends the run before anything is printed.
    if (isDumpFile(line.logFileName)) return EXIT_ERRORS;
    // Others may read the log while the run writes it.
    HANDLE log = CreateFileA(line.logFileName, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return EXIT_ERRORS;
    narrowLogToFiles(log, line, argc, argv);
    OutputSink& console = context.console();
    console.attachSecondary(log);
    int status = printAndWork(context, line, argc, argv);
    console.detachSecondary();
    bool logWritten = CloseHandle(log) != 0 && (console.failedTargets() & TARGET_SECONDARY) == 0;
    return logWritten ? status : EXIT_ERRORS;
}

// GNU users' --help and --version, alone on the command line.
// Only where switches are the exact forms, as on Linux: elsewhere every argument that begins
// with '/' is the switch.
bool isGnuQuestion(int argc, char** argv, const char* question) {
    return platform::ONLY_EXACT_SWITCH_FORMS && argc == 2 && strcmp(argv[1], question) == 0;
}

int answerGnuQuestion(RunContext& context, int argc, char** argv) {
    OutputSink& console = context.console();
    if (isGnuQuestion(argc, argv, "--version")) {
        context.printVersionLine();
    } else {
        context.printBanner();
        printHelp(console, false, false);
    }
    return EXIT_NO_ERROR;
}

int run(RunContext& context, int argc, char** argv) {
    CommandLine line = readCommandLine(argc, argv);
    bool gnuQuestion = isGnuQuestion(argc, argv, "--help") || isGnuQuestion(argc, argv, "--version");
    if (!line.quietSwitch) {
        HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        // Without a standard output the run does nothing at all, not even the log file.
        if (standardOutput == INVALID_HANDLE_VALUE || standardOutput == nullptr) {
            return EXIT_ERRORS;
        }
        context.console().attachPrimary(standardOutput);
        platform::showActiveCodePageOnConsole();
    }
    SetConsoleCtrlHandler(onInterrupt, TRUE);
    int status;
    if (gnuQuestion) {
        status = answerGnuQuestion(context, argc, argv);
    } else if (line.logCount == 1) {
        status = runWithLogFile(context, line, argc, argv);
    } else {
        // With two or more /L no log file is made; the switch check reports it.
        status = printAndWork(context, line, argc, argv);
    }
    // Standard output stays open: it belongs to the process, not to the run.
    if (!line.quietSwitch) context.console().detachPrimary();
    SetConsoleCtrlHandler(onInterrupt, FALSE);
    platform::restoreConsoleCodePage();
    return status;
}

}  // namespace

int runQelvor(int argc, char** argv) {
    RunContext* context = new (contextStorage) RunContext;
    int status = run(*context, argc, argv);
    // Destruction flushes the console sink, closes the walker's searches and flushes the dump sink.
    context->~RunContext();
    return status;
}
