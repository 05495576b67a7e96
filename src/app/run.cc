#include "app/run.h"

#include <new>

#include "app/command_line.h"
#include "app/help.h"
#include "app/run_context.h"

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
    return nullptr;
}

// Without an operand, with /?, or without an operation switch, the run shows the help.
bool wantsHelp(const CommandLine& line) {
    bool operationGiven = line.backupSwitch || line.fileDumpSwitch ||
                          (line.modeFlags & (MODE_RESTORE | MODE_CLEAN)) != 0;
    return line.operandCount == 0 || line.helpSwitch || !operationGiven;
}

// Hands every operand, in command-line order, to the operation its switches choose. The results
// are reported and counted by the operations themselves; one failure does not stop the others.
void processOperands(RunContext& context, const CommandLine& line, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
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
// switch error, or the work and its summary.
void printAndWork(RunContext& context, const CommandLine& line, int argc, char** argv) {
    OutputSink& console = context.console();
    context.printBanner();
    if (GetVersion() & VERSION_95_FAMILY_BIT) {
        console.putString(
            "This is a program for NT-based Windows, and doesn't run on 95-based Windows.\n");
        return;
    }
    if (wantsHelp(line)) {
        printHelp(console, line.englishSwitch, line.japaneseSwitch);
        return;
    }
    if (const char* error = switchError(line)) {
        console.putString(error);
        return;
    }
    processOperands(context, line, argc, argv);
    context.printSummary(line.modeFlags);
}

// Attaches the log file to the console sink, runs, and takes it off again. The log file is
// closed here, by the code that opened it, once nothing can write to it any more.
void runWithLogFile(RunContext& context, const CommandLine& line, int argc, char** argv) {
    HANDLE log = CreateFileA(line.logFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                             nullptr);
    // A log file that cannot be created ends the run before anything is printed.
    if (log == INVALID_HANDLE_VALUE) return;
    context.console().attachSecondary(log);
    printAndWork(context, line, argc, argv);
    context.console().detachSecondary();
    CloseHandle(log);
}

void run(RunContext& context, int argc, char** argv) {
    CommandLine line = readCommandLine(argc, argv);
    if (!line.quietSwitch) {
        HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        // Without a standard output the run does nothing at all, not even the log file.
        if (standardOutput == INVALID_HANDLE_VALUE || standardOutput == nullptr) return;
        context.console().attachPrimary(standardOutput);
    }
    // With two or more /L no log file is made; the switch check reports it.
    if (line.logCount == 1) {
        runWithLogFile(context, line, argc, argv);
    } else {
        printAndWork(context, line, argc, argv);
    }
    // Standard output stays open: it belongs to the process, not to the run.
    if (!line.quietSwitch) context.console().detachPrimary();
}

}  // namespace

int runQelvor(int argc, char** argv) {
    RunContext* context = new (contextStorage) RunContext;
    run(*context, argc, argv);
    // Destruction flushes the console sink, closes the walker's searches and flushes the dump sink.
    context->~RunContext();
    return 0;
}
