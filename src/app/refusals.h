// Why a command line is refused, in words that name what was given: a switch or option that
// could not be read (its argument as given), or switches that do not go together.
#pragma once

#include "app/command_line.h"
#include "output/output_sink.h"

// Writes what is wrong with the argument of `error`, without a line feed: "undefined switch
// specified: /Z", "unknown option --frob", "switch /MT:0 asks for ...".
void putUsageError(OutputSink& sink, const UsageError& error);

// The first combination rule that the switches break, without "Error - " and the line feed
// ("switch /B is combined with /R or /C"); null when they go together.
const char* combinationError(const CommandLine& line);

// "switch /X:PAT: name patterns are not applied yet", for the first of `patterns`, which this
// build reads and keeps but does not apply.
void putUnappliedPattern(OutputSink& sink, const NamePatterns& patterns);

// Why a command line that asked for work gets the help instead ("no operation was given: ..."),
// without a line feed; null when it asked for no work.
const char* missingPartOf(const CommandLine& line);
